/*
 * Runs the microres command line in this process against a temporary sample client to check
 * publish. A dry run lists each file it would copy and writes nothing, and a real run copies the
 * built target into an existing destination folder. After one map changes and the client is
 * rebuilt, only that map's .z file is reported and copied. Calls with too few arguments or with
 * --force end with status 2, and a missing destination or a target without a package ends with
 * status 1; each case also writes a message to the error stream.
 */
#include "support/Platform.h"
#include "tests/TestUtil.h"
#include "tests/cli/RunMicrores.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

// The sample client built, published, changed in one map, rebuilt and published again.
TEST(PublishCommand, PublishesABuildAndThenOnlyWhatTheRebuildChanged) {
  TTempDir T;
  const TCurrentDir Cd(T.Dir());
  // The sample must be created and built first, so that T/target holds the package and .z files
  // that publish reads.
  ASSERT_EQ(Microres({"sample", T.Dir()}).Status, 0);
  ASSERT_EQ(Microres({"build"}).Status, 0);
  // The destination must exist beforehand; the error-case test expects status 1 when it does not.
  fs::create_directories(T / "web");

  TRun Dry = Microres({"publish", T / "target", T / "web", "--dry-run"});
  ASSERT_EQ(Dry.Status, 0) << Dry.Err;
  EXPECT_NE(Dry.Out.find("new      MiniVer.OrvoVer"), std::string::npos) << Dry.Out;
  EXPECT_TRUE(fs::is_empty(T / "web"));
  TRun Run = Microres({"publish", T / "target", T / "web"});
  ASSERT_EQ(Run.Status, 0) << Run.Err;
  EXPECT_EQ(GetFile(T / "web/MiniVer.OrvoVer"), GetFile(T / "target/MiniVer.OrvoVer"));

  PutFile(T / "client/Map/3.map", "a changed map");
  ASSERT_EQ(Microres({"build", "--rehash"}).Status, 0);
  Dry = Microres({"publish", T / "target", T / "web", "--dry-run"});
  // The changed map must be reported both as a changed entry and as a file line. No library line
  // may appear, since no image library changed.
  EXPECT_NE(Dry.Out.find("changed  " + DisplayPath("Map/3.map.z")), std::string::npos) << Dry.Out;
  EXPECT_NE(Dry.Out.find("  file " + DisplayPath("Map/3.map.z")), std::string::npos) << Dry.Out;
  EXPECT_EQ(Dry.Out.find("  library "), std::string::npos) << Dry.Out;  // no library changed
  Run = Microres({"publish", T / "target", T / "web"});
  ASSERT_EQ(Run.Status, 0) << Run.Err;
  EXPECT_EQ(GetFile(T / "web/Map/3.map.z"), GetFile(T / "target/Map/3.map.z"));
}

TEST(PublishCommand, WrongCallsAndMissingFoldersAreNamed) {
  TTempDir T;
  const TCurrentDir Cd(T.Dir());  // the crash log goes there
  const struct {
    std::vector<std::string> Args;
    int Status;
  } Cases[] = {
      {{"publish"}, 2},
      {{"publish", T / "target"}, 2},
      {{"publish", T / "target", T / "web", "--force"}, 2},
      {{"publish", T / "target", T / "web"}, 1},  // no such destination folder
      {{"publish", T / "target", T.Dir()}, 1},     // no package in the target
  };
  for (const auto& C : Cases) {
    const TRun R = Microres(C.Args);
    EXPECT_EQ(R.Status, C.Status) << R.Err;
    EXPECT_FALSE(R.Err.empty());
  }
}
