#pragma once
// Writes the contents of a downloaded .z file: the zlib stream behind its
// 36-byte header is inflated block by block into a temporary file beside the
// destination while its MD5 is taken, and the file appears under its name only
// when the stream ended whole and the MD5 is the one expected. Memory stays at
// one block whatever the file inflates to; a stream that would inflate past a
// cap is refused as soon as it does.
#include <cstdint>
#include <string>
#include <string_view>

// Raises EOrvoError naming What (the URL) when the magic or the recorded MD5
// is not ExpectedMD5, the stream is damaged, cut short, followed by other
// bytes or longer than MaxBytes once inflated, or the contents have another
// MD5; nothing is written then.
void WriteZFileContents(std::string_view ZFile, const std::string& ExpectedMD5, const std::string& Destination,
                        int64_t MaxBytes, const std::string& What);
