/*
 * Writes WZL files with TWzlWriter and DATA files with TDataWriter into a temporary folder, opens
 * them, and checks what GetCachedImage returns. Each image must decode to its source pixels and
 * offsets, and each broken record must give null. The test follows the texture cache through the
 * fixture's Tick and ResourceMemSize while textures are decoded, aged out by FreeOldTextures,
 * cleared and finalized. The last test checks that downloads of missing images are requested
 * through the manager's callback at most once per 10000 ms per part, handling the tick counter's
 * wrap.
 */
#include "imagelib/DataWriter.h"
#include "imagelib/PackageImages.h"
#include "imagelib/SourceImage.h"
#include "imagelib/WZLImages.h"
#include "imagelib/WzlWriter.h"
#include "tests/TestUtil.h"
#include "tests/imagelib/ImageTestUtil.h"

#include <filesystem>

namespace {

class TTextureCacheTest : public TImageLibTest {
protected:
  TTempDir Dir;
};

TSourceImage WithAlpha(TSourceImage Image) {
  Image.Alpha.resize(static_cast<std::size_t>(Image.Width) * Image.Height);
  // I × 5 % 16 keeps each alpha value within a 4-bit nibble and varies it from pixel to pixel.
  for (std::size_t I = 0; I < Image.Alpha.size(); ++I) Image.Alpha[I] = static_cast<char>(I * 5 % 16);
  return Image;
}

TWZLImageInfo Record(uint8_t Format, int16_t Width, int16_t Height, uint32_t Length, uint8_t Variant = 0) {
  // Value-initialisation zeroes every header field these arguments do not set, including the
  // offsets.
  TWZLImageInfo Info{};
  Info.Format = Format;
  Info.ColorVariant = Variant;
  Info.Width = Width;
  Info.Height = Height;
  Info.Length = Length;
  return Info;
}

}  // namespace

TEST_F(TTextureCacheTest, WzlImagesDecodeToTheirPixels) {
  struct Case {
    TSourceImage Image;
    TWzlStorage Storage;
  };
  std::vector<Case> Cases;
  for (int32_t Bits : {8, 16, 24, 32})
    for (TWzlStorage Storage : {TWzlStorage::wsCompressed, TWzlStorage::wsRaw})
      Cases.push_back({MakeImage(13, 7, Bits, static_cast<uint32_t>(Bits)), Storage});
  Cases.push_back({WithAlpha(MakeImage(10, 6, 16, 77)), TWzlStorage::wsAlpha16});
  Cases[0].Image.Pixels[5] = 0;  // one transparent 8-bit pixel
  const std::string Name = Dir / "All.wzl";
  TWzlWriter Writer(Name);
  for (const Case& C : Cases) Writer.AddImage(C.Image, C.Storage);
  // The alpha variant decodes as 16-bit colours whatever the format code says.
  const TSourceImage Alpha = WithAlpha(MakeImage(10, 6, 16, 78));
  const std::string AlphaPayload = CompressBytes(Alpha.Rows(true, 1) + Alpha.AlphaPlane());
  TWZLImageInfo AlphaInfo = Record(3, 10, 6, static_cast<uint32_t>(AlphaPayload.size()), WzlAlphaVariant);
  AlphaInfo.Px = Alpha.Px;
  AlphaInfo.Py = Alpha.Py;
  Writer.AddRecord(AlphaInfo, AlphaPayload);
  Cases.push_back({Alpha, TWzlStorage::wsAlpha16});
  Writer.Commit();

  TWZLImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  for (std::size_t I = 0; I < Cases.size(); ++I) {
    SCOPED_TRACE(I);
    int32_t Px = 0, Py = 0;
    // Besides the texture, GetCachedImage returns the image's offsets through Px and Py.
    const TTexture* Texture = Lib.GetCachedImage(static_cast<int32_t>(I), Px, Py);
    ExpectTexture(Texture, Cases[I].Image);
    EXPECT_EQ(Px, Cases[I].Image.Px);
    EXPECT_EQ(Py, Cases[I].Image.Py);
  }
}

TEST_F(TTextureCacheTest, DataImagesDecodeToTheirPixels) {
  struct Case {
    TSourceImage Image;
    TDataPayload Payload;
    bool KeepAlpha;
  };
  // KeepAlpha tells ExpectTexture whether the source alpha must survive. If it is false, alpha is
  // expected to be forced to opaque.
  const Case Cases[] = {
      {MakeImage(9, 5, 8, 1), TDataPayload::dpZlib, false},
      {MakeImage(9, 5, 16, 2), TDataPayload::dpZlib, false},
      {MakeImage(9, 5, 24, 3), TDataPayload::dpZlib, false},
      {MakeImage(9, 5, 32, 4), TDataPayload::dpZlib, true},        // straight copy keeps alpha
      {MakeImage(9, 5, 32, 5), TDataPayload::dpZlibOther, false},  // type 0 forces alpha 255
      {MakeImage(9, 5, 32, 6), TDataPayload::dpPng, true},
      {MakeImage(9, 5, 24, 7), TDataPayload::dpPng, false},
  };
  for (uint16_t Version : {0, 2}) {
    const std::string Name = Dir / ("All" + std::to_string(Version) + ".data");
    TDataWriter Writer(Name, Version);
    for (const Case& C : Cases) Writer.AddImage(C.Image, C.Payload);
    Writer.Commit();
    TWMPackageImages Lib;
    Lib.SetFileName(Name);
    Lib.Initialize();
    for (std::size_t I = 0; I < std::size(Cases); ++I) {
      SCOPED_TRACE(std::to_string(Version) + "/" + std::to_string(I));
      int32_t Px = 0, Py = 0;
      const TTexture* Texture = Lib.GetCachedImage(static_cast<int32_t>(I), Px, Py);
      ExpectTexture(Texture, Cases[I].Image, Cases[I].KeepAlpha);
      // Only the PNG payload marks its texture as PNG.
      EXPECT_EQ(Texture->IsPng(), Cases[I].Payload == TDataPayload::dpPng);
      EXPECT_EQ(Py, Cases[I].Image.Py);
    }
  }
}

TEST_F(TTextureCacheTest, BadRecordsAndPayloadsMakeNoTexture) {
  // 16 bytes of index 5 decode as a 4 x 4 8-bit image. Short holds only three rows.
  const std::string Good = CompressBytes(std::string(4 * 4, '\x05'));
  const std::string Short = CompressBytes(std::string(4 * 3, '\x05'));
  std::string Damaged = Good;
  Damaged[Damaged.size() / 2] ^= 0x33;
  const auto Size = [](const std::string& S) { return static_cast<uint32_t>(S.size()); };
  const std::string Name = Dir / "Bad.wzl";
  TWzlWriter Writer(Name);
  Writer.AddRecord(Record(3, 4, 4, Size(Good)), Good);                    // 0: a good image
  Writer.AddRecord(Record(3, 0, 4, Size(Good)), Good);                    // 1: width 0
  Writer.AddRecord(Record(3, -4, 4, Size(Good)), Good);                   // 2: negative width
  Writer.AddRecord(Record(3, 4, -4, 0), std::string(16, '\x05'));         // 3: negative height, raw
  Writer.AddRecord(Record(3, 4, 4, Size(Short)), Short);                  // 4: rows missing
  Writer.AddRecord(Record(3, 4, 4, 2), Short.substr(0, 2));               // 5: a claim beyond what 2 bytes can hold
  Writer.AddRecord(Record(3, 4, 4, Size(Damaged)), Damaged);              // 6: damaged stream
  Writer.AddRecord(Record(3, 4, 4, Size(Good) - 3), Good.substr(0, Good.size() - 3));  // 7: cut stream
  Writer.AddRecord(Record(4, 4, 4, Size(Good)), Good);                    // 8: unknown format code
  Writer.AddRecord(Record(5, 4, 4, Size(Good), WzlAlphaVariant), Good);   // 9: alpha plane missing
  Writer.AddRecord(Record(3, 4, 4, 0), std::string(15, '\x05'));         // 10: raw pixels cut (last record)
  Writer.Commit();
  TWZLImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  int32_t Px = 0, Py = 0;
  EXPECT_NE(Lib.GetCachedImage(0, Px, Py), nullptr);
  // Every broken record must give null, with no exception thrown. The truncated last record also
  // reports a data size of 0.
  for (int32_t I = 1; I <= 10; ++I) EXPECT_EQ(Lib.GetCachedImage(I, Px, Py), nullptr) << I;
  EXPECT_EQ(Lib.GetImgDataSize(10), 0);
}

TEST_F(TTextureCacheTest, CacheKeepsTexturesUntilClearedOrIdle) {
  const std::string Name = Dir / "Cache.wzl";
  TWzlWriter Writer(Name);
  for (uint32_t I = 0; I < 3; ++I) Writer.AddImage(MakeImage(8, 8, 16, I), TWzlStorage::wsCompressed);
  Writer.AddEntry(0);
  Writer.Commit();
  TWZLImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  // The baseline after Initialize, before any image is decoded.
  const uint64_t Opened = ResourceMemSize();
  Lib.ClearCache();  // nothing decoded yet: nothing happens
  EXPECT_FALSE(Lib.HasData());

  int32_t Px = 0, Py = 0;
  TTexture* First = Lib.GetCachedImage(0, Px, Py);
  ASSERT_NE(First, nullptr);
  EXPECT_TRUE(Lib.HasData());
  EXPECT_EQ(Lib.GetImageSurface(0), First);  // decoded once
  EXPECT_EQ(Lib.GetCachedImage(3, Px, Py), nullptr);  // no image: the slot stays filled without a texture
  // Each filled slot adds one TDXImage: image 0, and entry 3 without a texture.
  EXPECT_EQ(ResourceMemSize(), Opened + 2 * sizeof(TDXImage));

  Tick += 10000;
  ASSERT_NE(Lib.GetImageSurface(1), nullptr);
  Tick += 7000;  // image 0 unused for 17000 ms, image 1 for 7000 ms
  // Image 0, unused for 17000 ms, is released. Image 1, unused for 7000 ms, stays, so the count of
  // filled slots is still two.
  Lib.FreeOldTextures();
  EXPECT_EQ(ResourceMemSize(), Opened + 2 * sizeof(TDXImage));
  EXPECT_TRUE(Lib.HasData());
  ASSERT_NE(Lib.GetImageSurface(0), nullptr);  // decoded again
  Lib.ClearCache();
  EXPECT_FALSE(Lib.HasData());
  EXPECT_EQ(ResourceMemSize(), Opened + sizeof(TDXImage));  // the slot of image 3 holds no texture
  Lib.Finalize();
  // Finalize drops below the opening baseline by four pointer sizes.
  EXPECT_EQ(ResourceMemSize(), Opened - 4 * sizeof(void*));
}

TEST_F(TTextureCacheTest, MissingPartsAreRequestedAtMostEvery10000Ms) {
  const std::string Name = Dir / "Mini.wzl";
  TWzlWriter Writer(Name);
  // Every entry is −1, so each lookup finds the image missing and may ask for a download.
  for (int I = 0; I < 4; ++I) Writer.AddEntry(-1);
  Writer.Commit();
  auto Parts = std::make_shared<TImageFilePartInfoLite>();
  // FPartIndex gives each image's part. FPartRequestTick holds the tick of the last request for
  // each part, and has slots only for parts 0 and 1.
  Parts->FPartIndex = {0, 0, 1, 7};  // image 3 names a part beyond the tick table
  Parts->FPartRequestTick = {0, 0};
  ImageLibManager->FPartInfo[UpperCase(Name)] = Parts;
  std::vector<std::string> Requests;
  ImageLibManager->SetOnAddDownloadImage([&](const std::string& File, int32_t Index, bool Important) {
    Requests.push_back(std::to_string(Index) + (Important ? "!" : ""));
  });
  ImageLibManager->SetMiniOpend(true);

  TWZLImages Lib;
  Lib.SetFileName(Name);
  // The important flag is passed on with each request, which shows as "!".
  Lib.SetImportant(true);
  Lib.Initialize();
  int32_t Px = 0, Py = 0;
  struct Step {
    uint32_t Tick;
    int32_t Image;
    bool Requested;
  };
  const Step Steps[] = {
      {1000000, 0, true},          {1005000, 1, false},  // same part, 5000 ms later
      {1005000, 2, true},          {1010000, 0, false},  // exactly 10000 ms: not yet
      {1010001, 1, true},          {1010001, 3, false},  // part without a tick slot
      {0xFFFFF000u, 0, true},      {0x00001000u, 0, false},  // 8192 ms across the wrap
      {0x00002800u, 0, true},
  };
  for (const Step& S : Steps) {
    Tick = S.Tick;
    const std::size_t Before = Requests.size();
    EXPECT_EQ(Lib.GetCachedImage(S.Image, Px, Py), nullptr);
    EXPECT_EQ(Requests.size() - Before, S.Requested ? 1u : 0u) << S.Tick << " image " << S.Image;
  }
  EXPECT_EQ(Requests.front(), "0!");
  // The part's tick slot holds the time of its last request.
  EXPECT_EQ(Parts->FPartRequestTick[0], 0x00002800u);

  // With the micro-client switch off nothing is requested.
  ImageLibManager->SetMiniOpend(false);
  Tick += 50000;
  Lib.GetCachedImage(0, Px, Py);
  // The count stays at the five requests made while the switch was on.
  EXPECT_EQ(Requests.size(), 5u);
}
