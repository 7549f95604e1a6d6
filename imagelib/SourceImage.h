#pragma once
// An image as the library writers take it: Width x Height pixels in the stored
// pixel encoding of its depth (8: palette index; 16: RGB565 little-endian;
// 24: B, G, R; 32: B, G, R, A), rows top first without padding.
#include <cstdint>
#include <string>

struct TSourceImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Bits = 8;
  int16_t Px = 0;
  int16_t Py = 0;
  std::string Pixels;
  // For a 16-bit image stored with an alpha plane: one value 0..15 per pixel,
  // rows top first.
  std::string Alpha;

  int32_t BytesPerPixel() const { return Bits / 8; }
  // The pixel rows in storage order, each padded with zeros to a multiple of
  // RowAlign bytes. Raises EOrvoError when Pixels does not match the size.
  std::string Rows(bool BottomUp, int32_t RowAlign) const;
  // The pixels of a 24- or 32-bit image as A8R8G8B8 texels (24-bit pixels get
  // alpha 255), top row first.
  std::string Texels() const;
  // The 4-bit alpha plane: rows of Width / 2 bytes (low nibble for even x),
  // top row first (the colour plane goes bottom row first). Needs an even width.
  std::string AlphaPlane() const;
};

// zlib stream of the bytes (deflate at the default level).
std::string CompressBytes(const std::string& Bytes);
