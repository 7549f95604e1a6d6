/*
 * Checks TImageFilePartInfo: loading a description (format, MD5, image count, part ends) from a
 * stream, range-checked queries on parts, states and request times, writing the data header,
 * refusing damaged descriptions while keeping earlier content, building placeholder libraries
 * under the current folder, and dropping local libraries whose description no longer matches.
 * Loaded builds a fresh object from description bytes produced by the package test helpers. The
 * file tests switch the current folder to a temporary one, because BuildEmptyFile and
 * DropStaleLocalLibrary resolve names relative to it.
 */
#include "package/ImageFilePartInfo.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/Platform.h"
#include "tests/TestGuards.h"
#include "tests/TestUtil.h"
#include "tests/package/PackageTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

// Returns a fresh object loaded from a stream over the given bytes.
TImageFilePartInfo Loaded(const std::string& Bytes) {
  TImageFilePartInfo Info;
  TMemoryStream Stream(Bytes);
  Info.LoadFromStream(Stream);
  return Info;
}

}  // namespace

TEST(ImageFilePartInfo, LoadsPartsAndAnswersQueriesInAndOutOfRange) {
  // Out-of-range request-time reads fall back to this fake tick value, 4242.
  const TFakeTicks Fake([] { return 4242u; });
  // Part ends {1, 4} are inclusive: part 0 holds images 0 to 1 and part 1 holds images 2 to 4.
  TImageFilePartInfo Info = Loaded(DescriptionBytes(wWZL, 5, {1, 4}));
  EXPECT_EQ(Info.Format(), wWZL);
  EXPECT_EQ(Info.MD5(), LibraryMD5);
  EXPECT_EQ(Info.ImageCount(), 5);
  EXPECT_EQ(Info.PartCount(), 2);
  const int32_t ExpectedParts[] = {0, 0, 1, 1, 1};
  for (int32_t I = 0; I < 5; ++I) EXPECT_EQ(Info.GetIndexPart(I), ExpectedParts[I]) << I;
  // Images out of range map to part 0.
  EXPECT_EQ(Info.GetIndexPart(-1), 0);
  EXPECT_EQ(Info.GetIndexPart(5), 0);

  int32_t Start = -7, End = -7;
  ASSERT_TRUE(Info.GetPartIndex(1, Start, End));
  EXPECT_EQ(Start, 2);
  EXPECT_EQ(End, 4);
  ASSERT_TRUE(Info.GetPartIndex(0, Start, End));
  EXPECT_EQ(Start, 0);
  EXPECT_EQ(End, 1);
  Start = End = -7;
  // Out-of-range parts return false and leave Start and End untouched.
  EXPECT_FALSE(Info.GetPartIndex(2, Start, End));
  EXPECT_FALSE(Info.GetPartIndex(-1, Start, End));
  EXPECT_EQ(Start, -7);

  EXPECT_EQ(Info.GetPartState(1), psEmpty);
  Info.SetPartStat(1, PsOk);
  Info.SetPartStat(2, PsOk);
  Info.SetPartStat(-1, PsOk);
  EXPECT_EQ(Info.GetPartState(1), PsOk);
  // Setting a state out of range is ignored, and reading one out of range gives psError.
  EXPECT_EQ(Info.GetPartState(2), psError);
  EXPECT_EQ(Info.GetPartState(-1), psError);

  EXPECT_EQ(Info.GetPartRequestTime(0), 0u);
  Info.SetPartRequestTime(0, 77);
  Info.SetPartRequestTime(2, 99);
  EXPECT_EQ(Info.GetPartRequestTime(0), 77u);
  // Part 2 does not exist, so its stored 99 is dropped and the read gives the fake tick value.
  EXPECT_EQ(Info.GetPartRequestTime(2), 4242u);

  Info.SetPartCount(10);  // never beyond the tables
  EXPECT_EQ(Info.PartCount(), 2);
  Info.SetPartCount(1);
  // After shrinking to one part, part 1 counts as out of range.
  EXPECT_EQ(Info.GetPartState(1), psError);
}

TEST(ImageFilePartInfo, DataHeaderBlockIsKeptAndWrittenAtTheStart) {
  const std::string Bytes = DescriptionBytes(wDATA, 3, {2});
  const TImageFilePartInfo Info = Loaded(Bytes);
  EXPECT_EQ(Info.Format(), wDATA);
  TMemoryStream Out(std::string(100, 'z'));
  Out.SetPosition(50);
  // The header goes to the start of the stream whatever the position, and the position ends after
  // its 80 bytes.
  Info.writeDataHeader(Out);
  EXPECT_EQ(Out.Position(), 80);
  // The 80 bytes written are the description's bytes from offset 44 on; the bytes after them are
  // untouched.
  EXPECT_EQ(Out.Bytes().substr(0, 80), Bytes.substr(44, 80));
  EXPECT_EQ(Out.Bytes().substr(80), std::string(20, 'z'));
}

TEST(ImageFilePartInfo, ForeignStreamLoadsNothingAndDamagedDescriptionIsRefused) {
  // Bytes that are not a description load as format wNone with 0 images instead of throwing.
  TImageFilePartInfo Info = Loaded("not a description at all");
  EXPECT_EQ(Info.Format(), wNone);
  EXPECT_EQ(Info.ImageCount(), 0);

  Info = Loaded(DescriptionBytes(wWZL, 5, {1, 4}));
  const std::string Good = DescriptionBytes(wWZL, 5, {1, 4});
  std::string Decreasing = Good, Beyond = Good, Negative = Good;
  // Part ends at offset 44 become 3 then 2.
  std::memcpy(Decreasing.data() + 44, "\x03\0\0\0\x02\0\0\0", 8);
  // The second part end becomes 5, equal to the image count.
  std::memcpy(Beyond.data() + 48, "\x05\0\0\0", 4);
  // The image count at offset 36 becomes -1.
  std::memcpy(Negative.data() + 36, "\xff\xff\xff\xff", 4);
  const struct {
    const char* Name;
    std::string Bytes;
  } Cases[] = {{"cut short", Good.substr(0, Good.size() - 1)},
               {"header cut short", Good.substr(0, 30)},
               {"decreasing ends", Decreasing},
               {"end reaching N", Beyond},
               {"negative count", Negative},
               {"huge part count", [&] {
                  std::string B = Good;
                  // The part count at offset 40 becomes 0x7FFFFFFF.
                  std::memcpy(B.data() + 40, "\xff\xff\xff\x7f", 4);
                  return B;
                }()}};
  for (const auto& C : Cases) {
    TMemoryStream Stream(C.Bytes);
    EXPECT_THROW(Info.LoadFromStream(Stream), EOrvoError) << C.Name;
    EXPECT_EQ(Info.ImageCount(), 5) << C.Name;  // the earlier content stays
    EXPECT_EQ(Info.GetIndexPart(4), 1) << C.Name;
  }
}

// The WZL placeholder is a 64-byte .wzl with its signature, the count 3 at offset 44 and zeros
// elsewhere, plus a .wzx of a 48-byte header and 3 entries of 0xFF bytes, each read as -1.
TEST(ImageFilePartInfo, BuildEmptyFileWritesWzlPlaceholderOnce) {
  TTempDir T;
  TCurrentDir Here(T.Dir());
  std::filesystem::create_directories(T / "Data");
  TImageFilePartInfo Info = Loaded(DescriptionBytes(wWZL, 3, {2}));
  Info.SetFileName("Data\\Items");
  Info.BuildEmptyFile();

  const std::string Wzl = GetFile(T / "Data/Items.wzl");
  ASSERT_EQ(Wzl.size(), 64u);
  EXPECT_EQ(Wzl.substr(0, 27), "\x1aOrvoGameEngineMiniResource");
  EXPECT_EQ(Int32At(Wzl, 44), 3);
  EXPECT_EQ(Wzl.substr(27, 17), std::string(17, '\0'));
  EXPECT_EQ(Wzl.substr(48), std::string(16, '\0'));
  const std::string Wzx = GetFile(T / "Data/Items.wzx");
  ASSERT_EQ(Wzx.size(), 60u);
  EXPECT_EQ(Int32At(Wzx, 44), 3);
  EXPECT_EQ(Wzx.substr(48), std::string(12, '\xff'));

  PutFile(T / "Data/Items.wzx", "changed index");
  Info.BuildEmptyFile();  // the library file exists: nothing changes
  EXPECT_EQ(GetFile(T / "Data/Items.wzx"), "changed index");
}

// A DATA placeholder is 96 bytes: header with count 3 and index offset 84, with the last 16 bytes
// all 0xFF so the 3 entries from offset 84 read as -1.
TEST(ImageFilePartInfo, BuildEmptyFileWritesDataPlaceholderUnlessAnyCaseExists) {
  TTempDir T;
  TCurrentDir Here(T.Dir());
  std::filesystem::create_directories(T / "Data");
  TImageFilePartInfo Info = Loaded(DescriptionBytes(wDATA, 3, {0, 2}));
  Info.SetFileName("Data\\Items");
  Info.BuildEmptyFile();
  const std::string Bytes = GetFile(T / "Data/Items.data");
  ASSERT_EQ(Bytes.size(), 96u);
  TMemoryStream Stream(Bytes);
  const TPackDataHeader Header = TWMPackageImages::ReadFileHeader(Stream);
  EXPECT_EQ(Header.ImageCount, 3);
  EXPECT_EQ(Header.IndexOffSet, 84);
  EXPECT_EQ(Header.XVersion, 2);
  EXPECT_EQ(ShortString(Header.Title, sizeof Header.Title), "Orvo title");
  EXPECT_EQ(Bytes.substr(80), std::string(16, '\xff'));

  // The merger's Items.Data and the placeholder's Items.data are one file.
  std::filesystem::remove(T / "Data/Items.data");
  PutFile(T / "Data/Items.Data", "merged library");
  // An existing file in any letter case stops the build, so no second spelling appears.
  Info.BuildEmptyFile();
  EXPECT_EQ(SpellingsOnDisk(T / "Data/Items.data"), std::vector<std::string>{"Items.Data"});
  EXPECT_EQ(GetFile(T / "Data/Items.Data"), "merged library");
}

TEST(ImageFilePartInfo, BuildEmptyFileStaysInsideTheCurrentFolder) {
  TTempDir T;
  std::filesystem::create_directories(T / "inner");
  TCurrentDir Here(T / "inner");
  TImageFilePartInfo Info = Loaded(DescriptionBytes(wWZL, 1, {0}));
  // Parent steps, absolute paths, drive letters and an empty name all throw before any file is
  // written.
  for (const char* Name : {"..\\Items", "Data/../../Items", "/tmp/Items", "C:\\Items", ""}) {
    Info.SetFileName(Name);
    EXPECT_THROW(Info.BuildEmptyFile(), EOrvoError) << Name;
  }
  EXPECT_FALSE(std::filesystem::exists(T / "Items.wzl"));
  EXPECT_FALSE(std::filesystem::exists(T / "Items.wzx"));
}

TEST(ImageFilePartInfo, APlaceholderKeepsItsDescriptionAndGivesWayToAnotherOne) {
  TTempDir T;
  TCurrentDir Here(T.Dir());
  std::filesystem::create_directories(T / "Data");
  const std::string Description = DescriptionBytes(wWZL, 3, {0, 2});
  const TImageFilePartInfo Info = Loaded(Description);
  TImageFilePartInfo Named = Info;
  Named.SetFileName("Data\\Items.old");
  // The library as a client holds it: a placeholder with images merged into it.
  const auto Prepare = [&] {
    // Rebuilt from nothing for each case, so every case starts from a placeholder with its
    // description and appended bytes.
    std::filesystem::remove_all(T / "Data");
    std::filesystem::create_directories(T / "Data");
    Named.BuildEmptyFile();
    // BuildEmptyFile also leaves the description bytes in a .MiniData file beside the library.
    EXPECT_EQ(GetFile(T / "Data/Items.old.MiniData"), Description);
    PutFile(T / "Data/Items.old.wzl", GetFile(T / "Data/Items.old.wzl") + "merged images");
  };
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    const char* Why;  // empty: the library stays
  };
  const TCase Cases[] = {
      {"same description", [] {}, ""},
      {"same description in other letter cases", [&] {
         std::filesystem::rename(T / "Data/Items.old.MiniData", T / "Data/ITEMS.OLD.minidata");
       }, ""},
      {"another MD5", [&] { PutFile(T / "Data/Items.old.MiniData", DescriptionBytes(wWZL, 3, {0, 2}, std::string(32, 'F'))); },
       "made from another description"},
      {"another image count", [&] { PutFile(T / "Data/Items.old.MiniData", DescriptionBytes(wWZL, 4, {0, 3})); },
       "made from another description"},
      {"other part ends", [&] { PutFile(T / "Data/Items.old.MiniData", DescriptionBytes(wWZL, 3, {1, 2})); },
       "made from another description"},
      {"damaged description", [&] { PutFile(T / "Data/Items.old.MiniData", Description.substr(0, 30)); },
       "made from another description"},
      {"no description", [&] { std::filesystem::remove(T / "Data/Items.old.MiniData"); }, "no description"},
      {"index deleted", [&] { std::filesystem::remove(T / "Data/Items.old.wzx"); }, "index Data\\Items.old.wzx is missing"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Prepare();
    Case.Change();
    // Returns "" when the local library matches; otherwise it returns the reason and deletes the
    // library.
    const std::string Why = Named.DropStaleLocalLibrary();
    if (*Case.Why == '\0') {
      EXPECT_EQ(Why, "");
      EXPECT_TRUE(Named.LocalLibraryMatches());
      EXPECT_TRUE(GetFile(T / "Data/Items.old.wzl").ends_with("merged images"));
      continue;
    }
    // Reasons start with the library path as given, then say why.
    EXPECT_TRUE(Why.starts_with("Data\\Items.old.wzl: ")) << Why;
    EXPECT_NE(Why.find(Case.Why), std::string::npos) << Why;
    // The library, its index and its description are all removed, leaving the folder empty.
    EXPECT_TRUE(std::filesystem::is_empty(T / "Data"));
    Named.BuildEmptyFile();
    // Building again gives a fresh 64-byte placeholder that matches the description.
    EXPECT_EQ(std::filesystem::file_size(T / "Data/Items.old.wzl"), 64u);
    EXPECT_TRUE(Named.LocalLibraryMatches());
  }

  // The described library itself, without a description beside it, is kept and gets one.
  std::filesystem::remove(T / "Data/Items.old.MiniData");
  const std::string Original = GetFile(T / "Data/Items.old.wzl");
  TMiniDataDescription D = Info.Description();
  // The MD5 is set to that of the library file itself, so the file counts as the described
  // library.
  D.MD5 = GetFileMD5(T / "Data/Items.old.wzl");
  TImageFilePartInfo Own = Loaded(MiniDataBytes(D));
  Own.SetFileName("Data\\Items.old");
  // Such a library is kept unchanged and now matches.
  EXPECT_EQ(Own.DropStaleLocalLibrary(), "");
  EXPECT_EQ(GetFile(T / "Data/Items.old.wzl"), Original);
  EXPECT_TRUE(Own.LocalLibraryMatches());
  // A name from a package never leads out of the folder.
  Own.SetFileName("..\\Items");
  EXPECT_THROW(Own.DropStaleLocalLibrary(), EOrvoError);
}
