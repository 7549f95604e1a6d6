#pragma once
// The fixed-size records stored in image library files. All are packed and
// little-endian; their sizes are part of the file formats and are checked when
// this header is compiled. Records whose fields all lie on their natural
// boundaries are aligned to 4 bytes, so their fields can be used in place.
#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "library records are read in place as little-endian");

#pragma pack(push, 1)

// Record in front of the pixels of a .wil image (the old layout stores only
// the first 8 bytes).
struct alignas(4) TWMImageInfo {
  uint16_t Width;
  uint16_t Height;
  int16_t Px;
  int16_t Py;
  uint32_t Reserved;
};

// Record in front of the payload of a .wzl image.
struct alignas(4) TWZLImageInfo {
  uint8_t Format;        // 3 = 8-bit palette index, 5 = RGB565, 6 = 24-bit, 7 = 32-bit
  uint8_t ColorVariant;  // 9 = 16-bit colour plane followed by a 4-bit alpha plane
  uint16_t Reserved;
  int16_t Width;
  int16_t Height;
  int16_t Px;
  int16_t Py;
  uint32_t Length;  // bytes of zlib stream; 0 = raw pixels follow
};

// Record in front of the payload of a .data image (stored plain in version 0,
// encrypted to 22 bytes in versions 1 and 2).
struct TDataImageInfo {
  uint16_t Width;
  uint16_t Height;
  uint8_t BitCount;
  int16_t Px;
  int16_t Py;
  uint32_t Length;
  uint8_t PayloadType;  // 1 = zlib stream, 2 = PNG file, other = zlib stream
};

// Plain header of a .data library (stored encrypted as 80 bytes at offset 0).
struct alignas(4) TPackDataHeader {
  uint8_t Title[44];  // short string: length byte, then characters
  int32_t ImageCount;
  int32_t IndexOffSet;  // 0 is read as 72
  uint16_t XVersion;    // record version 0, 1 or 2
  uint8_t Password[18];  // short string
};

#pragma pack(pop)

static_assert(sizeof(TWMImageInfo) == 12, "SizeOf \"TWMImageInfo\" is inaccurate.");
static_assert(sizeof(TWZLImageInfo) == 16, "SizeOf \"TWZLImageInfo\" is inaccurate.");
static_assert(sizeof(TDataImageInfo) == 14, "SizeOf \"TDataImageInfo\" is inaccurate.14");
static_assert(sizeof(TPackDataHeader) == 72, "TPackDataHeader must be 72 bytes");
static_assert(alignof(TPackDataHeader) == 4 && alignof(TWZLImageInfo) == 4 && alignof(TWMImageInfo) == 4);

// Size of the header of a .wzl file and of a .wzx file.
inline constexpr int64_t WzlHeaderSize = 64;
inline constexpr int64_t WzxHeaderSize = 48;
// Colour variant of a .wzl record whose 16-bit colour plane is followed by an alpha plane.
inline constexpr uint8_t WzlAlphaVariant = 9;

// Bits per pixel of a .wzl format code (3, 5, 6, 7), or 0 for any other code.
constexpr int32_t WzlBitsOfFormat(uint8_t Format) {
  switch (Format) {
    case 3: return 8;
    case 5: return 16;
    case 6: return 24;
    case 7: return 32;
    default: return 0;
  }
}

// The .wzl format code of a depth (8, 16, 24, 32), or 0.
constexpr uint8_t WzlFormatOfBits(int32_t Bits) {
  switch (Bits) {
    case 8: return 3;
    case 16: return 5;
    case 24: return 6;
    case 32: return 7;
    default: return 0;
  }
}

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

// Short strings of the records: one length byte, then the characters. Text
// longer than the field is cut to fit.
inline void PutShortString(uint8_t* Field, std::size_t FieldSize, std::string_view Text) {
  std::memset(Field, 0, FieldSize);
  const std::size_t Length = std::min(Text.size(), FieldSize - 1);
  Field[0] = static_cast<uint8_t>(Length);
  std::memcpy(Field + 1, Text.data(), Length);
}

// The text of a short string; a length byte beyond the field is clipped.
inline std::string ShortString(const uint8_t* Field, std::size_t FieldSize) {
  const std::size_t Length = std::min<std::size_t>(Field[0], FieldSize - 1);
  return std::string(reinterpret_cast<const char*>(Field + 1), Length);
}
