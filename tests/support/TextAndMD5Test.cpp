/*
 * Tests the text helpers and MD5 digests: ASCII-only upper-casing and case-blind comparison, UTF-8
 * to UTF-16 conversion with surrogate pairs and cut sequences, replace-all, and digests of files
 * and strings. The last test computes a file's digest in the parent, then again in a forked child
 * under an address-space limit, and compares the two through a pipe.
 */
#include "support/MD5Text.h"
#include "support/TextUtil.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>

TEST(TextUtil, UpperCaseTouchesAsciiLettersOnly) {
  EXPECT_EQ(UpperCase("data\\hat.wzl"), "DATA\\HAT.WZL");
  EXPECT_EQ(UpperCase("é中a"), "é中A");
  EXPECT_TRUE(SameText("Data\\Hat.WZL", "data\\hat.wzl"));
  EXPECT_FALSE(SameText("a", "ab"));
}

TEST(TextUtil, Utf16RoundTripsIncludingSurrogatesAndBadBytes) {
  const std::string Text = "a中\xF0\x9F\x98\x80";
  // One unit for "a", one for 中 and a surrogate pair for the four-byte emoji: 1 + 1 + 2 = 4.
  EXPECT_EQ(Utf8ToUtf16(Text).size(), 4u);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(Text)), Text);
  // 中 is U+4E2D, so little-endian it follows "a\0" as 2D 4E.
  EXPECT_EQ(Utf8ToUtf16LEBytes("a中"), std::string("a\0\x2D\x4E", 4));
  EXPECT_EQ(Utf16LEBytesToUtf8(std::string("a\0\x2D\x4E", 4)), "a中");
  EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), u"\uFFFD\uFFFD");  // cut sequence
}

TEST(TextUtil, ReplaceAllWithEmptyPatternReplacesNothing) {
  EXPECT_EQ(StringReplaceAll("/c/Data/x", "/c/", ""), "Data/x");
  EXPECT_EQ(StringReplaceAll("abc", "", "x"), "abc");
  // Inserted text is not searched again, so each of the three "a" becomes "aa": six in all.
  EXPECT_EQ(StringReplaceAll("aaa", "a", "aa"), "aaaaaa");
}

TEST(MD5Text, FilesAndTexts) {
  TTempDir T;
  PutFile(T / "abc", "abc");
  PutFile(T / "empty", "");
  EXPECT_EQ(GetFileMD5(T / "abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(GetFileMD5(T / "empty"), "D41D8CD98F00B204E9800998ECF8427E");
  // A missing file and a folder digest the same as the empty file.
  EXPECT_EQ(GetFileMD5(T / "missing"), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(GetFileMD5(T.Dir()), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(GetStrMD5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // Digested in the ANSI code page (GBK bytes D6 D0 for 中).
  EXPECT_EQ(GetStrMD5("中"), MD5OfBytes("\xD6\xD0", 2));
}

// Under an address-space limit that leaves no room to map the file, the
// digest is still that of the file's bytes, read in blocks: never the digest
// of empty content for a file that holds data.
TEST(MD5Text, FileThatCannotBeMappedIsReadInstead) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not run under an address-space limit";
#elif defined(_WIN32)
  GTEST_SKIP() << "the limit is set in a forked child, and Windows does not fork";
#else
  TTempDir T;
  const std::string Big = T / "big";
  {
    std::ofstream Out(Big, std::ios::binary);
    // Seeking to 64 MiB minus 3 and writing three bytes makes a 64 MiB file, almost all zeros.
    Out.seekp((64 << 20) - 3);
    Out << "end";
  }
  const std::string Expected = GetFileMD5(Big);
  ASSERT_NE(Expected, "D41D8CD98F00B204E9800998ECF8427E");

  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    long Pages = 0;
    std::ifstream("/proc/self/statm") >> Pages;
    // The limit is the child's current size plus 24 MiB, too little to map the 64 MiB file whole.
    const rlim_t Limit = static_cast<rlim_t>(Pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (24u << 20);
    const rlimit Rl{Limit, Limit};
    // Stays "setrlimit" if the limit cannot be set, so that failure shows in the comparison.
    std::string Result = "setrlimit";
    if (::setrlimit(RLIMIT_AS, &Rl) == 0) {
      try {
        Result = GetFileMD5(Big);
      } catch (...) {
        Result = "raised";
      }
    }
    (void)!::write(Pipe[1], Result.data(), Result.size());
    ::_exit(0);
  }
  ::close(Pipe[1]);
  std::string Result;
  char Buffer[64];
  // The parent closed its write end first, so read returns 0 once the child exits and the loop
  // ends.
  for (ssize_t N; (N = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Result.append(Buffer, static_cast<std::size_t>(N));
  ::close(Pipe[0]);
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  EXPECT_EQ(Result, Expected);
#endif
}
