#include "imagelib/PngCodec.h"

#include "imagelib/Texture.h"
#include "support/EOrvoError.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t IhdrColourTypeOffset = 25;
constexpr uint8_t ColourTypeRgba = 6;

// Frees the simplified-interface state on every way out.
class TPngImage {
public:
  TPngImage() {
    std::memset(&FImage, 0, sizeof FImage);
    FImage.version = PNG_IMAGE_VERSION;
  }
  ~TPngImage() { png_image_free(&FImage); }
  TPngImage(const TPngImage&) = delete;
  TPngImage& operator=(const TPngImage&) = delete;
  png_image* operator->() { return &FImage; }
  png_image* Get() { return &FImage; }
  std::string Message() const { return FImage.message; }

private:
  png_image FImage;
};

}  // namespace

TDecodedPng DecodePng(std::string_view Bytes) {
  TPngImage Image;
  if (png_image_begin_read_from_memory(Image.Get(), Bytes.data(), Bytes.size()) == 0)
    throw EOrvoError("PNG image cannot be read: " + Image.Message());
  TDecodedPng Result;
  Result.Width = static_cast<int32_t>(Image->width);
  Result.Height = static_cast<int32_t>(Image->height);
  const int64_t Texels = int64_t{Image->width} * Image->height;
  if (Result.Width <= 0 || Result.Height <= 0 || Texels * 4 > TextureMemoryLimit())
    throw EOrvoError("PNG image is too large: " + std::to_string(Image->width) + " x " + std::to_string(Image->height));
  const bool WithAlpha = Bytes.size() > IhdrColourTypeOffset && static_cast<uint8_t>(Bytes[IhdrColourTypeOffset]) == ColourTypeRgba;
  Result.Texels.resize(static_cast<std::size_t>(Texels));
  if (WithAlpha) {
    Image->format = PNG_FORMAT_BGRA;
    if (png_image_finish_read(Image.Get(), nullptr, Result.Texels.data(), Result.Width * 4, nullptr) == 0)
      throw EOrvoError("PNG image cannot be read: " + Image.Message());
    return Result;
  }
  Image->format = PNG_FORMAT_BGR;
  std::vector<uint8_t> Canvas(static_cast<std::size_t>(Texels) * 3);
  const png_color Black{0, 0, 0};
  if (png_image_finish_read(Image.Get(), &Black, Canvas.data(), Result.Width * 3, nullptr) == 0)
    throw EOrvoError("PNG image cannot be read: " + Image.Message());
  for (std::size_t I = 0; I < Result.Texels.size(); ++I)
    Result.Texels[I] = 0xFF000000u | Canvas[3 * I] | (uint32_t{Canvas[3 * I + 1]} << 8) |
                       (uint32_t{Canvas[3 * I + 2]} << 16);
  return Result;
}

std::string EncodePng(const uint8_t* Texels, int32_t Width, int32_t Height, int32_t Pitch, bool WithAlpha) {
  const int32_t Channels = WithAlpha ? 4 : 3;
  std::vector<uint8_t> Rows(static_cast<std::size_t>(int64_t{Width} * Height * Channels));
  for (int32_t Y = 0; Y < Height; ++Y) {
    const uint8_t* Source = Texels + int64_t{Pitch} * Y;
    uint8_t* Target = Rows.data() + int64_t{Width} * Channels * Y;
    for (int32_t X = 0; X < Width; ++X, Source += 4, Target += Channels) std::memcpy(Target, Source, Channels);
  }
  TPngImage Image;
  Image->width = static_cast<png_uint_32>(Width);
  Image->height = static_cast<png_uint_32>(Height);
  Image->format = WithAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  png_alloc_size_t Size = 0;
  if (png_image_write_to_memory(Image.Get(), nullptr, &Size, 0, Rows.data(), Width * Channels, nullptr) == 0)
    throw EOrvoError("PNG image cannot be written: " + Image.Message());
  std::string Result(Size, '\0');
  if (png_image_write_to_memory(Image.Get(), Result.data(), &Size, 0, Rows.data(), Width * Channels, nullptr) == 0)
    throw EOrvoError("PNG image cannot be written: " + Image.Message());
  Result.resize(Size);
  return Result;
}
