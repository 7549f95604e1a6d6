/*
 * Checks that TWILImages reads back libraries written by TWilWriter in both index layouts and at
 * 8, 16, 24 and 32 bits, and how it copes with .wis files, missing, short and damaged files and a
 * repeated open. Each test writes its files into the fixture's temporary folder, then calls
 * SetFileName and Initialize before it queries sizes, offsets and decoded textures. Index entries
 * hold the offsets of records in the .wil, so the tests that damage files patch both files
 * together.
 */
#include "imagelib/WILImages.h"
#include "imagelib/WilWriter.h"
#include "support/EOrvoError.h"
#include "tests/TestUtil.h"
#include "tests/imagelib/ImageTestUtil.h"

#include <filesystem>

namespace {

class TWilLibraryTest : public TImageLibTest {
protected:
  // Holds every file the tests write; each test names its own files inside it.
  TTempDir Dir;
};

}  // namespace

// Entry 1 is written as offset 0 between two real images, so every pass also checks an empty slot
// in the middle.
TEST_F(TWilLibraryTest, BothLayoutsOfEveryDepthDecode) {
  for (bool Old : {false, true})
    for (int32_t Bits : {8, 16, 24, 32}) {
      SCOPED_TRACE(std::to_string(Bits) + (Old ? " old" : " current"));
      // Depth and layout are part of the name, so the eight passes never reuse a file.
      const std::string Name = Dir / ("L" + std::to_string(Bits) + (Old ? "old" : "") + ".wil");
      const TSourceImage A = MakeImage(5, 3, Bits, 1), B = MakeImage(6, 4, Bits, 2);
      TWilWriter Writer(Name, Bits, Old);
      Writer.AddImage(A);
      Writer.AddEntry(0);
      Writer.AddImage(B);
      Writer.Commit();
      // Index size is the header (48 bytes old, 52 current) plus 4 bytes per entry, e.g. current:
      // 52 + 3 * 4 = 64.
      EXPECT_EQ(std::filesystem::file_size(ChangeFileExt(Name, ".wix")), (Old ? 48u : 52u) + 3 * 4);

      TWILImages Lib;
      Lib.SetFileName(Name);
      Lib.Initialize();
      ASSERT_EQ(Lib.ImageCount(), 3);
      EXPECT_EQ(Lib.BitCount(), Bits);
      EXPECT_EQ(Lib.Version(), Old ? 1 : 0);
      // Records of 8 or 12 bytes, pixel rows padded to 4 bytes.
      EXPECT_EQ(Lib.GetIndex(2) - Lib.GetIndex(0), (Old ? 8 : 12) + TWILImages::PixelBlockSize(5, 3, Bits));
      int32_t Px = 0, Py = 0, W = 0, H = 0;
      ExpectTexture(Lib.GetCachedImage(0, Px, Py), A);
      EXPECT_EQ(Px, A.Px);
      ExpectTexture(Lib.GetCachedImage(2, Px, Py), B);
      // The offset-0 entry decodes to no texture rather than failing.
      EXPECT_EQ(Lib.GetCachedImage(1, Px, Py), nullptr);
      EXPECT_TRUE(Lib.GetImgSize(2, W, H, Px, Py));
      EXPECT_EQ(W, 6);
      EXPECT_EQ(Py, B.Py);
      // A WIL library is expected to report data size 0 even for a present image.
      EXPECT_EQ(Lib.GetImgDataSize(0), 0);
    }
  // 5 pixels at 1 byte round up to 8 bytes per row, and 3 rows give 24.
  EXPECT_EQ(TWILImages::PixelBlockSize(5, 3, 8), 24);
}

// A 100-byte .wis of zeros yields a count of 300000 but no index: no texture at either end of that
// range, and GetIndex throws.
TEST_F(TWilLibraryTest, WisFilesHaveCountButNoIndex) {
  const std::string Name = Dir / "Objects.wis";
  PutFile(Name, std::string(100, '\0'));
  TWILImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  EXPECT_EQ(Lib.ImageCount(), 300000);
  EXPECT_FALSE(Lib.Empty());
  int32_t Px, Py;
  EXPECT_EQ(Lib.GetCachedImage(0, Px, Py), nullptr);
  EXPECT_EQ(Lib.GetCachedImage(299999, Px, Py), nullptr);
  EXPECT_THROW(Lib.GetIndex(0), EOrvoError);
}

TEST_F(TWilLibraryTest, MissingShortAndRepeatedOpens) {
  TWILImages Missing;
  Missing.SetFileName(Dir / "Missing.wil");
  try {
    Missing.Initialize();
    ADD_FAILURE() << "no error";
  } catch (const EOrvoError& E) {
    // The message is the fixed prefix followed by the full path.
    EXPECT_EQ(std::string(E.what()), "File not found:" + Dir / "Missing.wil");
  }

  PutFile(Dir / "Short.wil", std::string(55, '\0'));
  TWILImages Short;
  Short.SetFileName(Dir / "Short.wil");
  EXPECT_THROW(Short.Initialize(), EOrvoError);
  // A failed Initialize on a 55-byte file leaves the count at -1, the uninitialised value.
  EXPECT_EQ(Short.ImageCount(), -1);

  const std::string Name = Dir / "New.wil";
  TWILImages::CreateNewFile(Name, 16);
  TWILImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  EXPECT_EQ(Lib.ImageCount(), 0);
  EXPECT_EQ(Lib.BitCount(), 16);
  Lib.Initialize();
  // The second Initialize does not reload; it adds exactly one trace naming the file.
  EXPECT_EQ(Traces, (std::vector<std::string>{"WIL 图库资源文件重复初始化:" + Name}));
}

TEST_F(TWilLibraryTest, DamagedRecordsStayInsideTheFile) {
  const std::string Name = Dir / "Bad.wil";
  {
    TWilWriter Writer(Name, 8, false);
    Writer.AddImage(MakeImage(4, 4, 8, 1));
    Writer.AddImage(MakeImage(4, 4, 8, 2));
    Writer.Commit();
  }
  std::string Wil = GetFile(Name);
  std::string Wix = GetFile(ChangeFileExt(Name, ".wix"));
  // Reads the second entry, just past the 52-byte current-layout header, to find where record 2
  // starts in the .wil.
  const uint32_t Second = Le32(Wix, 52 + 4);
  Wil[Second] = 0;  // width 0 (low byte; the high byte is 0 already)
  PutLe32(Wix, 52, static_cast<uint32_t>(Wil.size()) - 11);  // record beyond the end
  PutLe32(Wil, 44, 0x7FFFFFFFu);                             // count far beyond the index
  PutFile(Name, Wil);
  PutFile(ChangeFileExt(Name, ".wix"), Wix);
  TWILImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  int32_t Px = 0, Py = 0, W = 7, H = 7;
  EXPECT_EQ(Lib.GetCachedImage(0, Px, Py), nullptr);
  EXPECT_EQ(Lib.GetCachedImage(1, Px, Py), nullptr);
  // The size query still succeeds and reports the zeroed width.
  EXPECT_TRUE(Lib.GetImgSize(0, W, H));
  EXPECT_EQ(W, 0);
  // Entries past those stored read as 0 instead of reading beyond the index.
  EXPECT_EQ(Lib.GetIndex(0x7FFFFFFE), 0);

  // Pixels cut short by the end of the file.
  PutLe32(Wil, 44, 2);
  // Width goes back to 4, so the pixels need 4 rows of 4 bytes, i.e. 16; cutting after the 12-byte
  // record and 15 pixel bytes leaves them one byte short.
  Wil[Second] = 4;
  PutFile(Name, Wil.substr(0, Second + 12 + 15));
  TWILImages Cut;
  Cut.SetFileName(Name);
  Cut.Initialize();
  EXPECT_EQ(Cut.GetCachedImage(1, Px, Py), nullptr);
}
