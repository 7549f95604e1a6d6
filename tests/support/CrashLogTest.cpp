/*
 * Checks WriteExceptionLog, which appends CR LF records to !OrvoExceptionLog.txt in the current
 * directory; TCurrentDir points that at a temporary folder. A record is a start line with the
 * time, the message line, 26 dashes, "Stack list:" and the stack lines. The optional vector
 * receives that stack. A deleted log starts over, and a log that cannot be written is dropped
 * without raising.
 */
#include "support/CrashLog.h"
#include "support/EOrvoError.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// noinline keeps RaiseFromHere as its own frame so the first stack line can name it.
[[gnu::noinline]] void RaiseFromHere(const std::string& Message) { throw EOrvoError(Message); }

std::vector<std::string> SplitCrLf(const std::string& Text) {
  std::vector<std::string> Lines;
  std::size_t Pos = 0;
  while (Pos < Text.size()) {
    const std::size_t End = Text.find("\r\n", Pos);
    EXPECT_NE(End, std::string::npos) << "every line ends with CR LF";
    // Stops on a tail without CR LF instead of looping forever on npos.
    if (End == std::string::npos) break;
    Lines.push_back(Text.substr(Pos, End - Pos));
    Pos = End + 2;
  }
  return Lines;
}

}  // namespace

TEST(CrashLog, RecordsFollowEachOtherWithTheRaisePointStack) {
  TTempDir T;
  TCurrentDir Here(T.Dir());
  std::vector<std::string> Stack;
  try {
    RaiseFromHere("first");
  } catch (const EOrvoError& E) {
    WriteExceptionLog(nullptr, E, &Stack);
  }
  try {
    RaiseFromHere("");
  } catch (const EOrvoError& E) {
    WriteExceptionLog(nullptr, E);
  }
  const std::vector<std::string> Lines = SplitCrLf(GetFile(T / "!OrvoExceptionLog.txt"));
  ASSERT_GE(Lines.size(), 8u);
  EXPECT_EQ(Lines[0].rfind("===Start,Time  ", 0), 0u);
  EXPECT_EQ(Lines[0].substr(Lines[0].size() - 10), "==========");
  EXPECT_EQ(Lines[1], "Exception Message:first");
  EXPECT_EQ(Lines[2], std::string(26, '-'));
  EXPECT_EQ(Lines[3], "Stack list:");
  // The raise point comes first, named, before its callers.
  ASSERT_GE(Stack.size(), 2u);
  EXPECT_NE(Stack[0].find("RaiseFromHere"), std::string::npos) << Stack[0];
  EXPECT_NE(Stack[1].find("CrashLog_RecordsFollowEachOtherWithTheRaisePointStack_Test"), std::string::npos) << Stack[1];
  // The second record starts right after the first record's last stack line.
  const std::size_t Second = 4 + Stack.size();
  ASSERT_GT(Lines.size(), Second + 1);
  EXPECT_EQ(Lines[Second].rfind("===Start,Time  ", 0), 0u);
  EXPECT_EQ(Lines[Second + 1], "Exception Message:");
}

TEST(CrashLog, DeletedLogStartsOverAndChineseIsWrittenInTheAnsiCodePage) {
  TTempDir T;
  TCurrentDir Here(T.Dir());
  WriteExceptionLog(nullptr, EOrvoError("old"));
  std::filesystem::remove(T / "!OrvoExceptionLog.txt");
  WriteExceptionLog(nullptr, EOrvoError("中文"));
  const std::string Log = GetFile(T / "!OrvoExceptionLog.txt");
  EXPECT_EQ(Log.find("old"), std::string::npos);
  // The message must appear as ANSI code page bytes rather than UTF-8.
  EXPECT_NE(Log.find("Exception Message:\xD6\xD0\xCE\xC4\r\n"), std::string::npos);
}

TEST(CrashLog, UnwritableLogIsDropped) {
  TTempDir T;
  // A folder with the log's name blocks opening the file; the call must not raise and must leave
  // Stack untouched.
  std::filesystem::create_directories(T / "!OrvoExceptionLog.txt");  // a folder in the way
  TCurrentDir Here(T.Dir());
  std::vector<std::string> Stack{"kept"};
  EXPECT_NO_THROW(WriteExceptionLog(nullptr, EOrvoError("lost"), &Stack));
  EXPECT_EQ(Stack, std::vector<std::string>{"kept"});  // no record, no copy of its stack
}
