/*
 * Runs the build, verify, package, inspect, list and images commands of the command-line tool
 * against a sample client made by the sample command. It checks what they print and what they
 * leave in the target folder. TBuiltSample creates the sample and runs one build in SetUp, working
 * inside that folder so that commands find Config.xml. Each test then changes the client, config
 * or target and runs more commands. The helpers make the id of a process that has ended, link
 * folders back into the target, count substrings and check UTF-8, each for the tests that need it.
 */
#include "app/BuilderConfig.h"
#include "imagelib/WzlWriter.h"
#include "tests/cli/RunMicrores.h"
#include "tests/TestGuards.h"
#include "tests/TestUtil.h"

#include "imagelib/DataWriter.h"
#include "support/Platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// The id of a process that has ended.
unsigned long EndedProcessId() {
#ifdef _WIN32
  // Starts a shell that exits at once, waits for it and closes both handles, so the returned id
  // belongs to a process that has ended; returns 0 when the process cannot be started.
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  PROCESS_INFORMATION Process{};
  wchar_t Command[] = L"cmd.exe /c exit 0";
  if (!::CreateProcessW(nullptr, Command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &Startup,
                        &Process))
    return 0;
  ::WaitForSingleObject(Process.hProcess, INFINITE);
  ::CloseHandle(Process.hThread);
  ::CloseHandle(Process.hProcess);
  return Process.dwProcessId;
#else
  // The child leaves through _exit without running the test's cleanup, and waitpid reaps it, so
  // its id names an ended process; returns 0 when fork fails.
  const pid_t Gone = ::fork();
  if (Gone == 0) ::_exit(0);
  if (Gone < 0) return 0;
  ::waitpid(Gone, nullptr, 0);
  return static_cast<unsigned long>(Gone);
#endif
}

// Makes Link (a new name) a link to the folder Folder: a symbolic link, or on
// Windows a junction, which needs no privilege. False when the system makes
// none there.
bool LinkFolder(const std::string& Folder, const std::string& Link) {
#ifdef _WIN32
  // A junction is an empty folder carrying a mount-point reparse point: the
  // target's \??\ form, then an empty name to print.
  std::wstring Target = L"\\??\\" + FsPath(DisplayPath(Folder)).wstring();
  if (Target.back() == L'\\') Target.pop_back();
  const std::filesystem::path Native = FsPath(Link);
  // The link must be a new, empty folder to carry the reparse point; if it cannot be created there
  // is nothing to link.
  if (!::CreateDirectoryW(Native.c_str(), nullptr)) return false;
  const HANDLE Handle = ::CreateFileW(Native.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool Made = false;
  if (Handle != INVALID_HANDLE_VALUE) {
    const WORD NameBytes = static_cast<WORD>(Target.size() * sizeof(wchar_t));
    const WORD Fields[4] = {0, NameBytes, static_cast<WORD>(NameBytes + 2), 0};  // substitute, print: offset, length
    const WORD DataBytes = static_cast<WORD>(sizeof Fields + NameBytes + 4);
    // The 8-byte header holds the tag, the data length and two reserved bytes, which stay zero
    // from the zero-filled string.
    std::string Buffer(8 + DataBytes, '\0');
    const DWORD Tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(Buffer.data(), &Tag, 4);
    std::memcpy(Buffer.data() + 4, &DataBytes, 2);
    std::memcpy(Buffer.data() + 8, Fields, sizeof Fields);
    std::memcpy(Buffer.data() + 8 + sizeof Fields, Target.data(), NameBytes);
    DWORD Returned = 0;
    Made = ::DeviceIoControl(Handle, FSCTL_SET_REPARSE_POINT, Buffer.data(), static_cast<DWORD>(Buffer.size()), nullptr,
                             0, &Returned, nullptr) != 0;
    ::CloseHandle(Handle);
  }
  // A folder left without its reparse point is removed, so a false result leaves nothing at Link.
  if (!Made) ::RemoveDirectoryW(Native.c_str());
  return Made;
#else
  std::error_code Ec;
  // Elsewhere a symbolic link is made; any error, such as an existing Link, gives false.
  std::filesystem::create_directory_symlink(Folder, Link, Ec);
  return !Ec;
#endif
}

}  // namespace

#include <atomic>
#include <chrono>

#include <filesystem>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// A sample client built once, in its own folder (which is the current folder).
class TBuiltSample : public ::testing::Test {
protected:
  // Fills the sample client and config into Dir, then runs the first build; First keeps its result
  // for tests that check what a fresh build printed.
  void SetUp() override {
    ASSERT_EQ(Microres({"sample", Dir.Dir()}).Status, 0);
    First = Microres({"build"});
    ASSERT_EQ(First.Status, 0) << First.Err;
  }
  // Paths are joined by plain concatenation onto Dir.Dir(); Target("") is the target folder
  // itself.
  std::string Target(const std::string& Rel) const { return Dir.Dir() + "target/" + Rel; }
  // A client path as the output shows it.
  std::string Client(const std::string& Rel) const { return DisplayPath(Dir.Dir() + "client/" + Rel); }

  // Declared before Here so the folder exists when Here changes into it.
  TTempDir Dir;
  TCurrentDir Here{Dir.Dir()};
  TRun First;
};

// Searches again one character after each match, so overlapping matches count: "aaa" holds "aa"
// twice.
int Count(const std::string& Text, const std::string& Part) {
  int N = 0;
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
  return N;
}

// True when Text is valid UTF-8 (what a JSON reader demands).
bool IsUtf8(const std::string& Text) {
  for (std::size_t I = 0; I < Text.size();) {
    const auto B = static_cast<unsigned char>(Text[I]);
    // The lead byte picks the length: below 0x80 one byte, C2 to DF two, E0 to EF three, F0 to F4
    // four. Bytes 80 to C1 and F5 and above get 0 and fail.
    const std::size_t N = B < 0x80 ? 1 : B >= 0xC2 && B <= 0xDF ? 2 : B >= 0xE0 && B <= 0xEF ? 3 : B >= 0xF0 && B <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the text fails, as does any following byte outside 80 to
    // BF; for example, C3 A9 passes and a lone FF fails.
    if (N == 0 || I + N > Text.size()) return false;
    for (std::size_t K = 1; K < N; ++K)
      if ((static_cast<unsigned char>(Text[I + K]) & 0xC0) != 0x80) return false;
    I += N;
  }
  return true;
}

}  // namespace

TEST_F(TBuiltSample, FreshBuildVerifiesAndRebuildRewritesOnlyPackageAndWebConfig) {
  EXPECT_TRUE(Has(First.Out, "[处理] : " + Client("Data/Shared.Data") + "\n"));  // the .data form wins
  EXPECT_TRUE(fs::is_regular_file(Target("Data/Prizes3/Prizes3.MiniData")));    // listed as Prizes3.DATA
  EXPECT_TRUE(Has(First.Out, "[地图文件无需更新:] " + Client("Map/b/0.map") + "\n"));
  // The first build writes web.config while no .config file is yet in the target. The rebuild
  // below sees web.config itself and adds a mapping for .config.
  EXPECT_FALSE(Has(GetFile(Target("web.config")), "\".config\""));
  const TRun Verify = Microres({"verify"});
  EXPECT_EQ(Verify.Status, 0) << Verify.Out;
  EXPECT_TRUE(Has(Verify.Out, ": 0 problems\n")) << Verify.Out;

  // Before records each target file's time, so the loop after the rebuild can tell which files
  // were written again.
  const auto Before = AgeFiles(Target(""));
  const TRun Second = Microres({"build"});
  ASSERT_EQ(Second.Status, 0);
  std::istringstream Lines(Second.Out);
  int UpToDate = 0;
  for (std::string Line; std::getline(Lines, Line);) {
    EXPECT_FALSE(Has(Line, "[处理完毕]")) << Line;
    // Counts lines starting with the library up-to-date marker plus those of the compressed-file
    // form; no line may report finished processing.
    UpToDate += Line.rfind("[文件无需更新] : ", 0) == 0 || Has(Line, "无需更新:] ");
  }
  EXPECT_EQ(UpToDate, 7 + 10);  // every library and every compressed file of the list
  // Only the package and web.config may get a new time; any other changed file was rebuilt
  // although it was up to date.
  for (const auto& [Path, Time] : FileTimes(Target(""))) {
    const bool Rewritten = Path == Target("MiniVer.OrvoVer") || Path == Target("web.config");
    EXPECT_EQ(Before.at(Path) != Time, Rewritten) << Path;
  }
  EXPECT_TRUE(Has(GetFile(Target("web.config")), "<mimeMap fileExtension=\".config\""));
  EXPECT_EQ(Microres({"verify"}).Status, 0);
}

TEST_F(TBuiltSample, EmptyListStillWritesPackageAndWebConfigOfWhatTheTargetHolds) {
  TMiniResBuilderConfig Config;
  Config.LoadFromXMLFile("Config.xml");
  // With an empty file list and the package removed, the build processes nothing but still writes
  // a package whose entries come from the target folder.
  Config.FileList.clear();
  Config.SaveToXMLFile("Config.xml");
  fs::remove(Target("MiniVer.OrvoVer"));
  const TRun Build = Microres({"build"});
  ASSERT_EQ(Build.Status, 0) << Build.Err;
  EXPECT_FALSE(Has(Build.Out, "[处理"));
  // orvo is the sample's package password. The JSON writes the Windows separator in entry names as
  // a doubled backslash.
  const TRun Inspect = Microres({"inspect", Target("MiniVer.OrvoVer"), "--password", "orvo", "--json"});
  ASSERT_EQ(Inspect.Status, 0) << Inspect.Err;
  EXPECT_TRUE(Has(Inspect.Out, "\"opens\":true"));
  EXPECT_TRUE(Has(Inspect.Out, "{\"name\":\"Data\\\\Prizes3\",\"format\":\"DATA\""));
  EXPECT_TRUE(Has(Inspect.Out, "{\"name\":\"Map\\\\3.map\",\"md5\":"));
}

TEST_F(TBuiltSample, VerifyFindsEachPlantedFault) {
  // Each case names a fault, a lambda that plants it after a clean build, and a fragment that
  // verify must print.
  const struct {
    const char* Fault;
    std::function<void()> Plant;
    const char* Reported;
  } Cases[] = {
      {"part file changed by one byte",
       [&] {
         std::string Part = GetFile(Target("Data/Hat/Hat.wzl1"));
         // Flipping the low bit of byte 100 alters one image's data inside the part file.
         Part[100] = static_cast<char>(Part[100] ^ 1);
         PutFile(Target("Data/Hat/Hat.wzl1"), Part);
       },
       "Hat.wzl1: image "},
      {"missing part file", [&] { fs::remove(Target("Data/Items/Items.wzl2")); }, "Items.wzl2: the part file is missing"},
      {".z file cut short", [&] { fs::resize_file(Target("Map/3.map.z"), 50); }, "3.map.z: zlib stream is cut short"},
      {"stale description",
       [&] { PutFile(Client("Data/Effect.wzl"), GetFile(Client("Data/Effect.wzl")) + "x"); },
       "Effect.MiniData: records MD5"},
      {"library rebuilt without images",
       [&] {
         // An empty WZL commit replaces Effect.wzl with a library of no images; after the rebuild,
         // verify finds the description out of step with its library.
         TWzlWriter(Client("Data/Effect.wzl")).Commit();
         ASSERT_EQ(Microres({"build"}).Status, 0);
       },
       "Effect.MiniData: a stale description: its library "},
      {"library gone from the client",
       [&] {
         fs::remove(Client("Data/Prizes2.data"));
         ASSERT_EQ(Microres({"build"}).Status, 0);
       },
       "Prizes2.MiniData: a stale description: its library "},
      {"library gone from the list",
       [&] {
         // List entries use the Windows separator, as stored in the config.
         ASSERT_EQ(Microres({"list", "remove", "Data\\Items.wzl"}).Status, 0);
         ASSERT_EQ(Microres({"build"}).Status, 0);
       },
       "Items.MiniData: a stale description: no library of the list has it"},
      {"package of another password",
       [&] { ASSERT_EQ(Microres({"package", "--password", "other"}).Status, 0); },
       "MiniVer.OrvoVer: does not open with the configured password"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Fault);
    // Every case starts from an empty target and a clean build that verifies, so a fault planted
    // by an earlier case cannot carry over.
    fs::remove_all(Target(""));
    ASSERT_EQ(Microres({"build"}).Status, 0);
    ASSERT_EQ(Microres({"verify"}).Status, 0);
    C.Plant();
    const TRun Verify = Microres({"verify"});
    EXPECT_EQ(Verify.Status, 1);
    EXPECT_TRUE(Has(Verify.Out, C.Reported)) << Verify.Out;
    ASSERT_EQ(Microres({"sample", Dir.Dir()}).Status, 0);  // the client as it was
  }
}

TEST_F(TBuiltSample, InspectTellsWhatMicroClientFilesHold) {
  const TRun Description = Microres({"inspect", Target("Data/Prizes/Prizes.MiniData"), "--json"});
  ASSERT_EQ(Description.Status, 0) << Description.Err;
  // A description of a .data library reports its magic value, its part table and the embedded data
  // header.
  EXPECT_TRUE(Has(Description.Out, "\"format\":\"DATA\",\"magic\":\"FFBBCCDD\""));
  EXPECT_TRUE(Has(Description.Out, "\"parts\":[{\"part\":0,\"start\":0,"));
  EXPECT_TRUE(Has(Description.Out, "\"dataHeader\":{\"title\":"));

  const TRun Part = Microres({"inspect", Target("Data/Hat/Hat.wzl0")});
  ASSERT_EQ(Part.Status, 0) << Part.Err;
  // Text output for a part names its number out of the total and lists its images.
  EXPECT_TRUE(Has(Part.Out, "Part:        0 of "));
  EXPECT_TRUE(Has(Part.Out, "  image 0: "));

  const TRun Z = Microres({"inspect", Target("Map/3.map.z"), "--json"});
  ASSERT_EQ(Z.Status, 0) << Z.Err;
  // The sample's 3.map inflates to 200000 bytes, and its MD5 matches the stored one.
  EXPECT_TRUE(Has(Z.Out, "\"inflatedSize\":200000,"));
  EXPECT_TRUE(Has(Z.Out, "\"md5Matches\":true"));

  // Whether the output says opens yes or opens no depends only on whether the given password opens
  // the package.
  EXPECT_TRUE(Has(Microres({"inspect", Target("MiniVer.OrvoVer"), "--password", "orvo"}).Out, "opens yes"));
  EXPECT_TRUE(Has(Microres({"inspect", Target("MiniVer.OrvoVer"), "--password", "x"}).Out, "opens no"));

  fs::copy_file(Target("Data/Hat/Hat.wzl0"), Target("Map/Lone.wzl0"));
  EXPECT_EQ(Microres({"inspect", Target("Map/Lone.wzl0")}).Status, 1);  // no description beside it
  // Halving the package makes it unreadable even without a password, so inspect fails with status
  // 1 and a message on stderr.
  fs::resize_file(Target("MiniVer.OrvoVer"), fs::file_size(Target("MiniVer.OrvoVer")) / 2);
  const TRun Damaged = Microres({"inspect", Target("MiniVer.OrvoVer")});
  EXPECT_EQ(Damaged.Status, 1);
  EXPECT_TRUE(Has(Damaged.Err, "微端包文件损坏")) << Damaged.Err;
}

TEST_F(TBuiltSample, ClientFolderSavedWithoutSeparatorStillJoinsEntries) {
  TMiniResBuilderConfig Config;
  Config.LoadFromXMLFile("Config.xml");
  // Strips every trailing separator, so the saved client path ends with the folder name itself.
  std::string Client = Config.ClientPath;
  while (IsPathDelimiter(Client.back())) Client.pop_back();
  Config.ClientPath = Client;  // as the window saves what is typed
  Config.SaveToXMLFile("Config.xml");

  PutFile(Dir.Dir() + "client/Map/e.map", "e");
  const TRun Add = Microres({"list", "add", Dir.Dir() + "client/Map/e.map"});
  ASSERT_EQ(Add.Status, 0) << Add.Err;
  Config.LoadFromXMLFile("Config.xml");
  // An absolute path inside the client is stored relative to it, with a Windows separator.
  EXPECT_EQ(Config.FileList.back(), "Map\\e.map");
  EXPECT_EQ(Config.ClientPath, Client);  // the setting itself is left as saved

  const TRun Scan = Microres({"list", "scan"});
  ASSERT_EQ(Scan.Status, 0) << Scan.Err;
  // scan prints the client path joined to the entry with a separator, although the saved path has
  // none.
  EXPECT_TRUE(Has(Scan.Out, DisplayPath(Client + "/Map/e.map") + "\n")) << Scan.Out;
  const TRun Build = Microres({"build"});
  ASSERT_EQ(Build.Status, 0) << Build.Err;
  EXPECT_TRUE(fs::is_regular_file(Target("Map/e.map.z")));
}

TEST_F(TBuiltSample, LinksToFoldersAboveAreNotWalkedAgain) {
  // The skip covers systems where neither a symbolic link nor a junction can be made.
  if (!LinkFolder(Target(""), Target("loop")))
    GTEST_SKIP() << "this system makes no link to a folder here (wine 8 has no reparse points)";
  // Two links lead back to the target root, one at its top and one inside Data. Each is reachable
  // through the other, as the check of loop/Data/up/Map shows.
  ASSERT_TRUE(LinkFolder(Target(""), Target("Data/up")));
  ASSERT_TRUE(fs::is_directory(Target("loop/Data/up/Map")));
  const TRun Package = Microres({"package"});
  ASSERT_EQ(Package.Status, 0) << Package.Err;
  const TRun Inspect = Microres({"inspect", Target("MiniVer.OrvoVer"), "--password", "orvo", "--json"});
  ASSERT_EQ(Inspect.Status, 0) << Inspect.Err;
  // Each library and map appears exactly once in the package, so no folder reached through a link
  // was walked again.
  EXPECT_EQ(Count(Inspect.Out, "{\"name\":\"Data\\\\Hat\""), 1) << Inspect.Out;
  EXPECT_EQ(Count(Inspect.Out, "{\"name\":\"Map\\\\3.map\""), 1) << Inspect.Out;
  EXPECT_EQ(Microres({"verify"}).Status, 0);
}

TEST_F(TBuiltSample, TemporaryFilesOfAKilledRunAreNeitherTakenNorKept) {
  // The ended process's id marks a leftover from a killed run; this test process's own id marks a
  // file of a run still going.
  const unsigned long Gone = EndedProcessId();
  ASSERT_GT(Gone, 0u);
  // Temporary names append .~orvo, the owner's process id, ~ and six characters to the final file
  // name.
  const std::string Killed = Target("Map/3.map.z.~orvo" + std::to_string(Gone) + "~a1B2c3");
  const std::string Running = Target("Data/Hat/Hat.wzl0.~orvo" + std::to_string(::getpid()) + "~x9Y8z7");
  PutFile(Killed, "half a file");
  PutFile(Running, "being written");

  const TRun Build = Microres({"build"});
  ASSERT_EQ(Build.Status, 0) << Build.Err;
  EXPECT_FALSE(fs::exists(Killed));
  EXPECT_TRUE(fs::exists(Running));  // a live run's file is left to it
  const std::string WebConfig = GetFile(Target("web.config"));
  // Neither temporary file reaches web.config: it names no ~orvo file, and every mimeMap carries
  // an extension starting with a dot.
  EXPECT_FALSE(Has(WebConfig, "~orvo")) << WebConfig;
  EXPECT_EQ(Count(WebConfig, "<mimeMap "), Count(WebConfig, "<mimeMap fileExtension=\"."));
  const TRun Verify = Microres({"verify"});
  EXPECT_EQ(Verify.Status, 0) << Verify.Out;
}

TEST_F(TBuiltSample, InspectJsonIsUtf8WhateverTheFileHolds) {
  // A .data title in the ANSI code page with a byte that is no character of it.
  const std::string Title = Utf8ToAnsi("图库") + "\xFF";
  {
    // Version 2, the odd title and a two-byte password in the ANSI code page, with one index entry
    // of 0 and no images.
    TDataWriter Writer(Dir.Dir() + "odd.data", 2, Title, "\xB0\xA1");
    Writer.AddEntry(0);
    Writer.Commit();
  }
  const TRun Library = Microres({"inspect", Dir.Dir() + "odd.data", "--json"});
  ASSERT_EQ(Library.Status, 0) << Library.Err;
  // The JSON must be valid UTF-8 even with the stray 0xFF; what that byte becomes depends on the
  // platform's code page.
  EXPECT_TRUE(IsUtf8(Library.Out));
#ifdef _WIN32
  // Windows' code page 936 holds 0xFF as a character of its own (U+F8F5, for
  // private use); GBK has none there.
  EXPECT_TRUE(Has(Library.Out, "\"title\":\"图库\xEF\xA3\xB5\"")) << Library.Out;
#else
  EXPECT_TRUE(Has(Library.Out, "\"title\":\"图库\\u00ff\"")) << Library.Out;
#endif
  EXPECT_TRUE(Has(Library.Out, "\"password\":\"啊\"")) << Library.Out;

  // A description whose MD5 field holds bytes above 0x7F.
  std::string Description = GetFile(Target("Data/Prizes/Prizes.MiniData"));
  Description.replace(4, 3, "\xC0\xFF\xE4");
  PutFile(Target("Data/Prizes/Prizes.MiniData"), Description);
  const TRun Inspect = Microres({"inspect", Target("Data/Prizes/Prizes.MiniData"), "--json"});
  ASSERT_EQ(Inspect.Status, 0) << Inspect.Err;
  EXPECT_TRUE(IsUtf8(Inspect.Out));
  EXPECT_TRUE(Has(Inspect.Out, "\"md5\":\"\\u00c0\\u00ff\\u00e4")) << Inspect.Out;
  // The package built with the altered description must also inspect as UTF-8.
  const TRun Package = Microres({"package"});
  ASSERT_EQ(Package.Status, 0);
  const TRun InspectPackage = Microres({"inspect", Target("MiniVer.OrvoVer"), "--password", "orvo", "--json"});
  EXPECT_TRUE(IsUtf8(InspectPackage.Out));
}

// Durations are measured on a 32-bit millisecond tick that wraps: a build
// across the wrap reports the few milliseconds it took, not 49 days.
TEST_F(TBuiltSample, DurationsAcrossTheTickWrapStaySmall) {
  // Each read adds 3 to a tick that starts 16 below the wrap, so the sixth read returns 2
  // (0xFFFFFFF0 + 18 wraps to 2). The images and build runs together read it across that point.
  std::atomic<uint32_t> Tick{0xFFFFFFF0u};
  const TFakeTicks Fake([&Tick] { return Tick += 3; });
  ASSERT_EQ(Microres({"images"}).Status, 0);
  fs::remove_all(Target(""));
  const TRun Build = Microres({"build"});
  ASSERT_EQ(Build.Status, 0) << Build.Err;
  // The tick can end above 0 and below its start only if it passed the 32-bit wrap.
  ASSERT_GT(Tick.load(), 0u);
  ASSERT_LT(Tick.load(), 0xFFFFFFF0u);  // the tick wrapped during the runs
  EXPECT_TRUE(Has(Build.Out, "处理完成 : ")) << Build.Out;
  EXPECT_TRUE(Has(Build.Out, "处理完毕:共计耗时:")) << Build.Out;
  // A duration printed in days or hours would show the wrap was counted as elapsed time.
  EXPECT_FALSE(Has(Build.Out, "天")) << Build.Out;
  EXPECT_FALSE(Has(Build.Out, "小时")) << Build.Out;
}
