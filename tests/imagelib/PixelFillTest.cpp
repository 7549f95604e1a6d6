/*
 * Checks how raw pixel buffers become 32-bit ARGB texels, first through the Palette32 and Color16
 * lookup tables and then through FillGeneric, FillStraight32, FillAlpha16 and FillPng, reading
 * each result back with TTexture::Texel. A fill returns false and leaves the texture unlocked when
 * the buffer is shorter than the layout or the sizes are bad. DecodePng throws EOrvoError for
 * damaged input. TLimitGuard, set one byte below the width × height × 4 texel bytes an image
 * needs, makes the fills and the decoder fail as if allocation had been refused.
 */
#include "imagelib/ColorTables.h"
#include "imagelib/PixelFill.h"
#include "imagelib/PngCodec.h"
#include "support/EOrvoError.h"
#include "tests/imagelib/ImageTestUtil.h"

#include <png.h>

#include <gtest/gtest.h>

namespace {

// Narrows each int to uint8_t, so the test tables can list pixel bytes as plain literals.
std::vector<uint8_t> Bytes(std::initializer_list<int> Values) {
  return std::vector<uint8_t>(Values.begin(), Values.end());
}

}  // namespace

// Palette32 entries are opaque, with alpha 0xFF. Color16 spreads an RGB565 value into the top bits
// of each channel: 0xF800 gives red 0xF8, 0x07E0 gives green 0xFC, and 0x001F gives blue 0xF8. The
// value 0 maps to 0, which is fully transparent, not opaque black.
TEST(ColourTables, PaletteAndRgb565) {
  EXPECT_EQ(Palette32[0], 0xFF000000u);
  EXPECT_EQ(Palette32[7], 0xFFC0C0C0u);
  EXPECT_EQ(Palette32[255], 0xFFFFFFFFu);
  EXPECT_EQ(Palette32[191], 0xFFCA352Cu);
  EXPECT_EQ(Color16[0], 0u);
  EXPECT_EQ(Color16[0xF800], 0xFFF80000u);
  EXPECT_EQ(Color16[0x07E0], 0xFF00FC00u);
  EXPECT_EQ(Color16[0x001F], 0xFF0000F8u);
  EXPECT_EQ(Color16[0xFFFF], 0xFFF8FCF8u);
}

// A pixel whose bytes are all zero becomes the transparent texel 0 at every depth, even at 8 bits
// where Palette32[0] is opaque black. Multi-byte pixels are little-endian: {0x00, 0xF8} is 0xF800,
// and {1, 0, 0} puts its first byte in blue. FillGeneric forces alpha to 0xFF, so 78 56 34 12
// becomes 0xFF345678. FillStraight32 keeps the fourth byte and gives 0x12345678.
TEST(PixelFill, OnePixelOfEachDepth) {
  struct Case {
    const char* What;
    int32_t Bits;
    std::vector<uint8_t> Pixel;
    uint32_t Generic;
  };
  const Case Cases[] = {
      {"8-bit index 0 is transparent", 8, Bytes({0}), 0u},
      {"8-bit index 7", 8, Bytes({7}), 0xFFC0C0C0u},
      {"16-bit 0xF800", 16, Bytes({0x00, 0xF8}), 0xFFF80000u},
      {"16-bit 0x001F", 16, Bytes({0x1F, 0x00}), 0xFF0000F8u},
      {"16-bit 0", 16, Bytes({0, 0}), 0u},
      {"24-bit 01 00 00", 24, Bytes({1, 0, 0}), 0xFF000001u},
      {"24-bit 00 00 00", 24, Bytes({0, 0, 0}), 0u},
      {"32-bit 0x12345678", 32, Bytes({0x78, 0x56, 0x34, 0x12}), 0xFF345678u},
      {"32-bit 0", 32, Bytes({0, 0, 0, 0}), 0u},
  };
  for (const Case& C : Cases) {
    TTexture Texture;
    // The arguments are the data, its byte count, bits per pixel, width, height, the mirrored flag
    // and the bottom-up flag. With a 1 x 1 image the two flags cannot change the result.
    ASSERT_TRUE(FillGeneric(Texture, C.Pixel.data(), static_cast<int64_t>(C.Pixel.size()), C.Bits, 1, 1, false, true))
        << C.What;
    EXPECT_EQ(Texture.Texel(0, 0), C.Generic) << C.What;
    // A fill that succeeds must also unlock the texture again.
    EXPECT_FALSE(Texture.Locked());
  }
  const auto Pixel = Bytes({0x78, 0x56, 0x34, 0x12});
  TTexture Straight;
  ASSERT_TRUE(FillStraight32(Straight, Pixel.data(), 4, 1, 1));
  EXPECT_EQ(Straight.Texel(0, 0), 0x12345678u);
}

// Mirrored reverses X within each row. BottomUp puts the first stored row at the bottom texture
// row. Each 3-byte row is padded to 4 bytes, so the second row starts at offset 4, and the padding
// byte 99 must never appear in a texel.
TEST(PixelFill, RowOrderMirroringAndPaddedRows) {
  // 3 x 2 at 8 bits, rows padded to 4 bytes: row 0 = 1 2 3, row 1 = 4 5 6.
  const auto Data = Bytes({1, 2, 3, 99, 4, 5, 6, 99});
  struct Case {
    bool Mirrored, BottomUp;
    uint8_t Top[3], Bottom[3];
  };
  const Case Cases[] = {
      {false, false, {1, 2, 3}, {4, 5, 6}},
      {false, true, {4, 5, 6}, {1, 2, 3}},
      {true, false, {3, 2, 1}, {6, 5, 4}},
      {true, true, {6, 5, 4}, {3, 2, 1}},
  };
  for (const Case& C : Cases) {
    TTexture Texture;
    ASSERT_TRUE(FillGeneric(Texture, Data.data(), 8, 8, 3, 2, C.Mirrored, C.BottomUp));
    // A pitch above 12 bytes means each texture row holds at least four texels, so Texel(3, 0)
    // below reads the texture's own row padding and not the next row.
    ASSERT_GT(Texture.Pitch(), 3 * 4);  // rows longer than the image
    for (int32_t X = 0; X < 3; ++X) {
      EXPECT_EQ(Texture.Texel(X, 0), Palette32[C.Top[X]]) << C.Mirrored << C.BottomUp << X;
      EXPECT_EQ(Texture.Texel(X, 1), Palette32[C.Bottom[X]]) << C.Mirrored << C.BottomUp << X;
    }
    EXPECT_EQ(Texture.Texel(3, 0), 0u);  // the padding texel stays untouched
  }
}

// FillAlpha16 takes 16-bit colours followed by a plane of 4-bit alphas. An even texel uses the low
// nibble and an odd texel the high one, and nibble n becomes alpha n << 4. So 0x5A gives 0xA0 for
// texel 0 and 0x50 for texel 1. Colour 0 is not treated as transparent here. Nibble 0xF gives
// 0xF0, not 0xFF.
TEST(PixelFill, AlphaPlaneNibbles) {
  // 2 x 1: colour 0x001F then 0; alpha byte 0x5A.
  const auto Data = Bytes({0x1F, 0x00, 0x00, 0x00, 0x5A});
  TTexture Texture;
  ASSERT_TRUE(FillAlpha16(Texture, Data.data(), 5, 2, 1));
  EXPECT_EQ(Texture.Texel(0, 0), 0xA00000F8u);
  EXPECT_EQ(Texture.Texel(1, 0), 0x50000000u);
  const auto Opaque = Bytes({0x00, 0x00, 0x00, 0x00, 0xF0});
  ASSERT_TRUE(FillAlpha16(Texture, Opaque.data(), 5, 2, 1));
  EXPECT_EQ(Texture.Texel(1, 0), 0xF0000000u);

  // 2 x 2: the colour plane is stored bottom row first, the alpha plane top row first.
  const auto Two = Bytes({0x00, 0xF8, 0x00, 0xF8, 0x1F, 0x00, 0x1F, 0x00, 0x21, 0x43});
  // Bytes 0..3 are red (0xF800) and are written to texture row 1. Bytes 4..7 are blue and land in
  // row 0. The alpha byte 0x21 serves row 0 and gives nibbles 1 and 2; the byte 0x43 serves row 1
  // and gives 3 and 4.
  ASSERT_TRUE(FillAlpha16(Texture, Two.data(), 10, 2, 2));
  EXPECT_EQ(Texture.Texel(0, 1), 0x30F80000u);
  EXPECT_EQ(Texture.Texel(1, 1), 0x40F80000u);
  EXPECT_EQ(Texture.Texel(0, 0), 0x100000F8u);
  EXPECT_EQ(Texture.Texel(1, 0), 0x200000F8u);
}

// In these cases the alpha rows are Width / 2 bytes apart, using integer division. That is 1 byte
// for width 3 and 0 bytes for width 1. The required length is therefore Width × Height × 2 +
// (Width / 2) × Height, which is 12 + 2 = 14 here.
TEST(PixelFill, AnOddWidthAlphaImageNeedsNoByteBeyondItsLayout) {
  // 3 x 2: colour rows of 6 bytes, alpha rows 1 byte apart. Texel 2 of a row
  // takes the low nibble of the byte after its row; for the plane's last row
  // that byte lies beyond the layout's 12 + 2 bytes.
  const auto Data = Bytes({0x1F, 0, 0x1F, 0, 0x1F, 0,  // colour row of the bottom texture row
                           0x00, 0xF8, 0x00, 0xF8, 0x00, 0xF8,  // colour row of the top texture row
                           0x21, 0x43,                          // alpha rows: top, bottom
                           0x0B});                              // a byte beyond the layout
  TTexture Texture;
  ASSERT_TRUE(FillAlpha16(Texture, Data.data(), 14, 3, 2));
  EXPECT_EQ(Texture.Texel(0, 0), 0x10F80000u);
  EXPECT_EQ(Texture.Texel(1, 0), 0x20F80000u);
  EXPECT_EQ(Texture.Texel(2, 0), 0x30F80000u);  // the next alpha row's low nibble
  EXPECT_EQ(Texture.Texel(0, 1), 0x300000F8u);
  EXPECT_EQ(Texture.Texel(1, 1), 0x400000F8u);
  EXPECT_EQ(Texture.Texel(2, 1), 0x000000F8u);  // no byte there: transparent
  ASSERT_TRUE(FillAlpha16(Texture, Data.data(), 15, 3, 2));
  EXPECT_EQ(Texture.Texel(2, 1), 0xB00000F8u);  // the byte is there: it is used
  // Width 1: every row reads the plane's first byte, when there is one.
  const auto One = Bytes({0x1F, 0, 0x1F, 0, 0x07});
  ASSERT_TRUE(FillAlpha16(Texture, One.data(), 4, 1, 2));
  EXPECT_EQ(Texture.Texel(0, 0), 0x000000F8u);
  ASSERT_TRUE(FillAlpha16(Texture, One.data(), 5, 1, 2));
  EXPECT_EQ(Texture.Texel(0, 0), 0x700000F8u);
  EXPECT_EQ(Texture.Texel(0, 1), 0x700000F8u);
}

TEST(PixelFill, ShortDataBadSizesAndFailedAllocationsFillNothing) {
  const std::vector<uint8_t> Data(64, 7);
  struct Case {
    const char* What;
    bool (*Fill)(TTexture&, const uint8_t*, int64_t);
  };
  // The byte count is fixed inside each lambda, so its third parameter goes unused. The 8-bit 4 x
  // 4 case needs 16 bytes and the 32-bit case needs 64. The alpha 4 x 4 case needs 32 + 2 × 4 = 40
  // bytes, and the alpha 3 x 1 case needs 6 + 1 = 7, so each listed size is one byte short.
  const Case Cases[] = {
      {"8-bit 4x4 from 15 bytes", [](TTexture& T, const uint8_t* D, int64_t) { return FillGeneric(T, D, 15, 8, 4, 4, false, true); }},
      {"32-bit 4x4 from 63 bytes", [](TTexture& T, const uint8_t* D, int64_t) { return FillGeneric(T, D, 63, 32, 4, 4, false, false); }},
      {"24-bit 3x2 rows of 8 from 16 bytes", [](TTexture& T, const uint8_t* D, int64_t) { return FillGeneric(T, D, 16, 24, 3, 2, false, false); }},
      {"height 0", [](TTexture& T, const uint8_t* D, int64_t) { return FillGeneric(T, D, 64, 8, 4, 0, false, true); }},
      {"negative width", [](TTexture& T, const uint8_t* D, int64_t) { return FillGeneric(T, D, 64, 8, -4, 4, false, true); }},
      {"straight copy from 63 bytes", [](TTexture& T, const uint8_t* D, int64_t) { return FillStraight32(T, D, 63, 4, 4); }},
      {"alpha 4x4 without its alpha plane", [](TTexture& T, const uint8_t* D, int64_t) { return FillAlpha16(T, D, 32 + 7, 4, 4); }},
      {"alpha 3x1 without its alpha plane", [](TTexture& T, const uint8_t* D, int64_t) { return FillAlpha16(T, D, 6, 3, 1); }},
  };
  for (const Case& C : Cases) {
    TTexture Texture;
    EXPECT_FALSE(C.Fill(Texture, Data.data(), 64)) << C.What;
    EXPECT_FALSE(Texture.Locked()) << C.What;
  }

  // A 4 x 4 texture needs 16 × 4 = 64 bytes, so a limit of 63 refuses it. The failed fill must
  // leave the texture neither locked nor allocated.
  TLimitGuard Limit(63);
  TTexture Texture;
  EXPECT_FALSE(FillGeneric(Texture, Data.data(), 64, 8, 4, 4, false, true));
  EXPECT_FALSE(FillStraight32(Texture, Data.data(), 64, 4, 4));
  EXPECT_FALSE(Texture.Locked());
  EXPECT_FALSE(Texture.Allocated());
}

// A depth of 12 bits still succeeds, but no texel is written, so every texel stays 0.
TEST(PixelFill, UnknownDepthLeavesATransparentTexture) {
  const std::vector<uint8_t> Data(64, 7);
  TTexture Texture;
  EXPECT_TRUE(FillGeneric(Texture, Data.data(), 64, 12, 4, 4, false, true));
  EXPECT_EQ(Texture.Texel(3, 3), 0u);
}

// The EncodePng arguments are the texels, width, height, the row pitch in bytes (5 × 4 = 20) and
// whether alpha is stored.
TEST(Png, RoundTripsWithAndWithoutAlpha) {
  const TSourceImage Rgba = MakeImage(5, 3, 32, 9);
  const std::string RgbaTexels = Rgba.Texels();
  const TDecodedPng A = DecodePng(EncodePng(reinterpret_cast<const uint8_t*>(RgbaTexels.data()), 5, 3, 20, true));
  ASSERT_EQ(A.Width, 5);
  ASSERT_EQ(A.Height, 3);
  for (int32_t I = 0; I < 15; ++I) EXPECT_EQ(A.Texels[I], ExpectedTexel(Rgba, I % 5, I / 5, true));

  const TSourceImage Rgb = MakeImage(4, 2, 24, 10);
  const std::string RgbTexels = Rgb.Texels();
  // Without alpha, each decoded texel keeps the low 24 bits of its source texel and gets alpha
  // 0xFF.
  const TDecodedPng B = DecodePng(EncodePng(reinterpret_cast<const uint8_t*>(RgbTexels.data()), 4, 2, 16, false));
  for (int32_t I = 0; I < 8; ++I)
    EXPECT_EQ(B.Texels[I], 0xFF000000u | (Le32(RgbTexels, 4 * I) & 0xFFFFFF)) << I;

  TTexture Texture;
  ASSERT_TRUE(FillPng(Texture, A));
  EXPECT_TRUE(Texture.IsPng());
  EXPECT_EQ(Texture.Texel(4, 2), A.Texels[14]);
}

TEST(Png, GreyWithAlphaIsDrawnOntoOpaqueBlack) {
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  Image.width = 2;
  Image.height = 1;
  Image.format = PNG_FORMAT_GA;
  const uint8_t Pixels[] = {200, 0, 100, 255};
  png_alloc_size_t Size = 0;
  // libpng's simplified writer is called first with a null buffer to learn the size, then again to
  // write into a string of that size. The pixel (grey 200, alpha 0) decodes to opaque black, and
  // (100, alpha 255) decodes to 0x64 in each channel.
  ASSERT_NE(png_image_write_to_memory(&Image, nullptr, &Size, 0, Pixels, 0, nullptr), 0);
  std::string Bytes(Size, '\0');
  ASSERT_NE(png_image_write_to_memory(&Image, Bytes.data(), &Size, 0, Pixels, 0, nullptr), 0);
  const TDecodedPng Png = DecodePng(Bytes);
  EXPECT_EQ(Png.Texels[0], 0xFF000000u);
  EXPECT_EQ(Png.Texels[1], 0xFF646464u);
}

TEST(Png, DamagedOrOversizedImagesFail) {
  const TSourceImage Rgba = MakeImage(40, 30, 32, 9);
  const std::string Texels = Rgba.Texels();
  const std::string Good = EncodePng(reinterpret_cast<const uint8_t*>(Texels.data()), 40, 30, 160, true);
  std::string BadData = Good;
  // The fail cases are: a flipped bit mid-file, a changed signature byte, a file cut in half or to
  // 30 bytes, an empty string, and 100 copies of the signature's first byte.
  BadData[BadData.size() / 2] ^= 0x40;
  std::string BadSignature = Good;
  BadSignature[1] = 'X';
  for (const std::string& Bad : {Good.substr(0, Good.size() / 2), Good.substr(0, 30), BadData, BadSignature,
                                 std::string(), std::string(100, '\x89')})
    EXPECT_THROW(DecodePng(Bad), EOrvoError);
  // One byte below the 40 × 30 × 4 texel bytes, so even the good file must be rejected.
  TLimitGuard Limit(40 * 30 * 4 - 1);
  EXPECT_THROW(DecodePng(Good), EOrvoError);
}
