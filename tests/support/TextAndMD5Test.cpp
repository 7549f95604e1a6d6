#include "support/MD5Text.h"
#include "support/TextUtil.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

TEST(TextUtil, UpperCaseTouchesAsciiLettersOnly) {
  EXPECT_EQ(UpperCase("data\\hum.wzl"), "DATA\\HUM.WZL");
  EXPECT_EQ(UpperCase("é中a"), "é中A");
  EXPECT_TRUE(SameText("Data\\Hum.WZL", "data\\hum.wzl"));
  EXPECT_FALSE(SameText("a", "ab"));
}

TEST(TextUtil, Utf16RoundTripsIncludingSurrogatesAndBadBytes) {
  const std::string Text = "a中\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf8ToUtf16(Text).size(), 4u);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(Text)), Text);
  EXPECT_EQ(Utf8ToUtf16LEBytes("a中"), std::string("a\0\x2D\x4E", 4));
  EXPECT_EQ(Utf16LEBytesToUtf8(std::string("a\0\x2D\x4E", 4)), "a中");
  EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), u"\uFFFD\uFFFD");  // cut sequence
}

TEST(TextUtil, ReplaceAllWithEmptyPatternReplacesNothing) {
  EXPECT_EQ(StringReplaceAll("/c/Data/x", "/c/", ""), "Data/x");
  EXPECT_EQ(StringReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(StringReplaceAll("aaa", "a", "aa"), "aaaaaa");
}

TEST(MD5Text, FilesAndTexts) {
  TTempDir T;
  PutFile(T / "abc", "abc");
  PutFile(T / "empty", "");
  EXPECT_EQ(GetFileMD5(T / "abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(GetFileMD5(T / "empty"), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(GetFileMD5(T / "missing"), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(GetFileMD5(T.Dir()), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(GetStrMD5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // Digested in the ANSI code page (GBK bytes D6 D0 for 中).
  EXPECT_EQ(GetStrMD5("中"), MD5OfBytes("\xD6\xD0", 2));
}
