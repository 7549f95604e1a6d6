#pragma once
// The open form of a .data library that its fuzz target reads: the 72-byte
// plain header, then the file from offset 80 on, with every info record of a
// version 1 or 2 library stored as its 14 plain bytes followed by 8 unused
// bytes. Encrypting the header and those records gives the library file, so
// the fuzzer works on the values the reader decrypts, not on ciphertext.
#include <string>
#include <string_view>

// Offset-table entries whose records are sealed or opened: the ones a tour reads.
inline constexpr int DataFormRecords = 64;

// The library file of an open form; empty when the form is shorter than a header.
std::string SealDataLibrary(std::string_view Open);
// The open form of a library file (the seed maker's side).
std::string OpenDataLibrary(const std::string& File);
