#pragma once
// The 36-byte header of a .z file: MiniFileMagic (bytes DD EE FF CC), then the
// MD5 text of the source's bytes, 32 characters without terminator. The zlib
// stream of the whole source follows it to the end of the file. The builder
// writes it, the package step and the builder's up-to-date test read it, and
// so do the micro-client and the inspector.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t ZFileHeaderSize = 36;

// The header of a .z file whose source has the MD5 text MD5 (32 characters).
std::string ZFileHeader(std::string_view MD5);

struct TZFileHeader {
  bool MagicOk = false;
  std::string MD5;  // the 32 bytes after the magic, as they stand
};
// The header at the start of Bytes; none when Bytes hold fewer than 36 bytes.
std::optional<TZFileHeader> ParseZFileHeader(std::string_view Bytes);
// The header of the .z file at Path, from its first 36 bytes; none when the
// file is shorter. Raises EOrvoError when the file cannot be opened.
std::optional<TZFileHeader> ReadZFileHeader(const std::string& Path);
