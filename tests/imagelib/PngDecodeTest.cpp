// PNG decoding: each texel carries the file's own samples, whatever the colour
// type, bit depth, interlacing or gamma chunks; damaged files fail cleanly.
#include "imagelib/PngCodec.h"
#include "imagelib/Texture.h"
#include "tests/imagelib/ImageTestUtil.h"
#include "support/EOrvoError.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// These are the PNG colour type codes that IHDR stores.
constexpr int Grey = 0;
constexpr int Rgb = 2;
constexpr int Palette = 3;
constexpr int GreyAlpha = 4;
constexpr int Rgba = 6;

std::string Bytes(std::initializer_list<int> Values) { return std::string(Values.begin(), Values.end()); }

// PNG stores all multi-byte integers most significant byte first.
std::string Be32(uint32_t Value) {
  return Bytes({static_cast<int>(Value >> 24), static_cast<int>(Value >> 16 & 0xFF),
                static_cast<int>(Value >> 8 & 0xFF), static_cast<int>(Value & 0xFF)});
}

// A PNG chunk is its data length, the type, the data, and then a CRC-32 computed over type and
// data. zlib's crc32 computes that same checksum.
std::string Chunk(const std::string& Type, const std::string& Data) {
  const std::string Body = Type + Data;
  const uLong Crc = crc32(0, reinterpret_cast<const Bytef*>(Body.data()), static_cast<uInt>(Body.size()));
  return Be32(static_cast<uint32_t>(Data.size())) + Body + Be32(static_cast<uint32_t>(Crc));
}

// After width and height, IHDR holds the bit depth, colour type, compression 0, filter 0 and
// interlace method, where 1 selects Adam7.
std::string Ihdr(uint32_t Width, uint32_t Height, int Depth, int ColourType, bool Interlaced = false) {
  return Chunk("IHDR", Be32(Width) + Be32(Height) + Bytes({Depth, ColourType, 0, 0, Interlaced ? 1 : 0}));
}

// The buffer starts at compressBound size and is shrunk to the real compressed length. A failed
// compress fails the test but still returns the buffer.
std::string Compressed(const std::string& Raw) {
  uLongf Size = compressBound(static_cast<uLong>(Raw.size()));
  std::string Out(Size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(Out.data()), &Size, reinterpret_cast<const Bytef*>(Raw.data()),
                     static_cast<uLong>(Raw.size())),
            Z_OK);
  Out.resize(Size);
  return Out;
}

// Scanlines with filter type 0 in front of each packed row.
std::string Scanlines(const std::vector<std::string>& Rows) {
  std::string Raw;
  // Each row gets a leading 0 byte, the "None" filter, so the packed row bytes pass through
  // unchanged.
  for (const std::string& Row : Rows) Raw += '\0' + Row;
  return Raw;
}

// The seven Adam7 passes of byte-aligned pixels (PixelBytes each, rows top first).
std::string Adam7Scanlines(const std::string& Pixels, int Width, int Height, int PixelBytes) {
  // Each pass is {first column, first row, column step, row step}. For example, the second pass
  // takes columns 4, 12, … of rows 0, 8, ….
  static const int Passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::string Raw;
  for (const auto& [X0, Y0, Dx, Dy] : Passes) {
    // A pass with no column inside the image contributes no rows and no filter bytes. A pass whose
    // first row is below the image already adds nothing through the loop.
    if (X0 >= Width) continue;
    for (int Y = Y0; Y < Height; Y += Dy) {
      Raw += '\0';
      for (int X = X0; X < Width; X += Dx)
        Raw += Pixels.substr(static_cast<std::size_t>(Y * Width + X) * PixelBytes, PixelBytes);
    }
  }
  return Raw;
}

// The fixed 8-byte signature that every PNG file must start with.
const std::string Signature = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});

// A PNG file: signature, IHDR, the chunks before the image data, one IDAT, IEND.
std::string Png(const std::string& Header, const std::string& Raw, const std::string& Before = {}) {
  return Signature + Header + Before + Chunk("IDAT", Compressed(Raw)) + Chunk("IEND", {});
}

std::string Plain(uint32_t Width, int Depth, int ColourType, const std::vector<std::string>& Rows,
                  const std::string& Before = {}) {
  // The image height is the number of rows given.
  return Png(Ihdr(Width, static_cast<uint32_t>(Rows.size()), Depth, ColourType), Scanlines(Rows), Before);
}

// gAMA stores gamma × 100000, so this chunk declares a gamma of 1.0. The cases expect it to leave
// the samples unchanged.
const std::string GammaOne = Chunk("gAMA", Be32(100000));

struct TPngCase {
  const char* Name;
  std::string File;
  std::vector<uint32_t> Texels;
};

uint32_t Argb(uint32_t A, uint32_t R, uint32_t G, uint32_t B) { return A << 24 | R << 16 | G << 8 | B; }

// Nine by seven is not a multiple of any pass step, so several passes end on partial rows and
// columns. Every channel formula stays below 256.
TPngCase InterlacedRgba() {
  const int Width = 9;
  const int Height = 7;
  std::string Pixels;
  std::vector<uint32_t> Texels;
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) {
      const int R = X * 17, G = Y * 29, B = (X * 7 + Y * 3) & 0xFF, A = 0x10 + X * 3 + Y * 5;
      Pixels += Bytes({R, G, B, A});
      Texels.push_back(Argb(A, R, G, B));
    }
  return {"interlaced RGBA", Png(Ihdr(Width, Height, 8, Rgba, true), Adam7Scanlines(Pixels, Width, Height, 4)),
          Texels};
}

// V = X × 40 + Y reaches at most 164, so it fits in one sample byte.
TPngCase InterlacedGrey() {
  const int Width = 5;
  const int Height = 5;
  std::string Pixels;
  std::vector<uint32_t> Texels;
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) {
      const int V = X * 40 + Y;
      Pixels += static_cast<char>(V);
      Texels.push_back(Argb(0xFF, V, V, V));
    }
  return {"interlaced grey", Png(Ihdr(Width, Height, 8, Grey, true), Adam7Scanlines(Pixels, Width, Height, 1)),
          Texels};
}

std::vector<TPngCase> Cases() {
  // Alpha becomes the top texel byte. A pixel with alpha 0 keeps its colour (0x00FF1020), so RGBA
  // samples are not multiplied by alpha.
  const std::string RgbaRow = Bytes({0x40, 0x80, 0xC0, 0x80, 0x01, 0x02, 0x03, 0xFF, 0xFF, 0x10, 0x20, 0x00});
  const std::vector<uint32_t> RgbaTexels = {0x804080C0u, 0xFF010203u, 0x00FF1020u};
  const std::string ThreeColours = Chunk("PLTE", Bytes({0x10, 0x20, 0x30, 0x40, 0x80, 0xC0, 0xFF, 0x00, 0x00}));
  // In the 16-bit cases only the high byte of each sample is kept: 0x40FF becomes 0x40. For types
  // without an alpha channel, transparency is drawn onto black and the result is opaque. Palette
  // entry 1 with tRNS alpha 0x80 gives 0x204060, and a pixel equal to the tRNS key becomes black.
  // Packed 2-bit samples are read from the high bits first, and grey levels 0–3 are scaled by
  // 0x55.
  return {
      {"8-bit RGBA without gAMA", Plain(3, 8, Rgba, {RgbaRow}), RgbaTexels},
      {"8-bit RGBA with gAMA 1.0", Plain(3, 8, Rgba, {RgbaRow}, GammaOne), RgbaTexels},
      {"8-bit RGB with gAMA 1.0", Plain(1, 8, Rgb, {Bytes({0x40, 0x80, 0xC0})}, GammaOne), {0xFF4080C0u}},
      {"16-bit RGB",
       Plain(2, 16, Rgb, {Bytes({0x40, 0x00, 0x80, 0x00, 0xC0, 0x00, 0x40, 0xFF, 0x80, 0xFF, 0xC0, 0xFF})}),
       {0xFF4080C0u, 0xFF4080C0u}},
      {"16-bit RGBA with gAMA 1.0",
       Plain(2, 16, Rgba,
             {Bytes({0x40, 0x12, 0x80, 0x34, 0xC0, 0x56, 0x80, 0x78, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x01, 0x00, 0xFF})},
             GammaOne),
       {0x804080C0u, 0x00FF0001u}},
      {"palette with tRNS",
       Plain(3, 8, Palette, {Bytes({0, 1, 2})}, ThreeColours + Chunk("tRNS", Bytes({0x00, 0x80}))),
       {0xFF000000u, 0xFF204060u, 0xFFFF0000u}},
      {"2-bit palette", Plain(3, 2, Palette, {Bytes({0b10'01'00'00})}, ThreeColours),
       {0xFFFF0000u, 0xFF4080C0u, 0xFF102030u}},
      {"8-bit grey", Plain(3, 8, Grey, {Bytes({0x00, 0x7F, 0xFF})}), {0xFF000000u, 0xFF7F7F7Fu, 0xFFFFFFFFu}},
      {"2-bit grey", Plain(4, 2, Grey, {Bytes({0b00'01'10'11})}),
       {0xFF000000u, 0xFF555555u, 0xFFAAAAAAu, 0xFFFFFFFFu}},
      {"16-bit grey with gAMA 1.0", Plain(1, 16, Grey, {Bytes({0x80, 0x7F})}, GammaOne), {0xFF808080u}},
      {"grey with alpha", Plain(3, 8, GreyAlpha, {Bytes({0xC8, 0x00, 0x64, 0xFF, 0xFF, 0x80})}),
       {0xFF000000u, 0xFF646464u, 0xFF808080u}},
      {"RGB with a tRNS key",
       Plain(2, 8, Rgb, {Bytes({0x10, 0x20, 0x30, 0x11, 0x20, 0x30})},
             Chunk("tRNS", Bytes({0, 0x10, 0, 0x20, 0, 0x30}))),
       {0xFF000000u, 0xFF112030u}},
      InterlacedRgba(),
      InterlacedGrey(),
  };
}

// A valid 3 x 2 RGBA file; the damaged variants and the limit test start from it.
std::string Good() { return Plain(3, 8, Rgba, {std::string(12, 'x'), std::string(12, 'y')}); }

// The offset of the first byte of the named chunk's CRC.
std::size_t CrcOffset(const std::string& File, const std::string& Type) {
  // This reads only the low two bytes of the big-endian length, which is enough for these small
  // chunks. The CRC follows the 4 type bytes and the data; for IHDR with length 13 it starts at At
  // + 17.
  const std::size_t At = File.find(Type);
  const auto Length =
      static_cast<std::size_t>(static_cast<uint8_t>(File[At - 2]) << 8 | static_cast<uint8_t>(File[At - 1]));
  return At + 4 + Length;
}

std::vector<std::pair<const char*, std::string>> DamagedFiles() {
  const std::string File = Good();
  std::string BadIdatCrc = File;
  BadIdatCrc[CrcOffset(File, "IDAT")] ^= 0x01;
  std::string BadIhdrCrc = File;
  BadIhdrCrc[CrcOffset(File, "IHDR")] ^= 0x01;
  // Placeholder image data for the header cases, so that the rejection has to come from the IHDR
  // values themselves.
  const std::string Tiny = Chunk("IDAT", Compressed(std::string(13, '\0'))) + Chunk("IEND", {});
  // 33 bytes is the 8-byte signature plus the 25-byte IHDR chunk, made of 4 length bytes, 4 type
  // bytes, 13 data bytes and 4 CRC bytes. An empty IEND chunk is 12 bytes, so size − 12 cuts
  // exactly before it.
  return {
      {"empty", {}},
      {"signature only", File.substr(0, 8)},
      {"cut after IHDR", File.substr(0, 33)},
      {"cut in IDAT", File.substr(0, File.size() / 2 + 10)},
      {"cut before IEND", File.substr(0, File.size() - 12)},
      {"bad IDAT CRC", BadIdatCrc},
      {"bad IHDR CRC", BadIhdrCrc},
      {"not zlib data", Signature + Ihdr(3, 2, 8, Rgba) + Chunk("IDAT", std::string(20, '\x55')) + Chunk("IEND", {})},
      {"too few rows", Png(Ihdr(3, 2, 8, Rgba), Scanlines({std::string(12, 'x')}))},
      {"bad bit depth", Signature + Ihdr(3, 1, 3, Rgb) + Tiny},
      {"zero width", Signature + Ihdr(0, 1, 8, Rgb) + Tiny},
      {"width above 2^31 - 1", Signature + Ihdr(0x80000000u, 1, 8, Rgb) + Tiny},
      {"absurd dimensions", Signature + Ihdr(1000000, 1000000, 8, Rgba) + Tiny},
      {"large image, tiny data", Signature + Ihdr(30000, 30000, 16, Rgba) + Tiny},
  };
}

}  // namespace

TEST(PngDecode, TexelsCarryTheFilesOwnSamples) {
  for (const TPngCase& Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    const TDecodedPng Png = DecodePng(Case.File);
    ASSERT_EQ(static_cast<std::size_t>(Png.Width) * Png.Height, Case.Texels.size());
    for (std::size_t I = 0; I < Case.Texels.size(); ++I)
      EXPECT_EQ(Png.Texels[I], Case.Texels[I]) << std::hex << "texel " << I << ": " << Png.Texels[I];
  }
}

TEST(PngDecode, KeepsTheImageShape) {
  const TPngCase Case = InterlacedRgba();
  const TDecodedPng Png = DecodePng(Case.File);
  EXPECT_EQ(Png.Width, 9);
  EXPECT_EQ(Png.Height, 7);
}

TEST(PngDecode, DamagedFilesFailQuietly) {
  // The texture limit is raised to INT64_MAX, so every failure here must come from the decoder's
  // own checks.
  TLimitGuard Limit(INT64_MAX);
  for (const auto& [Name, File] : DamagedFiles()) {
    SCOPED_TRACE(Name);
    testing::internal::CaptureStderr();
    EXPECT_THROW(DecodePng(File), EOrvoError);
    // A damaged file must fail only by throwing, with nothing written to stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(PngDecode, AnImageAboveTheTextureLimitFails) {
  const std::string File = Good();
  EXPECT_NO_THROW(DecodePng(File));
  // Good() needs 3 × 2 × 4 = 24 texel bytes, and the limit is one byte less.
  TLimitGuard Limit(3 * 2 * 4 - 1);
  EXPECT_THROW(DecodePng(File), EOrvoError);
}

TEST(PngEncode, WritesEightBitSamplesUnchanged) {
  // A pitch of 8 is 2 texels × 4 bytes. Alpha 0x00 and 0x7F come back exactly, so encoding neither
  // rounds nor multiplies by alpha.
  const std::vector<uint32_t> Texels = {0x804080C0u, 0x00FF1020u, 0xFF010203u, 0x7F7F7F7Fu};
  const TDecodedPng Png = DecodePng(EncodePng(reinterpret_cast<const uint8_t*>(Texels.data()), 2, 2, 8, true));
  EXPECT_EQ(Png.Texels, Texels);
}
