#pragma once
// MD5 texts: the digest as 32 upper-case hexadecimal characters.
#include <cstddef>
#include <string>
#include <string_view>

std::string MD5OfBytes(const void* Data, std::size_t Size);
// Digest of a file's bytes, through a read-only mapping or, when the file
// cannot be mapped, by reading it; a file that cannot be opened digests as
// empty content. Raises EOrvoError only when reading fails part-way: a digest
// is never of bytes that were not read.
std::string GetFileMD5(std::string_view FileName);
// Digest of the text's bytes in the ANSI code page.
std::string GetStrMD5(std::string_view Text);
