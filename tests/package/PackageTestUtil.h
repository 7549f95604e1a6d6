#pragma once
// Fixtures of the package tests: descriptions written by the description
// writer, .data header blocks written by the library's own header writer, and
// .z file headers.
#include "imagelib/PackageImages.h"
#include "parts/MiniDataFormat.h"

#include <cstring>
#include <string>
#include <vector>

inline const std::string LibraryMD5 = "0123456789ABCDEF0123456789ABCDEF";

// The 80-byte encrypted header block of a .data library.
inline std::array<uint8_t, 80> DataHeaderBlock(int32_t ImageCount, uint16_t XVersion, const std::string& Title) {
  TPackDataHeader Header{};
  PutShortString(Header.Title, sizeof Header.Title, Title);
  Header.ImageCount = ImageCount;
  Header.IndexOffSet = 4000;
  Header.XVersion = XVersion;
  TMemoryStream Block;
  TWMPackageImages::WriteHeader(Block, Header);
  std::array<uint8_t, 80> Bytes{};
  std::memcpy(Bytes.data(), Block.Bytes().data(), Bytes.size());
  return Bytes;
}

inline std::string DescriptionBytes(TWZLDATAFormat Format, int32_t ImageCount, std::vector<int32_t> Ends,
                                    const std::string& MD5 = LibraryMD5) {
  TMiniDataDescription D;
  D.Format = Format;
  D.MD5 = MD5;
  D.ImageCount = ImageCount;
  D.PartEnds = std::move(Ends);
  if (Format == wDATA) D.DataHeader = DataHeaderBlock(ImageCount, 2, "Orvo title");
  return MiniDataBytes(D);
}

// The 36-byte header of a .z file followed by a few bytes of data.
inline std::string ZFileBytes(const std::string& MD5) { return std::string("\xDD\xEE\xFF\xCC", 4) + MD5 + "xx"; }

inline int32_t Int32At(const std::string& Bytes, std::size_t At) {
  int32_t Value;
  std::memcpy(&Value, Bytes.data() + At, sizeof Value);
  return Value;
}
