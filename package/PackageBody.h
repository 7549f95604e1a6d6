#pragma once
// The package file MiniVer.OrvoVer: one zlib stream (level 9) whose inflated
// body is, all integers little-endian:
//   D (int32), D description entries, Z (int32), Z digest entries,
//   L (uint16), L bytes of password block.
// Both entry kinds are: content length (int32), name length (int32), the name
// (UTF-8, backslashes, no terminator), the content. A description entry holds
// a .MiniData file whole under the library's relative path without extension
// (Data\Items); a digest entry holds the 32-character MD5 text of a .z file
// under its relative path without ".z" (Map\0.map).
//
// The reader checks every count and length against the body and inflates at
// most MaxPackageBodySize bytes, so a damaged or hostile package is refused
// with EOrvoError and never read past its end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A package holds descriptions and digests only; no real one comes near this.
inline constexpr int64_t MaxPackageBodySize = int64_t{256} << 20;
inline constexpr int32_t PackageDigestLength = 32;

struct TPackageEntry {
  std::string Name;
  std::string Content;
};

struct TPackageBody {
  std::vector<TPackageEntry> Descriptions;  // content: the .MiniData bytes
  std::vector<TPackageEntry> Digests;       // content: a 32-character MD5 text
  std::string PasswordBlock;                // EncodeSource of the password's MD5 text
};

// The body's bytes. Raises EOrvoError when the password block exceeds 65535
// bytes or the body would exceed MaxPackageBodySize.
std::string PackageBodyBytes(const TPackageBody& Body);
// Parses a body. Raises EOrvoError naming what is wrong; bytes after the
// password block are ignored.
TPackageBody ReadPackageBody(std::string_view Bytes);

// The zlib stream of a body (deflate level 9, 32 KiB window, memory level 8).
std::string CompressPackageBody(std::string_view Body);
// Inflates a package's zlib stream; raises EOrvoError when it is damaged or
// would inflate beyond MaxPackageBodySize ("buffer error" when it is empty).
std::string InflatePackage(std::string_view Packed);
