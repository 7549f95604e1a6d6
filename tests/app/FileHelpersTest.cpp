/*
 * Checks GetDurationText and the FindFiles and FindSubDirs walks over temporary folders. Listings
 * append to the given vector, join names to the root with a backslash, and leave the vector
 * untouched when the root is missing.
 */
#include "app/FileHelpers.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

TEST(FileHelpers, DurationText) {
  // Units run from days down to milliseconds, and zero units are left out: 3605000 is one hour, no
  // minutes and five seconds. The largest uint32_t, 4294967295 ms, is 49 days plus 61367295 ms,
  // which is 17 h, 2 min, 47 s and 295 ms.
  const std::pair<uint32_t, const char*> Cases[] = {
      {0, ""},           {999, "999毫秒"},      {1000, "1秒"},
      {60000, "1分"},    {3605000, "1小时5秒"}, {86400000, "1天"},
      {90061001, "1天1小时1分1秒1毫秒"},        {4294967295u, "49天17小时2分47秒295毫秒"},
  };
  for (const auto& [Ms, Text] : Cases) EXPECT_EQ(GetDurationText(Ms), Text) << Ms;
}

TEST(FileHelpers, RecursiveListingVisitsFoldersDepthFirst) {
  TTempDir T;
  for (const char* F : {"Root/1.map", "Root/A/2.map", "Root/A/B/3.map", "Root/C/4.map", "Root/C/x.txt"})
    PutFile(T / F, "");
  const std::string Root = T.Dir() + "Root";
  std::vector<std::string> Maps;
  FindFiles(Root, "*.map", Maps, true);
  EXPECT_EQ(Maps, (std::vector<std::string>{Root + "\\1.map", Root + "\\A\\2.map", Root + "\\A\\B\\3.map",
                                            Root + "\\C\\4.map"}));
  std::vector<std::string> All;
  FindFiles(Root, "*.*", All, true);
  // With *.* folders match too. Each folder's own entries come before any subfolder's content, and
  // A's whole subtree comes before C.
  EXPECT_EQ(All, (std::vector<std::string>{Root + "\\1.map", Root + "\\A", Root + "\\C", Root + "\\A\\2.map",
                                           Root + "\\A\\B", Root + "\\A\\B\\3.map", Root + "\\C\\4.map",
                                           Root + "\\C\\x.txt"}));
  std::vector<std::string> Dirs;
  FindSubDirs(Root, Dirs);
  EXPECT_EQ(Dirs, (std::vector<std::string>{Root + "\\A", Root + "\\A\\B", Root + "\\C"}));
  std::vector<std::string> None{"kept"};
  FindFiles(T.Dir() + "missing", "*.*", None, true);
  EXPECT_EQ(None, std::vector<std::string>{"kept"});
}

TEST(FileHelpers, FlatListingTakesFilesOnlyAndAppends) {
  TTempDir T;
  for (const char* F : {"b.MAP", "a.map", "sub.map/x"}) PutFile(T / F, "");
  std::vector<std::string> List{"first"};
  FindFiles(T.Dir(), "*.map", List, false);
  // Only the top folder is read, the pattern ignores case, the folder sub.map is not taken, and
  // a.map comes before b.MAP.
  EXPECT_EQ(List, (std::vector<std::string>{"first", T.Dir() + "a.map", T.Dir() + "b.MAP"}));
}

TEST(FileHelpers, PumpRunsBetweenEntries) {
  TTempDir T;
  for (const char* F : {"R/1.map", "R/2.map", "R/3.map"}) PutFile(T / F, "");
  int Pumps = 0;
  std::vector<std::string> List;
  FindFiles(T.Dir() + "R", "*.map", List, true, [&] { ++Pumps; });
  EXPECT_EQ(Pumps, 4);  // the folder walk and the matches: after every entry but the first
}
