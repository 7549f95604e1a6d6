/*
 * Tests TWzlMerge and MergePart. Each case writes a WZL library, or a DATA library of header
 * version 0, 1 or 2, under src/, cuts it into part folders with TWzlSpliter, and merges chosen
 * parts or all of them into merged/. Results are checked through stored records, the index and the
 * header. A merge must restore the original records whatever the order of parts and leave unmerged
 * images at -1. On a damaged part or description it must throw and leave what was already merged
 * unchanged. TMergeTest owns the temporary folder and the fixed part and merge paths that its
 * helpers share.
 */
#include "parts/MergePart.h"
#include "parts/WzlMerge.h"
#include "parts/WzlSpliter.h"
#include "support/EOrvoError.h"
#include "tests/parts/PartsTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A WZL library, or a DATA library of header version 0, 1 or 2.
enum class TKind { kWzl, kData0, kData1, kData2 };

const TKind AllKinds[] = {TKind::kWzl, TKind::kData0, TKind::kData1, TKind::kData2};

// Used only to label SCOPED_TRACE output.
std::string KindName(TKind Kind) {
  switch (Kind) {
    case TKind::kWzl: return "wzl";
    case TKind::kData0: return "data v0";
    case TKind::kData1: return "data v1";
    default: return "data v2";
  }
}

TPackDataHeader HeaderOf(const std::string& FileName) {
  TFileStream File(FileName, TFileMode::fmOpenRead);
  return TWMPackageImages::ReadFileHeader(File);
}

// The header's bytes with IndexOffSet left out.
std::string FieldsButIndexOffSet(TPackDataHeader Header) {
  // Zeroed on the copy so two headers compare equal when only the index position differs, as it
  // does after a merge.
  Header.IndexOffSet = 0;
  return std::string(reinterpret_cast<const char*>(&Header), sizeof Header);
}

class TMergeTest : public TImageLibTest {
protected:
  // Writes the library Name of a kind under src/ and cuts it into PartRoot.
  std::string Cut(TKind Kind, const TSizes& Sizes, const std::string& Name = "Items") {
    const std::string Library = Dir / ("src/" + Name + (Kind == TKind::kWzl ? ".wzl" : ".data"));
    fs::create_directories(Dir / "src");
    if (Kind == TKind::kWzl)
      WriteWzlLibrary(Library, Sizes);
    else
      WriteDataLibrary(Library, static_cast<uint16_t>(static_cast<int>(Kind) - 1), Sizes);
    auto Lib = OpenLibrary(Library);
    // A fresh cut is expected to answer 0; cutting the same library again answers 1.
    EXPECT_EQ(TWzlSpliter(*Lib).SaveToDir(PartRoot), 0);
    return Library;
  }

  // Keeps the trailing separator that TWzlMerge requires; without it SaveToDir returns false.
  std::string PartDir(const std::string& Name = "Items") const { return PartRoot + Name + "/"; }
  std::string MergedFile(TKind Kind, const std::string& Name = "Items") const {
    // A DATA merge writes Items.Data with a capital D.
    return Merged + Name + (Kind == TKind::kWzl ? ".wzl" : ".Data");
  }

  // Merges the listed parts (null: all) of a part folder into Merged.
  bool Merge(const std::vector<int>* Parts, const std::string& Name = "Items") {
    TWzlMerge Merger(PartDir(Name));
    // A null Parts merges every part; otherwise only the listed part numbers are merged.
    return Merger.SaveToDir(Merged, Parts);
  }

  // Every file under Merged with its bytes.
  std::map<std::string, std::string> MergedFiles() const {
    std::map<std::string, std::string> Files;
    // A missing merge folder gives an empty map, so tests can assert that nothing was created.
    if (fs::exists(Merged))
      for (const auto& Entry : fs::directory_iterator(Merged)) Files[Entry.path().filename().string()] = GetFile(Entry.path());
    return Files;
  }

  TTempDir Dir;
  // Both paths end with a separator, since PartDir and MergedFile append names directly.
  const std::string PartRoot = Dir / "parts/Data/";
  const std::string Merged = Dir / "merged/";
};

}  // namespace

TEST_F(TMergeTest, MergingAllPartsRestoresEveryStoredRecord) {
  // Mixes large, empty (0), missing (-1) and boundary sizes, so parts close at different images.
  const TSizes Sizes = {70000, 0, 20000, 50000, 100, -1, 65536, 30, 300, 40000};
  for (TKind Kind : AllKinds) {
    SCOPED_TRACE(KindName(Kind));
    // Each kind reuses Merged, so it is cleared first.
    fs::remove_all(Merged);
    const std::string Library = Cut(Kind, Sizes);
    ASSERT_TRUE(Merge(nullptr));

    const std::string Result = MergedFile(Kind);
    EXPECT_EQ(StoredRecordsOf(Result), StoredRecordsOf(Library));
    const std::vector<int32_t> Index = IndexOf(Result);
    EXPECT_EQ(Index[1], 0);
    EXPECT_EQ(Index[5], 0);  // a missing image comes back as an empty one
    if (Kind == TKind::kWzl) {
      const std::string Header = GetFile(Result).substr(0, 64);
      // The header begins with the title, and image count 10 sits at offset 44.
      EXPECT_EQ(Header.substr(0, 27), "\x1AOrvoGameEngineMiniResource");
      EXPECT_EQ(Header.substr(44, 4), std::string("\x0A\0\0\0", 4));
      // A 48-byte header plus a 4-byte offset per image.
      EXPECT_EQ(GetFile(Merged + "Items.wzx").size(), 48u + 4 * Sizes.size());
    } else {
      // A DATA merge keeps the source header apart from IndexOffSet and leaves no separate index
      // file.
      EXPECT_EQ(FieldsButIndexOffSet(HeaderOf(Result)), FieldsButIndexOffSet(HeaderOf(Library)));
      EXPECT_EQ(MergedFiles().size(), 1u);
      EXPECT_TRUE(MergedFiles().count("Items.Data"));
    }

    // A second merge finds every part present and changes nothing.
    const auto Before = MergedFiles();
    ASSERT_TRUE(Merge(nullptr));
    EXPECT_EQ(MergedFiles(), Before);
  }
}

TEST_F(TMergeTest, PartThreeAloneThenPartZero) {
  for (TKind Kind : {TKind::kWzl, TKind::kData2}) {
    SCOPED_TRACE(KindName(Kind));
    fs::remove_all(Merged);
    const std::string Library = Cut(Kind, TSizes(12, 30000));  // parts end at 2, 5, 8, 11
    const std::vector<std::string> Original = StoredRecordsOf(Library);
    const std::string Result = MergedFile(Kind);

    const std::vector<int> Three = {3};
    ASSERT_TRUE(Merge(&Three));
    // The first merged record lands right after the header: 64 bytes for WZL, 80 for DATA.
    const int32_t First = Kind == TKind::kWzl ? 64 : 80;
    std::vector<int32_t> Expected(12, -1);
    // Part 3 alone fills images 9 to 11 at 30000-byte steps from the first free byte; all other
    // entries stay -1.
    for (int I = 0; I < 3; ++I) Expected[9 + I] = First + I * 30000;
    EXPECT_EQ(IndexOf(Result), Expected);
    const int64_t SizeAfterThree = fs::file_size(Result);
    // DATA adds 48 bytes behind the images: its index of 12 entries of 4 bytes, at IndexOffSet.
    EXPECT_EQ(SizeAfterThree, First + 90000 + (Kind == TKind::kWzl ? 0 : 48));
    if (Kind != TKind::kWzl) {
      EXPECT_EQ(HeaderOf(Result).IndexOffSet, 80 + 90000);
    }

    const std::vector<int> Zero = {0};
    ASSERT_TRUE(Merge(&Zero));
    // Part 0 is appended at the old end of the file, behind part 3 and, for DATA, behind the
    // index.
    for (int I = 0; I < 3; ++I) Expected[I] = static_cast<int32_t>(SizeAfterThree + I * 30000);
    EXPECT_EQ(IndexOf(Result), Expected);  // behind part 3 (and behind the index, which stays)
    const std::vector<std::string> Records = StoredRecordsOf(Result);
    // Only the merged images are compared; images 3 to 8 are still absent.
    for (int I : {0, 1, 2, 9, 10, 11}) EXPECT_EQ(Records[I], Original[I]) << I;
  }
}

TEST_F(TMergeTest, ADamagedPartChangesNothingAndTheMergeCanBeRepeated) {
  // Each damage hits part 1 after part 0 has merged cleanly, and the error text must match
  // exactly.
  const struct {
    const char* Case;
    std::string (*Damage)(const std::string& Part);
    const char* Message;
  } Cases[] = {
      {"wrong magic", [](const std::string& P) { return "XXXX" + P.substr(4); }, "校验失败 Part !"},
      {"too short for a magic", [](const std::string&) { return std::string("\xDD\xEE"); }, "校验失败 Part !"},
      {"ends inside an image", [](const std::string& P) { return P.substr(0, P.size() - 1); }, "Stream read error"},
      {"ends before a Length", [](const std::string& P) { return P.substr(0, 4 + 4 + 30000); },
       " 图片 4 无真实长度字段 总共流长度:30008"},
      {"negative Length", [](const std::string& P) { return P.substr(0, 4) + "\xF0\xFF\xFF\xFF" + P.substr(8); },
       "Stream read error"},
  };
  for (TKind Kind : {TKind::kWzl, TKind::kData0}) {
    fs::remove_all(Dir / "parts");
    Cut(Kind, TSizes(6, 30000));  // parts end at 2, 5
    const std::string Part1 = PartDir() + (Kind == TKind::kWzl ? "Items.wzl1" : "Items.data1");
    const std::string Good = GetFile(Part1);
    for (const auto& C : Cases) {
      SCOPED_TRACE(KindName(Kind) + ": " + C.Case);
      fs::remove_all(Merged);
      const std::vector<int> Zero = {0};
      ASSERT_TRUE(Merge(&Zero));
      const auto AfterZero = MergedFiles();

      PutFile(Part1, C.Damage(Good));
      try {
        // Returning without a throw counts as failure. The throw must leave the merged files byte
        // for byte as they were after part 0.
        Merge(nullptr);
        ADD_FAILURE() << "the damaged part was merged";
      } catch (const EOrvoError& E) {
        EXPECT_EQ(std::string(E.what()), C.Message);
      }
      EXPECT_EQ(MergedFiles(), AfterZero);

      PutFile(Part1, Good);
      // Restoring the good part lets the same merge succeed, so the failed attempt left nothing
      // that blocks a retry.
      ASSERT_TRUE(Merge(nullptr));
      std::vector<int32_t> Index = IndexOf(MergedFile(Kind));
      // All sizes are 30000, so every entry must be positive: no image is empty or absent.
      for (int32_t Entry : Index) EXPECT_GT(Entry, 0);
    }
    // Into an empty folder a part of the wrong kind creates nothing.
    fs::remove_all(Merged);
    fs::create_directories(Merged);
    PutFile(Part1, "XXXX" + Good.substr(4));
    const std::vector<int> One = {1};
    EXPECT_THROW(Merge(&One), EOrvoError);
    // The refused part creates no library and no index.
    EXPECT_TRUE(MergedFiles().empty());
    PutFile(Part1, Good);
  }
}

TEST_F(TMergeTest, AFailedMergeIntoANewIndexLeavesItsImagesAbsent) {
  Cut(TKind::kWzl, TSizes(6, 30000));
  // A library without its index, so large that the part cannot be appended.
  fs::create_directories(Merged);
  std::string Header(64, '\0');
  const int32_t N = 6;
  // Image count 6 at offset 44 of a bare 64-byte WZL header, with no .wzx beside it.
  std::memcpy(Header.data() + 44, &N, 4);
  PutFile(Merged + "Items.wzl", Header);
  // Grows the file to just under INT32_MAX, so appending part 1's 90000 bytes would pass the
  // 32-bit offset range.
  fs::resize_file(Merged + "Items.wzl", INT32_MAX - 1000);
  const std::vector<int> One = {1};
  EXPECT_THROW(Merge(&One), EOrvoError);
  // The library is left at the size it had.
  EXPECT_EQ(fs::file_size(Merged + "Items.wzl"), INT32_MAX - 1000u);
  // The index the merge created holds -1 for all 6 images behind its 48-byte header, including the
  // three that part 1 would have filled.
  EXPECT_EQ(GetFile(Merged + "Items.wzx").substr(48), std::string(4 * N, '\xFF'));
}

TEST_F(TMergeTest, ADataLibraryWhoseIndexWasCutIsStartedAgain) {
  const std::string Library = Cut(TKind::kData2, TSizes(6, 30000));
  const std::vector<int> Zero = {0}, One = {1};
  ASSERT_TRUE(Merge(&Zero));
  const std::string Result = MergedFile(TKind::kData2);
  // Dropping the last 10 bytes cuts into the index that was written behind part 0's images.
  fs::resize_file(Result, fs::file_size(Result) - 10);  // the index is appended behind part 0
  ASSERT_TRUE(Merge(&One));
  // The library was started again: part 1 sits right after the 80-byte header, part 0's images are
  // back at -1, and the index follows at 80 + 90000.
  EXPECT_EQ(IndexOf(Result), (std::vector<int32_t>{-1, -1, -1, 80, 30080, 60080}));
  EXPECT_EQ(HeaderOf(Result).IndexOffSet, 80 + 90000);
  EXPECT_EQ(StoredRecordsOf(Result)[4], StoredRecordsOf(Library)[4]);
}

TEST_F(TMergeTest, FoldersAndDescriptionsThatCannotBeMerged) {
  try {
    // The constructor itself throws for a missing folder.
    TWzlMerge Missing(Dir / "nowhere/");
    ADD_FAILURE();
  } catch (const EOrvoError& E) {
    EXPECT_STREQ(E.what(), "文件夹不存在无法合并");
  }
  Cut(TKind::kWzl, TSizes(4, 30000));
  EXPECT_FALSE(TWzlMerge(Dir / "parts/Data/Items").SaveToDir(Merged, nullptr));  // no trailing separator
  const std::string Description = GetFile(PartDir() + "Items.MiniData");
  // Wrong leading bytes make SaveToDir return false rather than throw, as a missing description
  // does next.
  PutFile(PartDir() + "Items.MiniData", "\x01\x02\x03\x04" + Description.substr(4));
  EXPECT_FALSE(Merge(nullptr));
  fs::remove(PartDir() + "Items.MiniData");
  EXPECT_FALSE(Merge(nullptr));
  // Neither refusal creates the merge folder.
  EXPECT_FALSE(fs::exists(Merged));

  // One description cut two bytes short, and one whose bytes from offset 44 are replaced by eight
  // new ones and the rest dropped; both throw instead of returning false.
  for (const std::string& Damaged : {Description.substr(0, Description.size() - 2),
                                     Description.substr(0, 44) + std::string("\x05\0\0\0\x09\0\0\0", 8)}) {
    PutFile(PartDir() + "Items.MiniData", Damaged);
    EXPECT_THROW(Merge(nullptr), EOrvoError);
    EXPECT_FALSE(fs::exists(Merged));
  }
}

TEST_F(TMergeTest, ALibraryNameWithADotKeepsItsWholeName) {
  const std::string Library = Cut(TKind::kWzl, TSizes(4, 30000), "Items.old");
  EXPECT_TRUE(fs::exists(PartDir("Items.old") + "Items.old.wzl1"));
  EXPECT_TRUE(fs::exists(PartDir("Items.old") + "Items.old.MiniData"));
  auto Lib = OpenLibrary(Library);
  EXPECT_EQ(TWzlSpliter(*Lib).SaveToDir(PartRoot), 1);  // the up-to-date test finds the same description

  ASSERT_TRUE(Merge(nullptr, "Items.old"));
  // The merged library keeps the whole dotted name, with both .wzl and .wzx.
  EXPECT_EQ(StoredRecordsOf(Merged + "Items.old.wzl"), StoredRecordsOf(Library));
  EXPECT_TRUE(fs::exists(Merged + "Items.old.wzx"));
}

TEST(MergePart, RefusesARangeOutsideTheLibrary) {
  TTempDir Dir;
  TMemoryStream Header;
  const std::string Part("\xDD\xEE\xFF\xCC\0\0\0\0", 8);
  // A zero count, a start past the end, a negative start, an end equal to the count and a count
  // above MaxMiniDataImageCount are each refused.
  for (auto [Start, End, Count] : {std::tuple{0, 0, 0}, {1, 0, 5}, {-1, 0, 5}, {0, 5, 5}, {0, 0, MaxMiniDataImageCount + 1}})
    EXPECT_THROW(MergePart(Dir / "x.wzl", Start, End, Count, wWZL, Part, Header), EOrvoError);
  // wNone is refused too, and none of these refusals creates the file.
  EXPECT_THROW(MergePart(Dir / "x.wzl", 0, 0, 1, wNone, Part, Header), EOrvoError);
  EXPECT_FALSE(fs::exists(Dir / "x.wzl"));
  // A part of only its magic and a zero Length merges image 0 as an empty image, giving index
  // entry 0.
  EXPECT_TRUE(MergePart(Dir / "x.wzl", 0, 0, 1, wWZL, Part, Header));
  EXPECT_EQ(IndexOf(Dir / "x.wzl"), std::vector<int32_t>{0});
}
