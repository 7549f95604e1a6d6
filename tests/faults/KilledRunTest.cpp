// Runs killed part-way, from outside, then run again: the outputs end with the
// bytes of a run that was never interrupted, and nothing of the killed run is
// left behind.
#include "tests/TestUtil.h"
#include "tests/faults/FaultTestUtil.h"

#include <sys/resource.h>

#include <chrono>

using namespace faults;

namespace {

using TClock = std::chrono::steady_clock;

// The sample client, built once into "clean" (the current folder is its own).
class TKilledRun : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(Microres({"sample", Dir.Dir()}).Status, 0);
    const TClock::time_point Start = TClock::now();
    const TRun Build = Microres({"build", "--target", Dir / "clean"});
    BuildTime = std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - Start);
    ASSERT_EQ(Build.Status, 0) << Build.Err;
    Clean = FilesUnder(Dir / "clean");
    // A build over an earlier one declares the earlier web.config's extension too.
    ASSERT_EQ(Microres({"build", "--target", Dir / "clean"}).Status, 0);
    CleanOverWebConfig = FilesUnder(Dir / "clean").at("web.config");
  }

  TTempDir Dir;
  TCurrentDir Here{Dir.Dir()};
  std::chrono::microseconds BuildTime{};
  std::map<std::string, std::string> Clean;
  std::string CleanOverWebConfig;
};

}  // namespace

TEST_F(TKilledRun, BuildKilledAtSeveralPointsEndsAsACleanBuild) {
  constexpr int Points = 8;
  int Killed = 0;
  for (int K = 1; K < Points; ++K) {
    SCOPED_TRACE("killed after " + std::to_string(K) + "/" + std::to_string(Points) + " of a build");
    const std::string Target = Dir / ("killed" + std::to_string(K));
    // Every source is read as in the clean build, so the points fall where they did there.
    Killed += RunKilled({"build", "--target", Target, "--rehash"}, BuildTime * K / Points);
    std::map<std::string, std::string> Expected = Clean;
    if (fs::exists(Target + "/web.config")) Expected["web.config"] = CleanOverWebConfig;  // killed once done
    const TRun Again = Microres({"build", "--target", Target});
    ASSERT_EQ(Again.Status, 0) << Again.Err;
    ExpectSameFiles(FilesUnder(Target), Expected);
  }
  EXPECT_GT(Killed, 0);  // the points fell inside the builds
}

// A merge into a library killed part-way, then merged again: the library has
// the bytes of a merge that ran through, in both formats. The kills come
// while the library grows (at chosen sizes, through a file-size limit whose
// signal ends the process as abruptly as SIGKILL) and at chosen times.
TEST_F(TKilledRun, MergeKilledPartWayEndsAsACleanMerge) {
  for (const char* Library : {"Hat", "Prizes"}) {
    SCOPED_TRACE(Library);
    const std::string Parts = Dir / ("clean/Data/" + std::string(Library));
    const TClock::time_point Start = TClock::now();
    ASSERT_EQ(Microres({"merge", Parts, Dir / "merged"}).Status, 0);
    const auto MergeTime = std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - Start);
    const std::map<std::string, std::string> Merged = FilesUnder(Dir / "merged");
    std::size_t LibrarySize = 0;
    for (const auto& [Name, Bytes] : Merged) LibrarySize = std::max(LibrarySize, Bytes.size());

    constexpr int Points = 8;
    for (int K = 1; K < Points; ++K) {
      const std::string Out = Dir / ("out" + std::to_string(K));
      SCOPED_TRACE("killed at " + std::to_string(K) + "/" + std::to_string(Points));
      const rlim_t Limit = static_cast<rlim_t>(LibrarySize * K / Points);
      EXPECT_TRUE(RunKilled({"merge", Parts, Out}, std::chrono::microseconds(0), [Limit] {
        const rlimit Rl{Limit, Limit};
        ::setrlimit(RLIMIT_FSIZE, &Rl);
      }));
      RunKilled({"merge", Parts, Out}, MergeTime * K / Points);  // and killed again, or not
      const TRun Again = Microres({"merge", Parts, Out});
      ASSERT_EQ(Again.Status, 0) << Again.Err;
      ExpectSameFiles(FilesUnder(Out), Merged);
      fs::remove_all(Out);
    }
    fs::remove_all(Dir / "merged");
  }
}
