/*
 * Builds and parses the fixed .z header, which is the magic's bytes in memory order followed by
 * the MD5 text. Parsing never rejects a wrong magic; it reports it through MagicOk.
 */
#include "parts/ZFileHeader.h"

#include "parts/MiniDataFormat.h"
#include "support/Streams.h"

#include <cstring>

namespace {

constexpr std::size_t MagicSize = sizeof MiniFileMagic;

}  // namespace

std::string ZFileHeader(std::string_view MD5) {
  std::string Header(MagicSize, '\0');
  std::memcpy(Header.data(), &MiniFileMagic, MagicSize);
  return Header.append(MD5);
}

std::optional<TZFileHeader> ParseZFileHeader(std::string_view Bytes) {
  if (Bytes.size() < ZFileHeaderSize) return std::nullopt;
  uint32_t Magic = 0;
  std::memcpy(&Magic, Bytes.data(), MagicSize);
  // Only the first 36 bytes count, and a mismatched magic still yields a header with MagicOk
  // false.
  return TZFileHeader{Magic == MiniFileMagic, std::string(Bytes.substr(MagicSize, ZFileHeaderSize - MagicSize))};
}

std::optional<TZFileHeader> ReadZFileHeader(const std::string& Path) {
  TFileStream In(Path, TFileMode::fmOpenRead);
  char Bytes[ZFileHeaderSize];
  const int64_t Got = In.Read(Bytes, ZFileHeaderSize);
  return ParseZFileHeader(std::string_view(Bytes, static_cast<std::size_t>(Got)));
}
