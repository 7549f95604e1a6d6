/*
 * Tests the merge command and the images command. Merge rebuilds a library from the part files and
 * the .MiniData description that TWzlSpliter writes; images cuts the configured libraries into
 * parts. CutLibrary writes an eight-image WZL or .data library under src and splits it under
 * parts/<stem>. The tests then run the tool through Microres and compare the merged file's index
 * and stored records with the source. Status 2 marks calls the tool rejects, and 1 marks failures
 * while merging.
 */
#include "tests/cli/RunMicrores.h"
#include "package/ImageFilePartInfo.h"
#include "parts/WzlSpliter.h"
#include "support/Platform.h"
#include "tests/TestUtil.h"
#include "tests/parts/PartsTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A library of four parts cut under Dir/parts.
std::string CutLibrary(const TTempDir& Dir, const std::string& FileName) {
  // TSizes(8, 40000) gives eight images, and the file name's extension picks which writer builds
  // the library.
  fs::create_directories(Dir / "src");
  const std::string Library = Dir / ("src/" + FileName);
  if (FileName.ends_with(".wzl"))
    WriteWzlLibrary(Library, TSizes(8, 40000));
  else
    WriteDataLibrary(Library, 1, TSizes(8, 40000));
  auto Lib = OpenLibrary(Library);
  // A failed split is reported through EXPECT, but the library path is still returned.
  EXPECT_EQ(TWzlSpliter(*Lib).SaveToDir(Dir / "parts/"), 0);
  return Library;
}

}  // namespace

TEST(MergeCommand, MergesAllPartsOrTheListedOnes) {
  TTempDir Dir;
  for (const std::string Name : {"Hat.wzl", "Prizes.data"}) {
    SCOPED_TRACE(Name);
    const std::string Library = CutLibrary(Dir, Name);
    const std::string Stem = Name.substr(0, Name.find('.'));
    // A .data library is merged under the name Stem.Data and a WZL under Stem.wzl.
    const std::string Merged = Dir / ("out/" + Stem + (Name.ends_with(".wzl") ? ".wzl" : ".Data"));

    // Merging only parts 3 and 1, listed in either order, fills images 2, 3, 6 and 7. Each part
    // therefore carries two of the eight images, and the other index entries stay not positive.
    const TRun Some = Microres({"merge", Dir / ("parts/" + Stem), Dir / "out", "--parts", "3,1"});
    ASSERT_EQ(Some.Status, 0) << Some.Err;
    std::vector<int32_t> Index = IndexOf(Merged);
    for (int I = 0; I < 8; ++I) EXPECT_EQ(Index[I] > 0, (I >= 2 && I < 4) || I >= 6) << I;

    // Trailing separators on both folders are accepted. Merging every part over the partial file
    // gives records equal to the source library's.
    const TRun All = Microres({"merge", Dir / ("parts/" + Stem + "/"), Dir / "out/"});
    ASSERT_EQ(All.Status, 0) << All.Err;
    EXPECT_EQ(StoredRecordsOf(Merged), StoredRecordsOf(Library));
  }
}

TEST(MergeCommand, CompletesTheEmptyPlaceholderOfADescription) {
  TTempDir Dir;
  TCurrentDir Here(Dir.Dir());
  for (const std::string Name : {"Hat.wzl", "Prizes.data"}) {
    SCOPED_TRACE(Name);
    const std::string Library = CutLibrary(Dir, Name);
    const std::string Stem = Name.substr(0, Name.find('.'));
    const bool Wzl = Name.ends_with(".wzl");
    // The description read from the parts folder is pointed at out\<stem> with a Windows
    // separator. BuildEmptyFile then writes the placeholder there: a library whose eight entries
    // are all -1.
    TImageFilePartInfo Info;
    TFileStream Description(Dir / ("parts/" + Stem + "/" + Stem + ".MiniData"), TFileMode::fmOpenRead);
    Info.LoadFromStream(Description);
    Info.SetFileName("out\\" + Stem);
    fs::create_directories(Dir / "out");
    Info.BuildEmptyFile();
    const std::string Placeholder = Dir / ("out/" + Stem + (Wzl ? ".wzl" : ".data"));
    EXPECT_EQ(IndexOf(Placeholder), std::vector<int32_t>(8, -1));

    // A partial merge and then a full one, both with paths relative to Dir, complete the
    // placeholder.
    ASSERT_EQ(Microres({"merge", "parts/" + Stem, "out", "--parts", "2"}).Status, 0);
    ASSERT_EQ(Microres({"merge", "parts/" + Stem, "out"}).Status, 0);
    EXPECT_EQ(StoredRecordsOf(Placeholder), StoredRecordsOf(Library));
    // The placeholder's own file was completed.
    EXPECT_EQ(SpellingsOnDisk(Placeholder), std::vector<std::string>{ExtractFileName(Placeholder)});
    // For .data the index starts at offset 84 and holds eight 4-byte entries, so every image entry
    // must lie at or past 84 + 32 = 116.
    if (!Wzl) {
      TFileStream File(Placeholder, TFileMode::fmOpenRead);
      EXPECT_EQ(TWMPackageImages::ReadFileHeader(File).IndexOffSet, 84);
      for (int32_t Entry : IndexOf(Placeholder)) EXPECT_GE(Entry, 84 + 4 * 8);
    }
  }
}

TEST(MergeCommand, BadCallsAndFoldersThatCannotBeMerged) {
  TTempDir Dir;
  TCurrentDir Here(Dir.Dir());  // failures go to the crash log of the current folder
  CutLibrary(Dir, "Hat.wzl");
  const std::string Parts = Dir / "parts/Hat";
  // Each malformed call gets status 2: a missing folder argument, an extra argument, or an unknown
  // option. So does a part list that is not numeric, has an empty item, is negative or is empty.
  // None of these calls creates the output folder.
  for (const std::vector<std::string>& Call :
       std::vector<std::vector<std::string>>{{"merge"},
                                             {"merge", Parts},
                                             {"merge", Parts, Dir / "out", "extra"},
                                             {"merge", Parts, Dir / "out", "--parts", "x"},
                                             {"merge", Parts, Dir / "out", "--parts", "1,,2"},
                                             {"merge", Parts, Dir / "out", "--parts", "-1"},
                                             {"merge", Parts, Dir / "out", "--parts", ""},
                                             {"merge", Parts, Dir / "out", "--bogus"}})
    EXPECT_EQ(Microres(Call).Status, 2) << ::testing::PrintToString(Call);
  EXPECT_FALSE(fs::exists(Dir / "out"));

  // A missing parts folder fails with status 1 and the tool's message on stderr.
  const TRun Missing = Microres({"merge", Dir / "nowhere", Dir / "out"});
  EXPECT_EQ(Missing.Status, 1);
  EXPECT_NE(Missing.Err.find("文件夹不存在无法合并"), std::string::npos) << Missing.Err;

  fs::create_directories(Dir / "empty");
  // A folder with no description fails with a message that names the MiniData file type.
  const TRun NoDescription = Microres({"merge", Dir / "empty", Dir / "out"});
  EXPECT_EQ(NoDescription.Status, 1);
  EXPECT_NE(NoDescription.Err.find("MiniData"), std::string::npos) << NoDescription.Err;

  // Asking for part 9 of four fails, and the message names the absent part file Hat.wzl9.
  const TRun NoPart = Microres({"merge", Parts, Dir / "out", "--parts", "9"});
  EXPECT_EQ(NoPart.Status, 1);
  EXPECT_NE(NoPart.Err.find("Hat.wzl9"), std::string::npos) << NoPart.Err;
}

TEST(MergeCommand, ImagesCutsTheListedLibrariesAndShowsFailuresOnStderr) {
  TTempDir Dir;
  TCurrentDir Here(Dir.Dir());
  fs::create_directories(Dir / "client/Data");
  WriteWzlLibrary(Dir / "client/Data/Hat.wzl", TSizes(3, 40000));
  // The config and list commands store the client folder, target folder, password and one listed
  // library, all of which images reads.
  ASSERT_EQ(Microres({"config", "set", "client", Dir / "client"}).Status, 0);
  ASSERT_EQ(Microres({"config", "set", "target", Dir / "target"}).Status, 0);
  ASSERT_EQ(Microres({"config", "set", "password", "pw"}).Status, 0);
  ASSERT_EQ(Microres({"list", "add", "Data/Hat.wzl"}).Status, 0);

  const TRun Cut = Microres({"images"});
  ASSERT_EQ(Cut.Status, 0) << Cut.Err;
  const std::string Hat = DisplayPath(Dir / "client/Data/Hat.wzl");
  // Success prints a processing line for each library and a final completion line, and leaves part
  // and package files under target.
  EXPECT_NE(Cut.Out.find("[处理] : " + Hat + "\n"), std::string::npos) << Cut.Out;
  EXPECT_NE(Cut.Out.find("\n完成\n"), std::string::npos) << Cut.Out;
  EXPECT_TRUE(fs::exists(Dir / "target/Data/Hat/Hat.wzl1"));
  EXPECT_TRUE(fs::exists(Dir / "target/MiniVer.OrvoVer"));

  // Hat.wzl is rewritten with a single record whose stored data is only the five bytes short, so
  // reading image 0 fails. The errors land on stderr and the status is 1.
  TWzlWriter Writer(Dir / "client/Data/Hat.wzl");
  Writer.AddRecord(TWZLImageInfo{3, 0, 0, 1, 1, 0, 0, 5000}, "short");
  Writer.Commit();
  const TRun Failed = Microres({"images"});
  EXPECT_EQ(Failed.Status, 1);
  EXPECT_NE(Failed.Err.find("Stream read error : nIndex : 0\n"), std::string::npos) << Failed.Err;
  EXPECT_NE(Failed.Err.find("BuildPart Error !Part : 0"), std::string::npos) << Failed.Err;
}
