// A part file and its description written out here from the format tables,
// not by the project's writers, merged into a library whose bytes are also
// written out from the tables.
#include "parts/PartFile.h"
#include "parts/WzlMerge.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::string Le32(int32_t Value) {
  std::string Bytes(4, '\0');
  for (int I = 0; I < 4; ++I) Bytes[I] = static_cast<char>((static_cast<uint32_t>(Value) >> (8 * I)) & 0xFF);
  return Bytes;
}

const std::string Magic("\xDD\xEE\xFF\xCC", 4);

}  // namespace

TEST(PartFormat, PartFileFromTheTablesMergesIntoTheLibraryTheTablesDescribe) {
  // Three images: 5 stored bytes, an empty image, 3 stored bytes; one part.
  const std::string Part = Magic + Le32(5) + "AAAAA" + Le32(0) + Le32(3) + "BBB" + "ignored tail";
  const std::vector<TPartImage> Images = ReadPartFile(Part, 0, 2);
  ASSERT_EQ(Images.size(), 3u);
  EXPECT_EQ(Images[0].Offset, 8);
  EXPECT_EQ(Images[0].Length, 5);
  EXPECT_EQ(Images[1].Length, 0);
  EXPECT_EQ(Images[2].Offset, 21);

  TTempDir T;
  // WZL description: magic EE BB CC FF, MD5 text, 3 images, 1 part ending at image 2.
  PutFile(T / "parts/Lib/Lib.MiniData",
          std::string("\xEE\xBB\xCC\xFF", 4) + std::string(32, 'F') + Le32(3) + Le32(1) + Le32(2));
  PutFile(T / "parts/Lib/Lib.wzl0", Part);
  TWzlMerge Merger(T / "parts/Lib/");
  ASSERT_TRUE(Merger.SaveToDir(T / "out/", nullptr));

  // The .wzl: title length and title, the image count at 44, zeros to 64; then the images.
  std::string Header(64, '\0');
  Header[0] = 26;
  Header.replace(1, 26, "OrvoGameEngineMiniResource");
  Header.replace(44, 4, Le32(3));
  EXPECT_EQ(GetFile(T / "out/Lib.wzl"), Header + "AAAAA" + "BBB");
  // The .wzx: the image count at 44 of a 48-byte header, then one entry per image.
  std::string Index(48, '\0');
  Index.replace(44, 4, Le32(3));
  EXPECT_EQ(GetFile(T / "out/Lib.wzx"), Index + Le32(64) + Le32(0) + Le32(69));

  // A part cut short inside an image's bytes, or without the magic, is refused.
  EXPECT_ANY_THROW(ReadPartFile(Magic + Le32(5) + "AAA", 0, 0));
  EXPECT_ANY_THROW(ReadPartFile(std::string("\xDD\xEE\xFF\x00", 4) + Le32(0), 0, 0));
}
