#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/Streams.h"
#include "tests/TestGuards.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <filesystem>

TEST(PathText, NamesAndExtensions) {
  struct Case {
    const char* Path;
    const char* Name;
    const char* Ext;
    const char* NoExt;
  };
  const Case Cases[] = {
      {"C:\\x\\hat.wzl", "hat.wzl", ".wzl", "hat"},
      {"Items.old.wzl", "Items.old.wzl", ".wzl", "Items.old"},
      {"a.wzl.wzl", "a.wzl.wzl", ".wzl", "a.wzl"},
      {"readme", "readme", "", "readme"},
      {".hidden", ".hidden", ".hidden", ""},
      {"C:\\a.b\\readme", "readme", "", "readme"},
      {"/tmp/a.b/Map/0.map", "0.map", ".map", "0"},
      {"Data\\sub/x.ini", "x.ini", ".ini", "x"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(ExtractFileName(C.Path), C.Name) << C.Path;
    EXPECT_EQ(ExtractFileExt(C.Path), C.Ext) << C.Path;
    EXPECT_EQ(ExtractFileNameNoExt(C.Path), C.NoExt) << C.Path;
  }
  EXPECT_EQ(ExtractFilePath("Data\\hat.wzl"), "Data\\");
  EXPECT_EQ(ExtractFilePath("hat.wzl"), "");
  EXPECT_EQ(ChangeFileExt("Data\\hat.wzl", ".Data"), "Data\\hat.Data");
  EXPECT_EQ(ChangeFileExt("Data\\hat", ".Data"), "Data\\hat.Data");
  EXPECT_EQ(IncludeTrailingBackslash("/tmp/out"), "/tmp/out\\");
  EXPECT_EQ(IncludeTrailingBackslash("/tmp/out/"), "/tmp/out/");
}

TEST(Platform, ResolvesNamesWithoutRegardToCaseAndBothSeparators) {
  TTempDir T;
  PutFile(T / "Data/Hat.WZL", "x");
  EXPECT_TRUE(FileExists(T.Dir() + "data\\hat.wzl"));
  EXPECT_TRUE(DirectoryExists(T.Dir() + "DATA"));
  EXPECT_EQ(NativePath(T.Dir() + "data\\\\hat.wzl"), DisplayPath(T.Dir() + "Data/Hat.WZL"));
  // A missing last component keeps its spelling under the resolved folder.
  EXPECT_EQ(NativePath(T.Dir() + "data\\New.txt"), DisplayPath(T.Dir() + "Data/New.txt"));
  EXPECT_FALSE(FileExists(T.Dir() + "data\\missing.wzl"));
  EXPECT_EQ(FileSizeOf(T.Dir() + "DATA/HAT.wzl"), 1);
  EXPECT_EQ(FileSizeOf(T.Dir() + "nothing"), -1);
}

TEST(Platform, ListingIsSortedByUpperCasedName) {
  TTempDir T;
  for (const char* Name : {"b.map", "A.map", "_x.map", "C.MAP", "a1.map"}) PutFile(T / Name, "");
  std::filesystem::create_directories(T.Dir() + "Sub");
  std::vector<std::string> Names;
  for (const TDirEntry& E : ListDirectory(T.Dir())) Names.push_back(E.Name + (E.IsDirectory ? "/" : ""));
  // Upper-cased order puts "_" (0x5F) after the letters.
  EXPECT_EQ(Names, (std::vector<std::string>{"A.map", "a1.map", "b.map", "C.MAP", "Sub/", "_x.map"}));
  EXPECT_TRUE(ListDirectory(T.Dir() + "missing").empty());
}

// Links are followed: a link to a folder lists as a folder, a link to a file
// or to nothing as a file.
TEST(Platform, ListingFollowsLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "making links needs an administrator or developer mode on Windows";
#endif
  TTempDir T;
  std::filesystem::create_directories(T.Dir() + "Real");
  PutFile(T / "file.txt", "");
  std::filesystem::create_directory_symlink(T.Dir() + "Real", T.Dir() + "ToDir");
  std::filesystem::create_symlink(T.Dir() + "file.txt", T.Dir() + "ToFile");
  std::filesystem::create_symlink(T.Dir() + "gone", T.Dir() + "ToNothing");
  std::vector<std::string> Names;
  for (const TDirEntry& E : ListDirectory(T.Dir())) Names.push_back(E.Name + (E.IsDirectory ? "/" : ""));
  EXPECT_EQ(Names, (std::vector<std::string>{"file.txt", "Real/", "ToDir/", "ToFile", "ToNothing"}));
}

TEST(Platform, MasksFollowTheFileSystemWildcards) {
  struct Case {
    const char* Name;
    const char* Mask;
    bool Match;
  };
  const Case Cases[] = {
      {"a.map", "*.map", true},   {"A.MAP", "*.map", true},     {"a.mapx", "*.map", false},
      {"noext", "*.*", true},     {"x.MiniData", "*.MiniData", true}, {"ab.z", "?b.z", true},
      {"abc.z", "?b.z", false},   {"0.map.z", "*.z", true},    {"z", "*.z", false},
  };
  for (const Case& C : Cases) EXPECT_EQ(MatchesMask(C.Name, C.Mask), C.Match) << C.Name << " " << C.Mask;
}

TEST(Platform, ForceDirectoriesCreatesChainsAndReportsFailure) {
  TTempDir T;
  ForceDirectories(T.Dir() + "a\\b\\c");
  EXPECT_TRUE(DirectoryExists(T.Dir() + "a/b/c"));
  ForceDirectories(T.Dir() + "A\\B\\d");  // existing folders found without regard to case
  EXPECT_TRUE(std::filesystem::is_directory(T.Dir() + "a/b/d"));
  PutFile(T / "file", "x");
  EXPECT_THROW(ForceDirectories(T.Dir() + "file\\sub"), EOrvoError);
}

TEST(Platform, AtomicWriteLeavesNoTemporaryAndKeepsOldFileOnAbort) {
  TTempDir T;
  WriteFileAtomic(T / "out.bin", "new");
  EXPECT_EQ(GetFile(T / "out.bin"), "new");
  {
    TAtomicFileStream Out(T / "out.bin");
    Out.WriteBuffer("half");
    // destroyed without Commit: the old file stays
  }
  EXPECT_EQ(GetFile(T / "out.bin"), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(T.Dir()), {}), 1);
  EXPECT_THROW(WriteFileAtomic(T / "missing/out.bin", "x"), EOrvoError);
}

// The replaced tick is what callers read, and the real clock comes back with
// the guard: its readings then advance in milliseconds. (How durations cross
// the wrap is tested where the builder measures them.)
TEST(Platform, TickCanBeReplacedAndTheRealClockCountsMilliseconds) {
  {
    TFakeTicks Fake([] { return 0xFFFFFFF0u; });
    EXPECT_EQ(GetTickCount32(), 0xFFFFFFF0u);
  }
  // Measured against the steady clock read around it, so a slow machine
  // changes nothing: a tick of another unit would fall outside.
  const auto Before = std::chrono::steady_clock::now();
  const uint32_t Start = GetTickCount32();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint32_t Elapsed = GetTickCount32() - Start;
  const auto Around = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Before);
  EXPECT_GE(Elapsed, 50u);
  EXPECT_LE(Elapsed, static_cast<uint32_t>(Around.count()) + 1);
}

TEST(Platform, DateTimeTextOmitsMidnight) {
  EXPECT_EQ(DateTimeText({2026, 12, 2, 9, 5, 7, 0}), "2026/12/2 9:05:07");
  EXPECT_EQ(DateTimeText({2026, 1, 31, 0, 0, 0, 0}), "2026/1/31");
}

#ifdef _WIN32
// Windows has its own ANSI code page; the tests run it as Chinese (Simplified).
TEST(Platform, AnsiCodePageIsTheSystemsOwn) {
  ASSERT_EQ(AnsiCharset(), "CP936");
  EXPECT_EQ(Utf8ToAnsi("中"), "\xD6\xD0");
  EXPECT_EQ(AnsiToUtf8("\xD6\xD0"), "中");
  EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80" "b").front(), 'a');  // not in 936: question marks
  EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80" "b").find_first_not_of("a?b"), std::string::npos);
  TEnvSetting Acp("MICRORES_ACP", "UTF-8");  // not consulted on Windows
  EXPECT_EQ(Utf8ToAnsi("中"), "\xD6\xD0");
}
#else
TEST(Platform, AnsiCodePageIsGbkUnlessOverridden) {
  EXPECT_EQ(Utf8ToAnsi("中"), "\xD6\xD0");
  EXPECT_EQ(AnsiToUtf8("\xD6\xD0"), "中");
  EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80" "b"), "a?b");  // not in GBK
  TEnvSetting Acp("MICRORES_ACP", "UTF-8");
  EXPECT_EQ(Utf8ToAnsi("中"), "中");
}
#endif

// Paths show the system's own separator, whichever the text used.
TEST(Platform, DisplayedPathsUseTheSystemsSeparator) {
#ifdef _WIN32
  const char* Expected = "C:\\game\\Data\\Hat.wzl";
#else
  const char* Expected = "C:/game/Data/Hat.wzl";
#endif
  EXPECT_EQ(DisplayPath("C:\\game/Data\\Hat.wzl"), Expected);
  const std::string Folder = ProgramFolder();
  ASSERT_FALSE(Folder.empty());
  EXPECT_EQ(DisplayPath(Folder), Folder);
  EXPECT_TRUE(DirectoryExists(Folder));
  EXPECT_TRUE(IsAbsolutePath(Folder));
  EXPECT_FALSE(IsAbsolutePath("Data\\Hat.wzl"));
  EXPECT_EQ(AbsolutePath(Folder + "x\\..\\y"), DisplayPath(Folder + "y"));
}

// Names in Chinese reach the disk as themselves: created, found without
// regard to case around them, listed, read, and made folders of.
TEST(Platform, ChineseNamesSurviveEveryCall) {
  TTempDir T;
  ForceDirectories(T.Dir() + "地图\\音效");
  PutFile(T / "地图/音效/雨声.WAV", "rain");
  EXPECT_TRUE(DirectoryExists(T.Dir() + "地图"));
  EXPECT_TRUE(FileExists(T.Dir() + "地图\\音效\\雨声.wav"));
  EXPECT_EQ(NativePath(T.Dir() + "地图/音效/雨声.wav"), DisplayPath(T.Dir() + "地图/音效/雨声.WAV"));
  EXPECT_EQ(FileSizeOf(T.Dir() + "地图/音效/雨声.wav"), 4);
  EXPECT_EQ(ReadWholeFile(T.Dir() + "地图/音效/雨声.wav"), "rain");
  const std::vector<TDirEntry> Listed = ListDirectory(T.Dir() + "地图\\音效");
  ASSERT_EQ(Listed.size(), 1u);
  EXPECT_EQ(Listed[0].Name, "雨声.WAV");
  WriteFileAtomic(T.Dir() + "地图/说明.txt", "a\nb");
  EXPECT_EQ(GetFile(T / "地图/说明.txt"), "a\nb");  // bytes as written: no text mode
}

// A folder has one identity however it is reached, and two folders differ
// (so a walk never takes a folder for one it has seen).
TEST(Platform, FolderIdentityTellsFoldersApart) {
  TTempDir T;
  ForceDirectories(T.Dir() + "One");
  ForceDirectories(T.Dir() + "Two");
  PutFile(T / "file", "");
  const std::string One = FolderIdentity(T.Dir() + "One");
  ASSERT_FALSE(One.empty());
  EXPECT_EQ(FolderIdentity(T.Dir() + "one\\"), One);
  EXPECT_EQ(FolderIdentity(T.Dir() + "Two/../One"), One);
  EXPECT_NE(FolderIdentity(T.Dir() + "Two"), One);
  EXPECT_NE(FolderIdentity(T.Dir()), One);
  EXPECT_EQ(FolderIdentity(T.Dir() + "file"), "");
  EXPECT_EQ(FolderIdentity(T.Dir() + "missing"), "");
}

// Files stay open for others as on POSIX: while a reader holds a file it can
// be read again, replaced by a finished work file, and removed; the reader
// goes on with the bytes it opened.
TEST(Platform, OpenFilesCanBeReadReplacedAndRemoved) {
  TTempDir T;
  WriteFileAtomic(T / "out.bin", "old bytes");
  TFileStream Reader(T / "out.bin", TFileMode::fmOpenRead);
  EXPECT_EQ(ReadWholeFile(T / "out.bin"), "old bytes");
  WriteFileAtomic(T / "out.bin", "new");
  EXPECT_EQ(GetFile(T / "out.bin"), "new");
  char Buf[9];
  Reader.ReadBuffer(Buf, 9);
  EXPECT_EQ(std::string(Buf, 9), "old bytes");
  {
    TFileStream Again(T / "out.bin", TFileMode::fmOpenRead);
    EXPECT_TRUE(DeleteFileAt(T / "out.bin"));
  }
  EXPECT_FALSE(FileExists(T / "out.bin"));
  EXPECT_FALSE(DeleteFileAt(T / "out.bin"));
}

// A folder named where a file is expected is refused as a folder.
TEST(Platform, FolderOpenedAsAFileIsNamedSo) {
  TTempDir T;
  ForceDirectories(T.Dir() + "Sub");
  try {
    ReadWholeFile(T.Dir() + "Sub");
    FAIL() << "a folder was read";
  } catch (const EOrvoError& E) {
    EXPECT_NE(std::string(E.what()).find(std::strerror(EISDIR)), std::string::npos) << E.what();
  }
  EXPECT_THROW(TFileStream(T.Dir() + "Sub", TFileMode::fmOpenReadWrite), EOrvoError);
}

TEST(Streams, ShortReadsAreErrorsOnlyWhenExactCountIsAsked) {
  TMemoryStream M(std::string("abc"));
  char Buf[8];
  EXPECT_EQ(M.Read(Buf, 8), 3);
  M.SetPosition(1);
  EXPECT_THROW(M.ReadBuffer(Buf, 3), EOrvoError);
  TTempDir T;
  PutFile(T / "f", "12345");
  TFileStream F(T / "f", TFileMode::fmOpenRead);
  EXPECT_EQ(F.Size(), 5);
  F.Seek(-2, TSeekOrigin::soEnd);
  EXPECT_EQ(F.Read(Buf, 8), 2);
  EXPECT_THROW(TFileStream(T / "missing", TFileMode::fmOpenRead), EOrvoError);
  EXPECT_THROW(TFileStream(T.Dir(), TFileMode::fmOpenRead), EOrvoError);
}

// A read at a position answers the bytes there and leaves the stream where it
// was, on a file (one pread) and in memory alike; past the end it is short,
// and the exact form raises.
TEST(Streams, ReadsAtAPositionKeepThePosition) {
  TTempDir T;
  PutFile(T / "f", "0123456789");
  TFileStream F(T / "f", TFileMode::fmOpenRead);
  TMemoryStream M(std::string("0123456789"));
  for (TStream* S : {static_cast<TStream*>(&F), static_cast<TStream*>(&M)}) {
    S->SetPosition(2);
    char Buf[8] = {};
    EXPECT_EQ(S->ReadAt(6, Buf, 3), 3);
    EXPECT_EQ(std::string(Buf, 3), "678");
    EXPECT_EQ(S->ReadAt(8, Buf, 8), 2);
    EXPECT_THROW(S->ReadBufferAt(8, Buf, 3), EOrvoError);
    EXPECT_THROW(S->ReadBufferAt(-1, Buf, 1), EOrvoError);
    EXPECT_EQ(S->Position(), 2);
    S->ReadBuffer(Buf, 2);
    EXPECT_EQ(std::string(Buf, 2), "23");
  }
}
