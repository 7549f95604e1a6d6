/*
 * Checks the .MiniData description format by building descriptions with Described, writing them
 * with MiniDataBytes and reading them back from a TMemoryStream with ReadMiniData. The expected
 * layout is a magic at 0, the MD5 text at 4, the image count at 36 and the part count at 40. For
 * wDATA an 80-byte data header follows from 44. Last come the part ends as 4-byte values after the
 * 44- or 124-byte header. Damaged bytes must raise EOrvoError, while PeekMiniDataFormat answers
 * wNone instead of raising.
 */
#include "parts/MiniDataFormat.h"
#include "support/EOrvoError.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const std::string SomeMD5 = "0123456789ABCDEF0123456789ABCDEF";

// DataHeader is filled with 1, 2, 3… only for wDATA, so the round trip can see those bytes land at
// offset 44.
TMiniDataDescription Described(TWZLDATAFormat Format, int32_t ImageCount, std::vector<int32_t> Ends) {
  TMiniDataDescription D;
  D.Format = Format;
  D.MD5 = SomeMD5;
  D.ImageCount = ImageCount;
  D.PartEnds = std::move(Ends);
  if (Format == wDATA)
    for (std::size_t I = 0; I < D.DataHeader.size(); ++I) D.DataHeader[I] = static_cast<uint8_t>(I + 1);
  return D;
}

TMiniDataDescription ReadBack(std::string Bytes) {
  TMemoryStream Stream(std::move(Bytes));
  return ReadMiniData(Stream);
}

// Writes the value's host-order bytes over four bytes at Offset, the same way the expected fields
// below are spelled out.
void PutInt32(std::string& Bytes, std::size_t Offset, int32_t Value) { std::memcpy(Bytes.data() + Offset, &Value, 4); }

}  // namespace

TEST(MiniDataFormat, WritesTheLayoutAndReadsItBack) {
  for (TWZLDATAFormat Format : {wWZL, wDATA}) {
    const TMiniDataDescription D = Described(Format, 6, {2, 4, 5});
    const std::string Bytes = MiniDataBytes(D);
    // With three part ends the whole description is 44 + 12 = 56 bytes for wWZL and 124 + 12 = 136
    // for wDATA.
    const std::size_t Header = Format == wWZL ? 44 : 124;
    ASSERT_EQ(Bytes.size(), Header + 4 * 3);
    EXPECT_EQ(Bytes.substr(0, 4), Format == wWZL ? std::string("\xEE\xBB\xCC\xFF") : std::string("\xDD\xCC\xBB\xFF"));
    EXPECT_EQ(Bytes.substr(4, 32), SomeMD5);
    EXPECT_EQ(Bytes.substr(36, 8), std::string("\x06\0\0\0\x03\0\0\0", 8));
    EXPECT_EQ(Bytes.substr(Header), std::string("\x02\0\0\0\x04\0\0\0\x05\0\0\0", 12));
    if (Format == wDATA) {
      EXPECT_EQ(Bytes.substr(44, 2), "\x01\x02");
    }

    // The appended text shows ReadMiniData stops after the part-count ends instead of requiring
    // the stream to end.
    const TMiniDataDescription Back = ReadBack(Bytes + "trailing bytes are ignored");
    EXPECT_EQ(Back.Format, Format);
    EXPECT_EQ(Back.MD5, SomeMD5);
    EXPECT_EQ(Back.ImageCount, 6);
    EXPECT_EQ(Back.PartEnds, (std::vector<int32_t>{2, 4, 5}));
    EXPECT_EQ(Back.DataHeader, D.DataHeader);
  }
  // Zero images with zero parts reads back with an empty end list, while six images with zero
  // parts is refused below.
  EXPECT_EQ(ReadBack(MiniDataBytes(Described(wWZL, 0, {}))).PartEnds.size(), 0u);
  EXPECT_THROW(MiniDataBytes(Described(wNone, 1, {0})), EOrvoError);
}

TEST(MiniDataFormat, RejectsDamagedDescriptions) {
  const std::string Good = MiniDataBytes(Described(wDATA, 6, {2, 4, 5}));
  // Offset2 == 0 means no second write; offset 0 is the magic, which no case needs to write twice.
  auto With = [&](std::size_t Offset, int32_t Value, std::size_t Offset2 = 0, int32_t Value2 = 0) {
    std::string Bytes = Good;
    PutInt32(Bytes, Offset, Value);
    if (Offset2 != 0) PutInt32(Bytes, Offset2, Value2);
    return Bytes;
  };
  // In Good the image count is at 36, the part count at 40 and the three ends at 124, 128 and 132.
  // For example, writing 1 at 128 turns the ends {2,4,5} into {2,1,5}. The over-limit case also
  // moves the last end to MaxMiniDataImageCount, so only the limit is broken.
  const struct {
    const char* Case;
    std::string Bytes;
  } Cases[] = {
      {"unknown magic", With(0, 0x12345678)},
      {"empty", ""},
      {"header cut short", Good.substr(0, 100)},
      {"part list cut short", Good.substr(0, Good.size() - 1)},
      {"huge part count", With(40, 0x7FFFFFFF)},
      {"negative part count", With(40, -1)},
      {"negative image count", With(36, -5)},
      {"image count beyond the limit", With(36, MaxMiniDataImageCount + 1, 132, MaxMiniDataImageCount)},
      {"images without parts", With(40, 0)},
      {"ends decrease", With(128, 1)},
      {"end repeats", With(128, 2)},
      {"negative first end", With(124, -1)},
      {"last end short of N-1", With(132, 4)},
      {"end at N", With(132, 6)},
      {"end far beyond N", With(132, 0x7FFFFFFF)},
  };
  for (const auto& C : Cases) {
    TMemoryStream Stream(C.Bytes);
    EXPECT_THROW(ReadMiniData(Stream), EOrvoError) << C.Case;
  }
  std::string WzlBytes = MiniDataBytes(Described(wWZL, 1, {0}));
  // The WZL description is 48 bytes; 43 leaves it one byte short of its 44-byte header.
  TMemoryStream Short(WzlBytes.substr(0, 43));
  EXPECT_THROW(ReadMiniData(Short), EOrvoError);
}

TEST(MiniDataFormat, PeekTellsTheKindWithoutRaising) {
  TMemoryStream Wzl(MiniDataBytes(Described(wWZL, 1, {0})));
  TMemoryStream Data(MiniDataBytes(Described(wDATA, 1, {0})));
  // Three bytes cannot hold a whole magic, so the peek reports wNone rather than raising.
  TMemoryStream Short(std::string("\xEE\xBB\xCC", 3));
  TMemoryStream Other(std::string("\xDD\xEE\xFF\xCC", 4));
  EXPECT_EQ(PeekMiniDataFormat(Wzl), wWZL);
  EXPECT_EQ(PeekMiniDataFormat(Data), wDATA);
  EXPECT_EQ(PeekMiniDataFormat(Short), wNone);
  EXPECT_EQ(PeekMiniDataFormat(Other), wNone);
}

// LibraryName drops the folder and only the last extension. LibraryNameOfFolder takes the last
// folder only when the path ends in a separator, either backslash or slash, and otherwise gives an
// empty name.
TEST(MiniDataFormat, LayoutNamesKeepTheWholeLibraryName) {
  EXPECT_EQ(LibraryName("Data\\Items.wzl"), "Items");
  EXPECT_EQ(LibraryName("C:\\client\\Data\\Items.old.wzl"), "Items.old");
  EXPECT_EQ(LibraryNameOfFolder("out\\Data\\Items.old\\"), "Items.old");
  EXPECT_EQ(LibraryNameOfFolder("out/Data/Items/"), "Items");
  EXPECT_EQ(LibraryNameOfFolder("out\\Data\\Items"), "");
  EXPECT_EQ(LibraryNameOfFolder(""), "");

  const std::string Folder = LibraryFolderPath("out\\Data\\", "Items.old");
  EXPECT_EQ(Folder, "out\\Data\\Items.old\\");
  EXPECT_EQ(PartFilePath(Folder, "Items.old", wWZL, 10), "out\\Data\\Items.old\\Items.old.wzl10");
  EXPECT_EQ(PartFilePath(Folder, "Items.old", wDATA, 0), "out\\Data\\Items.old\\Items.old.data0");
  EXPECT_EQ(MiniDataFilePath(Folder, "Items.old"), "out\\Data\\Items.old\\Items.old.MiniData");
}
