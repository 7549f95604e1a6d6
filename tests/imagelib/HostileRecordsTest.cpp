// Records that a library may hold but a careless reader gets wrong: rows with
// any padding, an odd-width alpha image without a byte beyond its layout, and
// claimed sizes that neither the texture limit nor the payload can back.
#include "imagelib/DataWriter.h"
#include "imagelib/InflateBuffer.h"
#include "imagelib/PackageImages.h"
#include "imagelib/WZLImages.h"
#include "imagelib/WzlWriter.h"
#include "support/EOrvoError.h"
#include "tests/TestUtil.h"
#include "tests/imagelib/ImageTestUtil.h"

#include <zlib.h>

namespace {

class THostileRecordsTest : public TImageLibTest {
protected:
  TTempDir Dir;
};

// The rows of an image in storage order, each followed by Padding bytes of 0xEE.
std::string PaddedRows(const TSourceImage& Image, bool BottomUp, int32_t Padding) {
  const std::string Rows = Image.Rows(BottomUp, 1);
  const std::size_t Row = static_cast<std::size_t>(Image.Width) * Image.BytesPerPixel();
  std::string Out;
  for (std::size_t At = 0; At < Rows.size(); At += Row) Out += Rows.substr(At, Row) + std::string(Padding, '\xEE');
  return Out;
}

// A zlib stream of Size zero bytes, made piece by piece.
std::string ZeroStream(std::size_t Size) {
  z_stream Z{};
  EXPECT_EQ(deflateInit(&Z, 9), Z_OK);
  const std::string Zeros(1 << 20, '\0');
  std::string Out(Size / 512 + 4096, '\0');
  Z.next_out = reinterpret_cast<Bytef*>(Out.data());
  Z.avail_out = static_cast<uInt>(Out.size());
  for (std::size_t Left = Size; Left > 0;) {
    const std::size_t Piece = std::min(Left, Zeros.size());
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Zeros.data()));
    Z.avail_in = static_cast<uInt>(Piece);
    Left -= Piece;
    EXPECT_EQ(deflate(&Z, Left == 0 ? Z_FINISH : Z_NO_FLUSH), Left == 0 ? Z_STREAM_END : Z_OK);
  }
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  return Out;
}

}  // namespace

TEST_F(THostileRecordsTest, RowsMayCarryAnyPadding) {
  // Row length = inflated size div height, whatever padding that leaves.
  for (int32_t Padding : {1, 7, 300}) {
    SCOPED_TRACE(Padding);
    std::vector<TSourceImage> Images;
    const std::string WzlName = Dir / ("Pad" + std::to_string(Padding) + ".wzl");
    const std::string DataName = Dir / ("Pad" + std::to_string(Padding) + ".data");
    TWzlWriter Wzl(WzlName);
    TDataWriter Data(DataName, 2);
    for (int32_t Bits : {8, 16, 24, 32}) {
      Images.push_back(MakeImage(5, 3, Bits, static_cast<uint32_t>(Bits + Padding)));
      const TSourceImage& Image = Images.back();
      const std::string WzlPayload = CompressBytes(PaddedRows(Image, true, Padding));
      TWZLImageInfo WzlInfo{WzlFormatOfBits(Bits), 0, 0, 5, 3, Image.Px, Image.Py,
                            static_cast<uint32_t>(WzlPayload.size())};
      Wzl.AddRecord(WzlInfo, WzlPayload);
      // Payload type 0: rows of inflated size div height at every depth.
      const std::string DataPayload = CompressBytes(PaddedRows(Image, false, Padding));
      Data.AddRecord(TDataImageInfo{5, 3, static_cast<uint8_t>(Bits), Image.Px, Image.Py,
                                    static_cast<uint32_t>(DataPayload.size()), 0},
                     DataPayload);
    }
    Wzl.Commit();
    Data.Commit();
    TWZLImages WzlLib;
    WzlLib.SetFileName(WzlName);
    WzlLib.Initialize();
    TWMPackageImages DataLib;
    DataLib.SetFileName(DataName);
    DataLib.Initialize();
    for (std::size_t I = 0; I < Images.size(); ++I) {
      SCOPED_TRACE(Images[I].Bits);
      ExpectTexture(WzlLib.GetImageSurface(static_cast<int32_t>(I)), Images[I]);
      ExpectTexture(DataLib.GetImageSurface(static_cast<int32_t>(I)), Images[I]);
      int32_t W = 0, H = 0;
      EXPECT_EQ(WzlLib.Extract(static_cast<int32_t>(I), W, H), PaddedRows(Images[I], true, Padding));
    }
  }
}

TEST_F(THostileRecordsTest, AnOddWidthAlphaImageDecodesFromExactlyItsLayout) {
  // 3 x 2: colour plane bottom row first, alpha rows of 3 div 2 = 1 byte, top row first.
  std::string Plain;
  for (uint16_t C : {0x001F, 0x001F, 0x001F, 0xF800, 0xF800, 0xF800}) Plain += std::string{char(C & 0xFF), char(C >> 8)};
  Plain += "\x21\x43";
  const std::string Payload = CompressBytes(Plain);
  const std::string Name = Dir / "Odd.wzl";
  TWzlWriter Writer(Name);
  Writer.AddRecord(TWZLImageInfo{5, WzlAlphaVariant, 0, 3, 2, 0, 0, static_cast<uint32_t>(Payload.size())}, Payload);
  Writer.Commit();
  TWZLImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  const TTexture* Texture = Lib.GetImageSurface(0);
  ASSERT_NE(Texture, nullptr);
  EXPECT_EQ(Texture->Texel(0, 0), 0x10F80000u);
  EXPECT_EQ(Texture->Texel(2, 0), 0x30F80000u);
  EXPECT_EQ(Texture->Texel(1, 1), 0x400000F8u);
  EXPECT_EQ(Texture->Texel(2, 1), 0x000000F8u);  // its nibble lies beyond the layout: transparent
}

TEST_F(THostileRecordsTest, ClaimsNeitherTheTextureLimitNorThePayloadCanBackMakeNoTexture) {
  // Each claim would ask for far more than its payload holds; each fails
  // before anything is inflated or allocated for it.
  const std::string Bomb = ZeroStream(std::size_t{8} << 20);  // 8 MiB of zeros in a few KiB
  const std::string Noise(1500000, '\x5A');
  const std::string Name = Dir / "Claims.data";
  TDataWriter Writer(Name, 2);
  Writer.AddRecord(TDataImageInfo{20000, 20000, 32, 0, 0, static_cast<uint32_t>(Noise.size()), 1}, Noise);
  Writer.AddRecord(TDataImageInfo{65535, 65535, 32, 0, 0, static_cast<uint32_t>(Bomb.size()), 1}, Bomb);
  Writer.AddRecord(TDataImageInfo{4000, 4000, 8, 0, 0, static_cast<uint32_t>(Bomb.size()), 0}, Bomb);  // 16 MB of rows
  Writer.AddRecord(TDataImageInfo{2000, 1000, 32, 0, 0, static_cast<uint32_t>(Bomb.size()), 1}, Bomb);  // 8 MB: fits
  Writer.Commit();
  TWMPackageImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(Lib.GetImageSurface(I), nullptr) << I;
  const TTexture* Fits = Lib.GetImageSurface(3);
  ASSERT_NE(Fits, nullptr);
  EXPECT_EQ(Fits->Texel(1999, 999), 0u);

  TWzlWriter Wzl(Dir / "Claims.wzl");
  Wzl.AddRecord(TWZLImageInfo{7, 0, 0, 32767, 32767, 0, 0, static_cast<uint32_t>(Bomb.size())}, Bomb);
  Wzl.AddRecord(TWZLImageInfo{3, 0, 0, 4000, 4000, 0, 0, static_cast<uint32_t>(Bomb.size())}, Bomb);
  Wzl.Commit();
  TWZLImages WzlLib;
  WzlLib.SetFileName(Dir / "Claims.wzl");
  WzlLib.Initialize();
  EXPECT_EQ(WzlLib.GetImageSurface(0), nullptr);
  EXPECT_EQ(WzlLib.GetImageSurface(1), nullptr);
}

TEST(InflateBound, HoldsForTheDensestStreamAndIsNotLax) {
  // Zeros at level 9 are about as dense as deflate gets (258 bytes in 2 bits).
  const std::size_t Size = std::size_t{4} << 20;
  const std::string Stream = ZeroStream(Size);
  EXPECT_GE(MaxInflatedSize(static_cast<int64_t>(Stream.size())), static_cast<int64_t>(Size));
  EXPECT_LT(MaxInflatedSize(static_cast<int64_t>(Stream.size())), static_cast<int64_t>(Size + Size / 10));
  EXPECT_EQ(MaxInflatedSize(0), 0);
  const TPixelBytes Pixels =
      InflatePixels(Stream.data(), static_cast<int64_t>(Stream.size()), 1000, MaxInflatedSize(Stream.size()));
  EXPECT_EQ(Pixels.Size, static_cast<int64_t>(Size));  // grows past a small first guess
  EXPECT_THROW(InflatePixels(Stream.data(), static_cast<int64_t>(Stream.size()), 1000, Size - 1), EOrvoError);
}
