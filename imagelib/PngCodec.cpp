#include "imagelib/PngCodec.h"

#include "imagelib/Texture.h"
#include "support/EOrvoError.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int ColourTypeRgba = PNG_COLOR_TYPE_RGB_ALPHA;
// Deflate never expands its input by more than this factor, so a PNG whose
// pixel samples would need more than this many times its own size is damaged.
constexpr int64_t MaxInflateRatio = 1032;

// Everything the libpng calls touch while an error may jump out of them: plain
// data only, so that a long jump leaves nothing behind to clean up.
struct TPngRead {
  const uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::size_t Offset = 0;
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  png_bytepp Rows = nullptr;
  png_uint_32 Width = 0;
  png_uint_32 Height = 0;
  int ColourType = 0;
  int SampleBits = 0;
  char Message[128] = {};
};

void OnPngError(png_structp Png, png_const_charp Message) {
  TPngRead& Read = *static_cast<TPngRead*>(png_get_error_ptr(Png));
  std::snprintf(Read.Message, sizeof Read.Message, "%s", Message);
  png_longjmp(Png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void OnPngRead(png_structp Png, png_bytep Target, std::size_t Length) {
  TPngRead& Read = *static_cast<TPngRead*>(png_get_io_ptr(Png));
  if (Length > Read.Size - Read.Offset) png_error(Png, "PNG data is cut short");
  std::memcpy(Target, Read.Data + Read.Offset, Length);
  Read.Offset += Length;
}

enum class TPngStep { Header, Pixels };

// The one place where libpng's errors land. Header reads the chunks up to the
// image data and notes the image's dimensions and sample layout; Pixels reads
// every row (all passes of an interlaced image) as 8-bit R, G, B, A samples,
// without any gamma or colour-space conversion, then the chunks after them.
// Answers false when libpng raised an error.
bool RunPngStep(TPngRead& Read, TPngStep Step) {
  if (setjmp(png_jmpbuf(Read.Png)) != 0) return false;
  if (Step == TPngStep::Header) {
    png_read_info(Read.Png, Read.Info);
    Read.Width = png_get_image_width(Read.Png, Read.Info);
    Read.Height = png_get_image_height(Read.Png, Read.Info);
    Read.ColourType = png_get_color_type(Read.Png, Read.Info);
    Read.SampleBits = png_get_bit_depth(Read.Png, Read.Info) * png_get_channels(Read.Png, Read.Info);
    return true;
  }
  png_set_expand(Read.Png);
  png_set_strip_16(Read.Png);
  png_set_gray_to_rgb(Read.Png);
  png_set_add_alpha(Read.Png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(Read.Png);
  png_read_update_info(Read.Png, Read.Info);
  if (png_get_rowbytes(Read.Png, Read.Info) != std::size_t{Read.Width} * 4)
    png_error(Read.Png, "unexpected row layout");
  png_read_image(Read.Png, Read.Rows);
  png_read_end(Read.Png, nullptr);
  return true;
}

// Owns libpng's read state for one PNG held in memory; errors and warnings are
// kept from libpng's default handlers, which would print them.
class TPngReader {
public:
  explicit TPngReader(std::string_view Bytes) {
    FRead.Data = reinterpret_cast<const uint8_t*>(Bytes.data());
    FRead.Size = Bytes.size();
    FRead.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &FRead, OnPngError, OnPngWarning);
    if (FRead.Png == nullptr) throw EOrvoError("PNG decoder cannot be set up");
    FRead.Info = png_create_info_struct(FRead.Png);
    if (FRead.Info == nullptr) {
      png_destroy_read_struct(&FRead.Png, nullptr, nullptr);
      throw EOrvoError("PNG decoder cannot be set up");
    }
    png_set_read_fn(FRead.Png, &FRead, OnPngRead);
  }
  ~TPngReader() { png_destroy_read_struct(&FRead.Png, &FRead.Info, nullptr); }
  TPngReader(const TPngReader&) = delete;
  TPngReader& operator=(const TPngReader&) = delete;

  const TPngRead& ReadHeader() {
    if (!RunPngStep(FRead, TPngStep::Header)) Fail();
    return FRead;
  }

  // Writes Width x Height pixels of 4 bytes (R, G, B, A), top row first.
  void ReadPixels(uint8_t* Target) {
    std::vector<png_bytep> Rows(FRead.Height);
    for (std::size_t R = 0; R < Rows.size(); ++R) Rows[R] = Target + std::size_t{FRead.Width} * 4 * R;
    FRead.Rows = Rows.data();
    const bool Read = RunPngStep(FRead, TPngStep::Pixels);
    FRead.Rows = nullptr;
    if (!Read) Fail();
  }

private:
  [[noreturn]] void Fail() const { throw EOrvoError("PNG image cannot be read: " + std::string(FRead.Message)); }

  TPngRead FRead;
};

// Refuses dimensions before anything is allocated for them (libpng has already
// refused a width or height of 0 or above 2^31 - 1): the texels must fit the
// texture memory limit, and the pixel samples must fit what the compressed data
// can expand to.
void CheckPngSize(const TPngRead& Header, std::size_t PayloadSize) {
  const std::string Size = std::to_string(Header.Width) + " x " + std::to_string(Header.Height);
  const int64_t Texels = int64_t{Header.Width} * Header.Height;
  if (Texels > TextureMemoryLimit() / 4) throw EOrvoError("PNG image is too large: " + Size);
  const int64_t MaxSampleBits = static_cast<int64_t>(PayloadSize) * MaxInflateRatio * 8;
  if (Texels > MaxSampleBits / Header.SampleBits) throw EOrvoError("PNG image data is too short for " + Size);
}

// Blends a sample with the given alpha onto black.
uint32_t OntoBlack(uint8_t Sample, uint8_t Alpha) { return (uint32_t{Sample} * Alpha + 127) / 255; }

// Turns R, G, B, A pixels into A8R8G8B8 texels in place: keeping their alpha,
// or drawn onto an opaque black canvas.
void ToTexels(std::vector<uint32_t>& Texels, bool KeepAlpha) {
  for (uint32_t& Texel : Texels) {
    uint8_t P[4];
    std::memcpy(P, &Texel, 4);
    if (KeepAlpha)
      Texel = (uint32_t{P[3]} << 24) | (uint32_t{P[0]} << 16) | (uint32_t{P[1]} << 8) | P[2];
    else
      Texel = 0xFF000000u | (OntoBlack(P[0], P[3]) << 16) | (OntoBlack(P[1], P[3]) << 8) | OntoBlack(P[2], P[3]);
  }
}

// Frees the simplified-interface state (used for writing) on every way out.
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
  TPngReader Reader(Bytes);
  const TPngRead& Header = Reader.ReadHeader();
  CheckPngSize(Header, Bytes.size());
  TDecodedPng Result;
  Result.Width = static_cast<int32_t>(Header.Width);
  Result.Height = static_cast<int32_t>(Header.Height);
  Result.Texels.resize(std::size_t{Header.Width} * Header.Height);
  Reader.ReadPixels(reinterpret_cast<uint8_t*>(Result.Texels.data()));
  ToTexels(Result.Texels, Header.ColourType == ColourTypeRgba);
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
