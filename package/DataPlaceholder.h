#pragma once
// The empty placeholder of a .data library: its header block re-encrypted
// with the image count and an offset table at 84, then -1 at 80 and N entries
// of -1 (no image present yet): 84 + 4 * N bytes.
#include <cstdint>
#include <string>

// HeaderBlock: the library's 80-byte encrypted header block as a description
// carries it; every header field but ImageCount and IndexOffSet is kept.
std::string DataPlaceholderBytes(const uint8_t* HeaderBlock, int32_t ImageCount);
