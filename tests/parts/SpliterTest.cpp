/*
 * Checks TWzlSpliter, which cuts a WZL or .data library into numbered part files and a .MiniData
 * description under Out/<library name>/. The fixture writes libraries with the PartsTestUtil
 * writers and splits them with hooks that count ProcessMessages calls and collect shown errors.
 * Each part is compared with ExpectedPart, rebuilt from the library's own stored records. The
 * tests cover where parts close and skipping a library whose description holds its current MD5.
 * They also cover failures that leave the earlier description in place and stops delivered through
 * CheckStop.
 */
#include "parts/WzlSpliter.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "tests/parts/PartsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Host-order bytes of the value, used to spell out the description's image count, part count and
// ends.
std::string Int32Bytes(int32_t Value) { return std::string(reinterpret_cast<const char*>(&Value), 4); }

class TSpliterTest : public TImageLibTest {
protected:
  // Splits the library file under Out and returns SaveToDir's result.
  TSplitResult Split(const std::string& LibraryFile, std::vector<int32_t>* Ends = nullptr) {
    auto Lib = OpenLibrary(LibraryFile);
    TSpliterHooks Hooks;
    // Pumps counts ProcessMessages calls; the worked cases expect exactly one per part written.
    Hooks.ProcessMessages = [this] { ++Pumps; };
    Hooks.ShowErrorMessage = [this](const std::string& Text) { Messages.push_back(Text); };
    TWzlSpliter Spliter(*Lib, Hooks);
    const TSplitResult Result = Spliter.SaveToDir(Out);
    // PartIndex is read after SaveToDir and holds the last image index of each part.
    if (Ends != nullptr) *Ends = Spliter.PartIndex();
    return Result;
  }

  // The part file a library's images should give.
  static std::string ExpectedPart(const std::vector<std::string>& Records, int32_t Start, int32_t End) {
    // A part is the 4-byte magic followed by each image's record size and record bytes. An image
    // without a record adds a size of 0 and no bytes.
    std::string Bytes("\xDD\xEE\xFF\xCC", 4);
    for (int32_t I = Start; I <= End; ++I) Bytes += Int32Bytes(static_cast<int32_t>(Records[I].size())) + Records[I];
    return Bytes;
  }

  TTempDir Dir;
  // Out ends in a separator; each library's folder is created beneath it, as in Out + "Items/".
  const std::string Out = Dir / "out/Data/";
  std::vector<std::string> Messages;
  int Pumps = 0;
};

}  // namespace

TEST_F(TSpliterTest, CutsWorkedExamplesIntoPartFilesAndADescription) {
  // The ends follow a part closing once its records' bytes pass 65536. In the worked example 30000
  // + 30000 + 10000 = 70000 closes at image 2, then 5000 + 70000 closes at 4, and the last image
  // ends the final part. Bytes of exactly 65514 + 22 = 65536 stay open.
  const struct {
    const char* Case;
    TSizes Sizes;
    std::vector<int32_t> Ends;
  } Cases[] = {
      {"worked example", {30000, 30000, 10000, 5000, 70000, 100}, {2, 4, 5}},
      {"65536 then one more", {65536, 22}, {1}},
      {"exactly 65536 does not close", {65514, 22, 100, 100}, {2, 3}},
      {"one image", {500}, {0}},
      {"all empty", {0, 0, -1}, {2}},
      {"large image after small ones", {0, 30, 200000, 40}, {2, 3}},
  };
  for (const auto& C : Cases) {
    for (int Kind = 0; Kind < 2; ++Kind) {
      SCOPED_TRACE(std::string(C.Case) + (Kind == 0 ? " wzl" : " data"));
      // Each case and kind starts from an empty output tree so part files of an earlier case
      // cannot be mistaken for new ones.
      fs::remove_all(Dir / "out");
      const std::string Library = Dir / (Kind == 0 ? "Items.wzl" : "Items.data");
      if (Kind == 0)
        WriteWzlLibrary(Library, C.Sizes);
      else
        WriteDataLibrary(Library, 2, C.Sizes);
      std::vector<int32_t> Ends;
      Pumps = 0;
      ASSERT_EQ(Split(Library, &Ends), srCut);
      EXPECT_EQ(Ends, C.Ends);
      EXPECT_EQ(Pumps, static_cast<int>(C.Ends.size()));

      const std::vector<std::string> Records = StoredRecordsOf(Library);
      const std::string Ext = Kind == 0 ? ".wzl" : ".data";
      for (std::size_t P = 0; P < C.Ends.size(); ++P)
        EXPECT_EQ(GetFile(Out + "Items/Items" + Ext + std::to_string(P)),
                  ExpectedPart(Records, P == 0 ? 0 : C.Ends[P - 1] + 1, C.Ends[P]))
            << "part " << P;
      // No part file is written past the last end.
      EXPECT_FALSE(fs::exists(Out + "Items/Items" + Ext + std::to_string(C.Ends.size())));

      const std::string Description = GetFile(Out + "Items/Items.MiniData");
      const std::size_t Header = Kind == 0 ? 44 : 124;
      ASSERT_EQ(Description.size(), Header + 4 * C.Ends.size());
      EXPECT_EQ(Description.substr(0, 4), Kind == 0 ? "\xEE\xBB\xCC\xFF" : "\xDD\xCC\xBB\xFF");
      // The description stores the MD5 of the whole library file as 32 text bytes.
      EXPECT_EQ(Description.substr(4, 32), GetFileMD5(Library));
      EXPECT_EQ(Description.substr(36, 8),
                Int32Bytes(static_cast<int32_t>(C.Sizes.size())) + Int32Bytes(static_cast<int32_t>(C.Ends.size())));
      if (Kind == 1) {
        // A .data description carries the library file's first 80 bytes after its 44-byte common
        // header.
        EXPECT_EQ(Description.substr(44, 80), GetFile(Library).substr(0, 80));
      }
      std::string EndBytes;
      for (int32_t E : C.Ends) EndBytes += Int32Bytes(E);
      EXPECT_EQ(Description.substr(Header), EndBytes);
      EXPECT_TRUE(Messages.empty());
    }
  }
}

TEST_F(TSpliterTest, AnUnchangedLibraryIsNotCutAgainAndAChangedOneIs) {
  const std::string Library = Dir / "Items.wzl";
  WriteWzlLibrary(Library, TSizes(12, 40000));  // 12 images, 6 parts
  ASSERT_EQ(Split(Library), srCut);
  const std::string Folder = Out + "Items/";
  const std::string Description = GetFile(Folder + "Items.MiniData");

  // Removing a part file does not force a new cut; only the description is consulted.
  fs::remove(Folder + "Items.wzl0");
  EXPECT_EQ(Split(Library), srUpToDate);
  EXPECT_FALSE(fs::exists(Folder + "Items.wzl0"));  // nothing is written
  EXPECT_EQ(GetFile(Folder + "Items.MiniData"), Description);

  // Only the MD5 field decides.
  std::string Damaged = Description;
  // Overwrites the description's first magic byte, yet the result stays srUpToDate.
  Damaged[0] = 'X';
  PutFile(Folder + "Items.MiniData", Damaged);
  EXPECT_EQ(Split(Library), srUpToDate);

  // One changed byte of the library cuts it again.
  std::string Bytes = GetFile(Library);
  // Flipping one byte changes the library's MD5, which no longer matches the description.
  Bytes[200] ^= 0x55;
  PutFile(Library, Bytes);
  EXPECT_EQ(Split(Library), srCut);
  EXPECT_TRUE(fs::exists(Folder + "Items.wzl0"));
  EXPECT_EQ(GetFile(Folder + "Items.MiniData").substr(4, 32), GetFileMD5(Library));

  // A library that shrank leaves the higher-numbered part files of the earlier cut.
  WriteWzlLibrary(Library, TSizes(8, 40000));  // 4 parts
  // Eight 40000-byte images give 4 parts, so the description shrinks to 44 + 16 = 60 bytes while
  // parts 4 and 5 of the 6-part cut are left on disk.
  EXPECT_EQ(Split(Library), srCut);
  for (int P : {4, 5}) EXPECT_TRUE(fs::exists(Folder + "Items.wzl" + std::to_string(P)));
  EXPECT_EQ(GetFile(Folder + "Items.MiniData").size(), 44u + 4 * 4);

  // A description cut short, or of another format, is cut again.
  PutFile(Folder + "Items.MiniData", Description.substr(0, 43));
  // At 43 bytes the description is short of its 44-byte header and is not trusted, so the library
  // is cut again.
  EXPECT_EQ(Split(Library), srCut);
  const std::string DataLibrary = Dir / "Items.data";
  WriteDataLibrary(DataLibrary, 1, TSizes(3, 100));
  PutFile(Folder + "Items.MiniData", GetFile(Folder + "Items.MiniData").substr(0, 100));  // a wzl one, 60 bytes
  // A .data library finds a WZL description and is cut; the second call then finds its own
  // description and is up to date.
  EXPECT_EQ(Split(DataLibrary), srCut);
  EXPECT_EQ(Split(DataLibrary), srUpToDate);
}

// The first three records fill 90000 bytes, so part 0 closes at image 2 and the oversized image 3
// falls in part 1. That is why the error names part 1 while the shown message names index 3.
TEST_F(TSpliterTest, AnImageThatRunsPastTheLibraryStopsTheCutAndKeepsTheEarlierDescription) {
  for (int Kind = 0; Kind < 2; ++Kind) {
    SCOPED_TRACE(Kind == 0 ? "wzl" : "data");
    const std::string Library = Dir / (Kind == 0 ? "Bad.wzl" : "Bad.data");
    const TSizes Good = {30000, 30000, 10000, 300, 400};
    if (Kind == 0)
      WriteWzlLibrary(Library, Good);
    else
      WriteDataLibrary(Library, 2, Good);
    ASSERT_EQ(Split(Library), srCut);
    const std::string Description = GetFile(Out + "Bad/Bad.MiniData");

    // Image 3's record claims 1000000 payload bytes; the file ends long before.
    if (Kind == 0) {
      TWzlWriter Writer(Library);
      // Each of the first three WZL records carries 30000 - 16 payload bytes after its 16-byte
      // record header.
      for (int I = 0; I < 3; ++I) Writer.AddRecord(TWZLImageInfo{3, 0, 0, 1, 1, 0, 0, 30000 - 16}, Filler(30000 - 16, I));
      Writer.AddRecord(TWZLImageInfo{3, 0, 0, 1, 1, 0, 0, 1000000}, "short");
      Writer.AddEntry(0);
      Writer.Commit();
    } else {
      TDataWriter Writer(Library, 2);
      for (int I = 0; I < 3; ++I) Writer.AddRecord(TDataImageInfo{1, 1, 8, 0, 0, 30000 - 22, 1}, Filler(30000 - 22, I));
      Writer.AddRecord(TDataImageInfo{1, 1, 8, 0, 0, 1000000, 1}, "short");
      Writer.AddEntry(0);
      Writer.Commit();
    }
    Messages.clear();
    try {
      Split(Library);
      ADD_FAILURE() << "the cut went through";
    } catch (const EOrvoError& E) {
      // SaveToDir raises EOrvoError after first reporting the read failure through
      // ShowErrorMessage.
      EXPECT_STREQ(E.what(), "BuildPart Error !Part : 1");
    }
    EXPECT_EQ(Messages, std::vector<std::string>{"Stream read error : nIndex : 3"});
    // The failed cut leaves the description of the earlier good cut byte for byte.
    EXPECT_EQ(GetFile(Out + "Bad/Bad.MiniData"), Description);
  }
}

TEST_F(TSpliterTest, LibrariesThatAreNotCut) {
  // A plain TWMImages is neither WZL nor .data, so the spliter's constructor raises; the catch
  // checks the message and rethrows for EXPECT_THROW.
  TWMImages Other;
  EXPECT_THROW(
      {
        try {
          TWzlSpliter Spliter(Other);
        } catch (const EOrvoError& E) {
          EXPECT_STREQ(E.what(), "[异常] : 无法转换data wzl 格式之外的图片");
          throw;
        }
      },
      EOrvoError);

  const std::string Library = Dir / "Empty.wzl";
  WriteWzlLibrary(Library, {});
  auto Lib = OpenLibrary(Library);
  TWzlSpliter Spliter(*Lib);
  // An empty library gives srNoImages; with an empty target nothing is created, and with Out only
  // an empty library folder is made.
  EXPECT_EQ(Spliter.SaveToDir(""), srNoImages);
  EXPECT_FALSE(fs::exists(Dir / "out"));
  EXPECT_EQ(Spliter.SaveToDir(Out), srNoImages);
  EXPECT_TRUE(fs::is_directory(Out + "Empty"));
  EXPECT_TRUE(fs::is_empty(Out + "Empty"));

  // A header that claims more images than a description may hold.
  std::string Header(64, '\0');
  // The .wzl header keeps the image count at 44; claiming one more than MaxMiniDataImageCount must
  // raise before any folder is made.
  const int32_t Count = MaxMiniDataImageCount + 1;
  std::memcpy(Header.data() + 44, &Count, 4);
  PutFile(Dir / "Huge.wzl", Header);
  PutFile(Dir / "Huge.wzx", std::string(48, '\0'));
  auto Huge = OpenLibrary(Dir / "Huge.wzl");
  EXPECT_THROW(TWzlSpliter(*Huge).SaveToDir(Out), EOrvoError);
  EXPECT_FALSE(fs::exists(Out + "Huge"));
}

TEST_F(TSpliterTest, RecordsFarApartOrOutOfOrderGiveTheSameParts) {
  // Image 3 points back at image 0's record, across a record of more than
  // 1 MiB: its part is read record by record instead of in one piece.
  const std::string Library = Dir / "Far.wzl";
  // Writes three records of 300, 1 MiB + 5000 and 300 payload bytes, and, when BackEntry is not 0,
  // a fourth index entry pointing at that offset.
  const auto Write = [&](int32_t BackEntry) {
    TWzlWriter Writer(Library);
    for (int I = 0; I < 3; ++I) {
      const uint32_t Length = I == 1 ? (1u << 20) + 5000 : 300;
      Writer.AddRecord(TWZLImageInfo{3, 0, 0, 1, 1, 0, 0, Length}, Filler(Length, I));
    }
    if (BackEntry != 0) Writer.AddEntry(BackEntry);
    Writer.Commit();
  };
  Write(0);
  // The first write only finds where image 0's record sits so the second write can point image 3
  // at it.
  const int32_t FirstOffset = OpenLibrary(Library)->GetIndex(0);
  Write(FirstOffset);
  std::vector<int32_t> Ends;
  ASSERT_EQ(Split(Library, &Ends), srCut);
  // Image 0 plus the more-than-1-MiB image 1 pass 65536, so part 0 ends at 1 and images 2 and 3
  // form the last part.
  ASSERT_EQ(Ends, (std::vector<int32_t>{1, 3}));
  const std::vector<std::string> Records = StoredRecordsOf(Library);
  EXPECT_EQ(Records[3], Records[0]);
  EXPECT_EQ(GetFile(Out + "Far/Far.wzl0"), ExpectedPart(Records, 0, 1));
  EXPECT_EQ(GetFile(Out + "Far/Far.wzl1"), ExpectedPart(Records, 2, 3));
  EXPECT_EQ(GetFile(Out + "Far/Far.MiniData").substr(4, 32), GetFileMD5(Library));
}

TEST_F(TSpliterTest, ACutOverAnEarlierOneReplacesItsPartFilesWhole) {
  const std::string Library = Dir / "Items.wzl";
  const std::string Folder = Out + "Items/";
  WriteWzlLibrary(Library, TSizes(12, 40000));  // 6 parts
  ASSERT_EQ(Split(Library), srCut);
  const std::string FirstDescription = GetFile(Folder + "Items.MiniData");

  // Other records over the same part files.
  const TSizes Sizes = {40000, 30000, 20000, 100, 40000, 40000, 40000, 5000, 5000, 300, 40000, 40000};
  WriteWzlLibrary(Library, Sizes);
  std::vector<int32_t> Ends;
  ASSERT_EQ(Split(Library, &Ends), srCut);
  const std::vector<std::string> Records = StoredRecordsOf(Library);
  for (std::size_t P = 0; P < Ends.size(); ++P)
    EXPECT_EQ(GetFile(Folder + "Items.wzl" + std::to_string(P)), ExpectedPart(Records, P == 0 ? 0 : Ends[P - 1] + 1, Ends[P]))
        << "part " << P;
  EXPECT_EQ(GetFile(Folder + "Items.MiniData").substr(4, 32), GetFileMD5(Library));

  // A part file that cannot be replaced stops the cut; the description of
  // the cut before stays, and no temporary file is left behind.
  const std::string Description = GetFile(Folder + "Items.MiniData");
  // A non-empty folder named like part 2 cannot be replaced by a file, which makes the new cut
  // fail partway.
  fs::remove(Folder + "Items.wzl2");
  fs::create_directories(Folder + "Items.wzl2/x");
  WriteWzlLibrary(Library, TSizes(12, 40000));
  EXPECT_THROW(Split(Library), EOrvoError);
  EXPECT_EQ(GetFile(Folder + "Items.MiniData"), Description);
  // Shows the kept description is the second cut's, not the first one's.
  EXPECT_NE(Description, FirstDescription);
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Folder)) Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  // Only the description and the six parts remain, so no temporary file of the failed cut was
  // left.
  EXPECT_EQ(Names, (std::vector<std::string>{"Items.MiniData", "Items.wzl0", "Items.wzl1", "Items.wzl2", "Items.wzl3",
                                             "Items.wzl4", "Items.wzl5"}));
}

// A stop reaches the hash of the library, on the cutting thread (the
// up-to-date test) and on the thread that hashes while a new cut is written:
// either way the cut ends with EOrvoAbort and writes no description.
TEST_F(TSpliterTest, AStopEndsTheLibrarysHash) {
  const std::string Library = Dir / "Items.wzl";
  WriteWzlLibrary(Library, TSizes(12, 40000));
  const std::string Description = Out + "Items/Items.MiniData";
  const auto SplitStopped = [&] {
    auto Lib = OpenLibrary(Library);
    TSpliterHooks Hooks;
    // CheckStop raises EOrvoAbort on its first call, ending the split wherever the stop is first
    // checked.
    Hooks.CheckStop = [] { throw EOrvoAbort(); };
    TWzlSpliter(*Lib, Hooks).SaveToDir(Out);
  };
  EXPECT_THROW(SplitStopped(), EOrvoAbort);
  EXPECT_FALSE(fs::exists(Description));

  ASSERT_EQ(Split(Library), srCut);
  const std::string Cut = GetFile(Description);
  EXPECT_THROW(SplitStopped(), EOrvoAbort);
  // A stopped cut over an existing one leaves the existing description untouched.
  EXPECT_EQ(GetFile(Description), Cut);
}
