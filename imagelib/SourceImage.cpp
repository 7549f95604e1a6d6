/*
 * Turns a TSourceImage's packed pixels into the layouts the writers store: rows in either order
 * padded to an alignment, 4-byte texels, a nibble-packed alpha plane, and zlib compression. Each
 * conversion first checks that the buffer matches the image's size and raises EOrvoError
 * otherwise.
 */
#include "imagelib/SourceImage.h"

#include "support/EOrvoError.h"

#include <zlib.h>

std::string TSourceImage::Rows(bool BottomUp, int32_t RowAlign) const {
  const int64_t Row = int64_t{Width} * BytesPerPixel();
  if (Width <= 0 || Height <= 0 || static_cast<int64_t>(Pixels.size()) != Row * Height)
    throw EOrvoError("Source image pixels do not match its size");
  // Rounds the row up to a multiple of RowAlign: Row 30 with RowAlign 4 gives 32. The padding
  // bytes stay 0.
  const int64_t Padded = (Row + RowAlign - 1) / RowAlign * RowAlign;
  std::string Result(static_cast<std::size_t>(Padded * Height), '\0');
  for (int32_t R = 0; R < Height; ++R)
    Result.replace(static_cast<std::size_t>(Padded * R), static_cast<std::size_t>(Row), Pixels,
                   static_cast<std::size_t>(Row * (BottomUp ? Height - 1 - R : R)), static_cast<std::size_t>(Row));
  return Result;
}

std::string TSourceImage::Texels() const {
  if (Bits == 32) return Rows(false, 1);
  if (Bits != 24) throw EOrvoError("Only 24- and 32-bit images have texels of their own");
  const std::string Packed = Rows(false, 1);
  std::string Wide;
  Wide.reserve(Packed.size() / 3 * 4);
  // Each 3-byte pixel is followed by an 0xFF byte, giving 4-byte texels with alpha 255.
  for (std::size_t I = 0; I + 2 < Packed.size(); I += 3) Wide.append(Packed, I, 3).push_back('\xFF');
  return Wide;
}

std::string TSourceImage::AlphaPlane() const {
  if (Width <= 0 || Height <= 0 || Width % 2 != 0 || static_cast<int64_t>(Alpha.size()) != int64_t{Width} * Height)
    throw EOrvoError("Alpha plane needs an even width and one value per pixel");
  const int32_t Row = Width / 2;
  std::string Plane(static_cast<std::size_t>(int64_t{Row} * Height), '\0');
  for (int32_t R = 0; R < Height; ++R) {
    const char* Source = Alpha.data() + int64_t{Width} * R;
    for (int32_t X = 0; X < Width; X += 2)
      Plane[static_cast<std::size_t>(int64_t{Row} * R + X / 2)] =
          static_cast<char>((Source[X] & 0x0F) | ((Source[X + 1] & 0x0F) << 4));
  }
  return Plane;
}

std::string CompressBytes(const std::string& Bytes) {
  // compressBound gives zlib's worst-case output size; the result is then cut to the size
  // compress2 reports.
  uLongf Size = compressBound(static_cast<uLong>(Bytes.size()));
  std::string Result(Size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(Result.data()), &Size, reinterpret_cast<const Bytef*>(Bytes.data()),
                static_cast<uLong>(Bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw EOrvoError("zlib compression failed");
  Result.resize(Size);
  return Result;
}
