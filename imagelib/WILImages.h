#pragma once
// TWILImages: the older two-file library: <name>.wil (header, then image
// records of uncompressed rows, bottom row first, each padded to 4 bytes) with
// the index <name>.wix beside it. The current layout has a 60-byte header,
// 12-byte image records and a 52-byte index header; the old layout (version
// flag 0 at offset 56) has 8-byte records and a 48-byte index header. A .wis
// file is accepted but yields no images.
#include "imagelib/ImageRecords.h"
#include "imagelib/WMImages.h"

inline constexpr int64_t WilHeaderSize = 60;
inline constexpr int64_t WilOldHeaderSize = 56;
inline constexpr int64_t WixHeaderSize = 52;
inline constexpr int64_t WixOldHeaderSize = 48;

class TWILImages : public TWMImages {
public:
  // Raises EOrvoError "File not found:<name>" for a missing file and an error
  // for a .wil shorter than its header; a second call only traces.
  void Initialize() override;
  // Writes an empty library: a .wil header without images and a 52-byte .wix.
  static void CreateNewFile(const std::string& FileName, int32_t BitCount);
  // Bits per pixel of a colour count (256, 65536, 16777216, larger), or 0.
  static uint8_t BitsOfColorCount(int32_t ColorCount);
  // Colour count that a writer stores for a depth.
  static int32_t ColorCountOfBits(int32_t Bits);
  // Bytes of the pixel block of a Width x Height image.
  static int64_t PixelBlockSize(int32_t Width, int32_t Height, int32_t Bits);

  uint8_t BitCount() const { return FBitCount; }
  // 1 for the old layout, 0 for the current one.
  uint8_t Version() const { return btVersion; }

protected:
  void LoadImageTexture(int32_t Index, int32_t Position, TDXImage& Entry) override;
  void ReadImageSizeAndOffset(int32_t Position, int32_t& Width, int32_t& Height, int32_t& Px, int32_t& Py) override;

private:
  int64_t RecordSize() const { return btVersion == 1 ? 8 : sizeof(TWMImageInfo); }
  bool ReadRecord(int64_t Position, TWMImageInfo& Info);

  uint8_t FBitCount = 0;
  uint8_t btVersion = 0;
};
