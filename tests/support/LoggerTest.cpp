/*
 * Checks that TLogger queues lines which a TLoggerThread writer drains into files that start with
 * a byte-order mark and hold UTF-16LE text, and that each formatted line also goes to an optional
 * callback. File names are built from an optional prefix, the start time and the tick count. The
 * fixture's TFakeNow and TFakeTicks return its Now and Tick members, so names and stamps are
 * predictable and a test can move time by editing those fields. Most tests drive the writer by
 * calling FlushAllLoggers. Others cover StartLogging/StopLogging, DeleteOldLogs, and loggers or
 * class-level calls racing a writer that stops.
 */
#include "support/Logger.h"
#include "support/LoggerThread.h"
#include "support/OldLogs.h"
#include "support/Platform.h"
#include "support/Streams.h"
#include "support/TextUtil.h"
#include "tests/TestGuards.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Expected first two bytes of every log file; ReadLog and the whole-file comparisons check for
// them.
const std::string Bom = "\xFF\xFE";

// Shared by all tests in this file. The lock lets RecordLine append from whichever thread invokes
// the callback.
std::mutex CallBackLock;
std::vector<std::pair<std::string, TLogLevel>> CallBackLines;

// Callback passed to SetCallBack and SetLogCallBack; it keeps each formatted line and its level in
// call order.
void RecordLine(const std::string& AMsg, TLogLevel ALevel) {
  std::lock_guard<std::mutex> Guard(CallBackLock);
  CallBackLines.emplace_back(AMsg, ALevel);
}

// The whole vector is compared in tests, so those expectations rely on the order ListDirectory
// returns.
std::vector<std::string> FileNames(const std::string& Folder) {
  std::vector<std::string> Names;
  for (const TDirEntry& Entry : ListDirectory(Folder)) Names.push_back(Entry.Name);
  return Names;
}

// A fixed local time and a tick counter the test sets, a writer that only
// runs when the test asks, and the callback record cleared.
class LoggerTest : public ::testing::Test {
protected:
  // Without this, lines recorded by an earlier test would shift the indexes and counts that later
  // tests assert on.
  void SetUp() override {
    std::lock_guard<std::mutex> Guard(CallBackLock);
    CallBackLines.clear();
  }

  // The file's text after checking that it starts with the byte-order mark.
  std::string ReadLog(const std::string& Path) {
    const std::string Bytes = GetFile(Path);
    EXPECT_EQ(Bytes.substr(0, 2), Bom) << Path;
    // UTF-16LE text is made of two-byte units, so an odd size means a partial or mixed write.
    EXPECT_EQ(Bytes.size() % 2, 0u) << Path;
    // Drops the two mark bytes so expectations can be written as plain UTF-8 strings.
    return Utf16LEBytesToUtf8(Bytes.substr(2));
  }

  TTempDir T;
  // Gives the file-name part "2022-05-08_14_03_09" and the line stamp "[22-05-08 14:03:09]" seen
  // in every expectation.
  TLocalTime Now{2022, 5, 8, 14, 3, 9, 0};
  // Atomic because the TFakeTicks lambda may read it on another thread while the test thread
  // assigns it. It appears in names as "_PID5236171".
  std::atomic<uint32_t> Tick{5236171};
  TFakeNow FakeNow{[this] { return Now; }};
  TFakeTicks FakeTicks{[this] { return Tick.load(); }};
  // One-hour interval, so in these tests the writer does not wake on its own. It is declared last
  // so it is destroyed first, while the fakes and the temp folder still exist.
  TLoggerThread Writer{T / "Log\\", std::chrono::hours(1)};
};

}  // namespace

// The error tag is followed by no space, while the other tags are. An empty message still gets its
// stamp and tag. The callback sees each line without "\r\n"; the file holds each line with it.
TEST_F(LoggerTest, LinesCarryTimeStampAndLevelTag) {
  struct Case {
    TLogLevel Level;
    const char* Msg;
    const char* Line;
  };
  const Case Cases[] = {
      {llMessage, "hello", "[22-05-08 14:03:09][I] hello"},
      {llFatal, "down", "[22-05-08 14:03:09][F] down"},
      {llError, "boom", "[22-05-08 14:03:09][E]boom"},
      {llWarning, "中文 text", "[22-05-08 14:03:09][W] 中文 text"},
      {llDebug, "", "[22-05-08 14:03:09][D] "},
  };
  // An empty prefix makes the file name start directly with the date.
  TLogger Logger(T / "Log", "", &Writer);
  Logger.SetCallBack(RecordLine);
  std::string Expected;
  for (const Case& C : Cases) {
    Logger.Log(C.Msg, C.Level);
    Expected += std::string(C.Line) + "\r\n";
  }
  Writer.FlushAllLoggers();

  ASSERT_EQ(CallBackLines.size(), std::size(Cases));
  for (std::size_t I = 0; I < std::size(Cases); ++I) {
    EXPECT_EQ(CallBackLines[I].first, Cases[I].Line);
    EXPECT_EQ(CallBackLines[I].second, Cases[I].Level);
  }
  // Name = prefix + start time + "_PID" + tick; here the prefix is empty.
  const std::string File = T / "Log/2022-05-08_14_03_09_PID5236171.log";
  EXPECT_EQ(GetFile(File), Bom + Utf8ToUtf16LEBytes(Expected));
}

// Tick is read when each logger is constructed, so three loggers with the same prefix and clock
// get three different names. 4000000000 exceeds the signed 32-bit range and must still print
// unsigned. Silent never logs, so it leaves no file.
TEST_F(LoggerTest, NamesDifferByTickAndOnlyLoggersWithLinesMakeFiles) {
  Tick = 4000000000u;
  TLogger First(T / "Log", "Client", &Writer);
  Tick = 7;
  TLogger Second(T / "Log", "Client", &Writer);
  Tick = 8;
  TLogger Silent(T / "Log", "Client", &Writer);
  First.Log("one", llMessage);
  Second.Log("two", llMessage);
  Writer.FlushAllLoggers();

  EXPECT_EQ(FileNames(T / "Log"), (std::vector<std::string>{"Client2022-05-08_14_03_09_PID4000000000.log",
                                                            "Client2022-05-08_14_03_09_PID7.log"}));
  EXPECT_EQ(ReadLog(T / "Log/Client2022-05-08_14_03_09_PID7.log"), "[22-05-08 14:03:09][I] two\r\n");
}

// The second pass appends to the file the first pass opened, even though Now moved one second. The
// name keeps 14_03_09, while each line's stamp is taken from the clock when Log is called.
TEST_F(LoggerTest, LaterPassesAppendToTheOpenFile) {
  TLogger Logger(T / "Log", "", &Writer);
  Logger.Log("first", llMessage);
  Writer.FlushAllLoggers();
  Now.Second = 10;
  Logger.Log("second", llError);
  Logger.Log("third", llMessage);
  Writer.FlushAllLoggers();

  EXPECT_EQ(FileNames(T / "Log"), std::vector<std::string>{"2022-05-08_14_03_09_PID5236171.log"});
  EXPECT_EQ(ReadLog(T / "Log/2022-05-08_14_03_09_PID5236171.log"),
            "[22-05-08 14:03:09][I] first\r\n[22-05-08 14:03:10][E]second\r\n[22-05-08 14:03:10][I] third\r\n");
}

// Other holds the expected file with writes denied. The logger then opens a fresh name built from
// the clock and tick current at that moment (14_04_09, PID99). Both queued lines land there.
TEST_F(LoggerTest, FileHeldByAnotherWriterMakesANewFileWithoutLosingTheLine) {
  TLogger Logger(T / "Log", "", &Writer);
  const std::string Held = T / "Log/2022-05-08_14_03_09_PID5236171.log";
  PutFile(Held, Bom);
  TFileStream Other(Held, TFileMode::fmOpenWriteDenyWrite);
  Now.Minute = 4;
  Tick = 99;
  Logger.Log("moved", llWarning);
  Logger.Log("still here", llMessage);
  Writer.FlushAllLoggers();

  // The held file still holds only its mark, so nothing reached it.
  EXPECT_EQ(GetFile(Held), Bom);
  EXPECT_EQ(ReadLog(T / "Log/2022-05-08_14_04_09_PID99.log"),
            "[22-05-08 14:04:09][W] moved\r\n[22-05-08 14:04:09][I] still here\r\n");
}

// A plain file where the folder's parent should be makes the log folder impossible to create. The
// pass must not throw, the callback still receives the line, and the blocking file is left
// untouched.
TEST_F(LoggerTest, UnwritableFolderDropsLinesButTheCallBackStillGetsThem) {
  PutFile(T / "NotAFolder", "x");
  TLogger Logger(T / "NotAFolder/Log", "", &Writer);
  Logger.SetCallBack(RecordLine);
  Logger.Log("lost", llError);
  EXPECT_NO_THROW(Writer.FlushAllLoggers());

  ASSERT_EQ(CallBackLines.size(), 1u);
  EXPECT_EQ(CallBackLines[0].first, "[22-05-08 14:03:09][E]lost");
  EXPECT_EQ(GetFile(T / "NotAFolder"), "x");
}

// The logger is destroyed before any pass. Its queued line must still be written by the next
// flush.
TEST_F(LoggerTest, AFreedLoggerWritesTheLinesNoPassHasTaken) {
  {
    TLogger Logger(T / "Log", "Gone", &Writer);
    Logger.Log("last words", llFatal);
  }
  Writer.FlushAllLoggers();
  EXPECT_EQ(ReadLog(T / "Log/Gone2022-05-08_14_03_09_PID5236171.log"), "[22-05-08 14:03:09][F] last words\r\n");
}

TEST_F(LoggerTest, LinesFromManyThreadsArriveWholeAndInOrderPerThread) {
  constexpr int Threads = 4, Lines = 300;
  {
    // Scoped so that Busy's destruction finishes writing before the folder is read.
    TLoggerThread Busy(T / "Busy", std::chrono::milliseconds(1));
    std::vector<std::thread> Loggers;
    for (int N = 0; N < Threads; ++N)
      Loggers.emplace_back([&Busy, N] {
        for (int I = 0; I < Lines; ++I) Busy.Default().Log(std::to_string(N) + ":" + std::to_string(I), llDebug);
      });
    for (std::thread& Th : Loggers) Th.join();
  }
  const std::vector<std::string> Names = FileNames(T / "Busy");
  ASSERT_EQ(Names.size(), 1u);
  const std::string Text = ReadLog(T / "Busy/" + Names[0]);
  std::vector<int> Next(Threads, 0);
  std::size_t Pos = 0, Count = 0;
  const std::string Prefix = "[22-05-08 14:03:09][D] ";
  while (Pos < Text.size()) {
    const std::size_t End = Text.find("\r\n", Pos);
    ASSERT_NE(End, std::string::npos);
    const std::string Line = Text.substr(Pos, End - Pos);
    // rfind with position 0 tests for the prefix at the start only.
    ASSERT_EQ(Line.rfind(Prefix, 0), 0u) << Line;
    const std::size_t Colon = Line.find(':', Prefix.size());
    const int N = std::stoi(Line.substr(Prefix.size(), Colon - Prefix.size()));
    // Next[N] is the index expected from thread N. Any gap, repeat or reorder within a thread
    // fails here.
    EXPECT_EQ(std::stoi(Line.substr(Colon + 1)), Next[N]++) << Line;
    // Skips the two-byte "\r\n".
    Pos = End + 2;
    ++Count;
  }
  EXPECT_EQ(Count, static_cast<std::size_t>(Threads * Lines));
}

// No flush is called here; the 20 ms writer must write on its own. The loop polls up to 500 times
// at 10 ms until the file is larger than its 2-byte mark.
TEST_F(LoggerTest, WriterWakesByItselfAfterItsInterval) {
  TLoggerThread Quick(T / "Quick", std::chrono::milliseconds(20));
  Quick.Default().Log("soon", llMessage);
  const std::string File = T / "Quick/2022-05-08_14_03_09_PID5236171.log";
  for (int Try = 0; Try < 500 && FileSizeOf(File) <= 2; ++Try) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadLog(File), "[22-05-08 14:03:09][I] soon\r\n");
}

TEST_F(LoggerTest, StartUpAndShutdownServeTheDefaultLoggerInTheLogFolder) {
  // The 2022-04-30 file is more than seven days before Now and should be deleted by StartLogging;
  // the 2022-05-07 one is kept.
  PutFile(T / "Base/Log/2022-05-07_10_00_00_PID1.log", Bom);
  PutFile(T / "Base/Log/2022-04-30_23_59_59_PID2.log", Bom);
  // Starts the global writer with its default logger in Base/Log; LoggerThread is the global
  // pointer it sets.
  StartLogging(T / "Base");
  ASSERT_NE(LoggerThread.load(), nullptr);
  EXPECT_EQ(FileNames(T / "Base/Log"), std::vector<std::string>{"2022-05-07_10_00_00_PID1.log"});

  TLogger::SetLogCallBack(RecordLine);
  TLogger::AddLog("fatal", llFatal);
  TLogger::LogInfo("info");
  TLogger::LogError("error");
  TLogger::LogWarning("warning");
  TLogger::LogDebug("debug");
  StopLogging();  // well within the writer's 3 seconds
  EXPECT_EQ(LoggerThread.load(), nullptr);
  // After StopLogging this call reaches neither the callback nor a file, which is why five lines
  // are expected, not six.
  TLogger::LogInfo("after shutdown");
  TLogger::SetLogCallBack(nullptr);

  EXPECT_EQ(CallBackLines.size(), 5u);
  EXPECT_EQ(ReadLog(T / "Base/Log/2022-05-08_14_03_09_PID5236171.log"),
            "[22-05-08 14:03:09][F] fatal\r\n[22-05-08 14:03:09][I] info\r\n[22-05-08 14:03:09][E]error\r\n"
            "[22-05-08 14:03:09][W] warning\r\n[22-05-08 14:03:09][D] debug\r\n");
}

// The file's date is kept while Now lies less than eight whole days from its midnight, in either
// direction. So 2022-01-08 23:59:59.999 keeps it and 2022-01-09 00:00 deletes it. Likewise
// 2021-12-24 00:00:00.001 keeps it and 2021-12-24 00:00 deletes it.
TEST_F(LoggerTest, OldLogsAreThoseMoreThanSevenWholeDaysFromTheirDate) {
  struct Case {
    TLocalTime Now;
    bool Deleted;
  };
  // The file's date is 2022-01-01; days are counted from its midnight.
  const Case Cases[] = {
      {{2022, 1, 8, 23, 59, 59, 999}, false},
      {{2022, 1, 9, 0, 0, 0, 0}, true},
      {{2022, 3, 1, 12, 0, 0, 0}, true},
      {{2021, 12, 24, 0, 0, 0, 1}, false},
      {{2021, 12, 24, 0, 0, 0, 0}, true},
  };
  // Names that do not match the dated pattern exactly are kept: a prefix, no time part, an
  // impossible date, unpadded fields, a bare year. "1899-12-30" is kept as well, even though its
  // date is long past.
  const std::vector<std::string> AlwaysKept = {
      "ClientLog2022-01-01_10_00_00_PID1.log", "abc.log", "2022-01-01.txt", "2022-02-30_10_00_00_PID1.log",
      "2022-1-1_10_00_00_PID1.log", "1899-12-30_00_00_00_PID1.log", "2022.log"};
  for (const Case& C : Cases) {
    // A fresh folder per case, so a deletion in one case cannot affect the next.
    TTempDir Dir;
    for (const std::string& Name : AlwaysKept) PutFile(Dir / Name, Bom);
    PutFile(Dir / "2022-01-01_10_00_00_PID1.log", Bom);
    // A directory with a log-like name must be left alone.
    std::filesystem::create_directories(Dir / "2021-01-01.log");
    // DeleteOldLogs reads the clock through the fake, so setting Now chooses the case.
    Now = C.Now;
    DeleteOldLogs(Dir.Dir());

    EXPECT_EQ(FileExists(Dir / "2022-01-01_10_00_00_PID1.log"), !C.Deleted)
        << C.Now.Year << "-" << C.Now.Month << "-" << C.Now.Day;
    for (const std::string& Name : AlwaysKept) EXPECT_TRUE(FileExists(Dir / Name)) << Name;
    EXPECT_TRUE(DirectoryExists(Dir / "2021-01-01.log"));
  }
}

TEST(LoggerFolder, DefaultBaseFolderIsTheProgramsOwn) {
  const std::string Folder = ProgramFolder();
  ASSERT_FALSE(Folder.empty());
  // The folder comes back with a trailing delimiter, so names can be appended directly.
  EXPECT_TRUE(IsPathDelimiter(Folder.back()));
  EXPECT_TRUE((FileExists(Folder + "support_tests") || FileExists(Folder + "support_tests.exe")));
}

// Loggers freed on one thread while the writer stops on another: each logger
// either unregisters before the writer detaches it or finds itself detached;
// none reaches a writer that is gone. (Run under ThreadSanitizer too.)
TEST_F(LoggerTest, LoggersFreedWhileTheirWriterStops) {
  // Twenty rounds give the race between unregistering and stopping many chances to interleave.
  for (int Round = 0; Round < 20; ++Round) {
    auto Stopping = std::make_unique<TLoggerThread>(T / "Stop", std::chrono::milliseconds(1));
    std::vector<std::unique_ptr<TLogger>> Loggers;
    for (int N = 0; N < 8; ++N) {
      Loggers.push_back(std::make_unique<TLogger>(T / "Stop", "L" + std::to_string(N), Stopping.get()));
      Loggers.back()->Log("line", llMessage);
    }
    // Loggers are destroyed on Freeing while this thread destroys their writer at the same time.
    std::thread Freeing([&Loggers] { Loggers.clear(); });
    Stopping.reset();
    Freeing.join();
  }
  // At least some lines from the rounds must have reached files.
  EXPECT_FALSE(FileNames(T / "Stop").empty());
}

// Class-level logging from other threads while the program shuts the writer
// down: every call either reaches the default logger or is ignored.
TEST_F(LoggerTest, ClassLevelLoggingWhileTheWriterShutsDown) {
  // Each round starts logging in the same base, then stops it while three threads are still
  // calling.
  for (int Round = 0; Round < 10; ++Round) {
    StartLogging(T / "Base");
    std::atomic<bool> Go{true};
    std::vector<std::thread> Callers;
    for (int N = 0; N < 3; ++N)
      Callers.emplace_back([&Go] {
        for (int I = 0; I < 2000 && Go; ++I) TLogger::LogInfo("busy");
      });
    // Gives the callers time to start before the shutdown begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    StopLogging();
    // Cleared after StopLogging so the callers are still logging during shutdown.
    Go = false;
    for (std::thread& Caller : Callers) Caller.join();
    EXPECT_EQ(LoggerThread.load(), nullptr);
  }
}
