#pragma once
// MD5 texts: the digest as 32 upper-case hexadecimal characters.
#include <cstddef>
#include <string>
#include <string_view>

std::string MD5OfBytes(const void* Data, std::size_t Size);
// Digest of a file's bytes through a read-only mapping; a file that cannot be
// opened digests as empty content. Never raises.
std::string GetFileMD5(std::string_view FileName);
// Digest of the text's bytes in the ANSI code page.
std::string GetStrMD5(std::string_view Text);
