// A build on several workers shows and writes exactly what a build on one does.
#include "app/BuildActions.h"
#include "app/OrderedSteps.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/Platform.h"
#include "tests/TestUtil.h"
#include "tests/app/FakeServices.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A count that threads bring down and wait to reach zero, on a mutex and a
// condition variable: the Windows compiler's library can miss the wake-up of
// a waiter on std::latch (its atomic wait), which would hang these tests there.
class TLatch {
public:
  explicit TLatch(int Count) : FCount(Count) {}
  void CountDown() {
    std::lock_guard<std::mutex> Lock(FLock);
    if (--FCount == 0) FZero.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> Lock(FLock);
    FZero.wait(Lock, [this] { return FCount <= 0; });
  }
  void ArriveAndWait() {
    CountDown();
    Wait();
  }
  bool TryWait() {
    std::lock_guard<std::mutex> Lock(FLock);
    return FCount <= 0;
  }

private:
  std::mutex FLock;
  std::condition_variable FZero;
  int FCount;
};

std::string NoDurations(const std::string& Text) {
  return std::regex_replace(Text, std::regex("([0-9]+(天|小时|分|秒|毫秒))+"), "");
}

// Every log line, bar value and message in the order the window saw them,
// with durations taken out.
class TRecordingServices : public TFakeServices {
public:
  std::vector<std::string> Events;
  void AppendLogLine(const std::string& Text) override {
    TFakeServices::AppendLogLine(Text);
    Events.push_back("log " + NoDurations(Text));
  }
  void ProgressChanged(TProgressBarKind Bar, int Done, int Total) override {
    TFakeServices::ProgressChanged(Bar, Done, Total);
    Events.push_back((Bar == TProgressBarKind::pbTotal ? "total " : "mini ") + std::to_string(Done) + "/" +
                     std::to_string(Total));
  }
  void ShowMessage(const std::string& Text) override { Events.push_back("message " + NoDurations(Text)); }
  void ShowErrorMessage(const std::string& Text) override { Events.push_back("error box " + Text); }
};

// A client of many files of different sizes: entries that share an output
// (Map\a\0.map, Map\b\0.MAP with other bytes, Map\c\0.map with the same as a),
// and sounds and others in sub-folders.
struct TBigClient {
  TTempDir T;
  std::vector<std::string> List;
  TBigClient() {
    for (int I = 0; I < 24; ++I) {
      const std::string Name = "Map\\m" + std::to_string(I) + ".map";
      PutFile(T / ("client/Map/m" + std::to_string(I) + ".map"), std::string((I * 7919) % 300000, char('a' + I % 26)));
      List.push_back(Name);
      if (I == 5) List.insert(List.end(), {"Map\\a\\0.map", "Map\\b\\0.MAP", "Map\\c\\0.map"});
    }
    PutFile(T / "client/Map/a/0.map", "first bytes");
    PutFile(T / "client/Map/b/0.MAP", "other bytes");
    PutFile(T / "client/Map/c/0.map", "first bytes");
    for (int I = 0; I < 10; ++I) {
      PutFile(T / ("client/Wav/" + std::to_string(I) + ".wav"), std::string(100000 * (10 - I), char(I)));
      List.push_back("Wav\\" + std::to_string(I) + ".wav");
      PutFile(T / ("client/Config/s" + std::to_string(I) + "/x.ini"), std::string(I * 999, 'x'));
      List.push_back("Config\\s" + std::to_string(I) + "\\x.ini");
    }
  }
  // Builds into Target with Jobs workers and answers what the window saw.
  std::vector<std::string> Build(const std::string& Target, int Jobs, std::string* Error = nullptr) {
    TRecordingServices Services;
    Services.Inputs.ClientPath = T.Dir() + "client/";
    Services.Inputs.TargetText = T.Dir() + Target + "/";
    Services.List = List;
    TBuildActions Actions(Services);
    Actions.SetJobs(Jobs);
    try {
      Actions.btn_BuilderMiniClientFileClick(true);
    } catch (const EOrvoError& E) {
      if (Error == nullptr) throw;
      *Error = E.what();
    }
    return Services.Events;
  }
  // Every file under the target by relative path; the package is left out (its
  // password block is sealed with random bytes on every build).
  std::map<std::string, std::string> Files(const std::string& Target) const {
    std::map<std::string, std::string> Result;
    for (const auto& E : fs::recursive_directory_iterator(T / Target))
      if (E.is_regular_file() && E.path().filename() != "MiniVer.OrvoVer")
        Result[fs::relative(E.path(), T / Target).generic_string()] = GetFile(E.path().string());
    return Result;
  }
};

// The first event where two runs part, or none.
std::string FirstDifference(const std::vector<std::string>& A, const std::vector<std::string>& B) {
  for (std::size_t I = 0; I < std::max(A.size(), B.size()); ++I)
    if (I >= A.size() || I >= B.size() || A[I] != B[I])
      return "event " + std::to_string(I) + ": " + (I < A.size() ? A[I] : "(none)") + " | " +
             (I < B.size() ? B[I] : "(none)");
  return {};
}

}  // namespace

TEST(ParallelBuild, AnyNumberOfWorkersShowsAndWritesTheSame) {
  TBigClient C;
  const std::vector<std::string> One = C.Build("t1", 1);
  const auto Written = C.Files("t1");
  // a writes Map/0.map.z, b rewrites it with its bytes, c with a's again.
  EXPECT_EQ(Written.at("Map/0.map.z").substr(4, 32), GetFileMD5(C.T / "client/Map/c/0.map"));
  EXPECT_EQ(Written.count("Map/0.MAP.z"), 0u);
  for (int Jobs : {2, 8}) {
    SCOPED_TRACE(Jobs);
    EXPECT_EQ(FirstDifference(C.Build("t" + std::to_string(Jobs), Jobs), One), "");
    EXPECT_EQ(C.Files("t" + std::to_string(Jobs)), Written);
  }
  // A second build over the same target: every entry up to date and nothing
  // rewritten, except the shared output that b and c write in turn.
  const auto Aged = AgeFiles(C.T / "t8");
  const std::vector<std::string> Again1 = C.Build("t1", 1);
  const std::vector<std::string> Again8 = C.Build("t8", 8);
  EXPECT_EQ(FirstDifference(Again8, Again1), "");
  int UpToDate = 0;
  for (const std::string& Line : Again8) UpToDate += Line.find("无需更新:]") != std::string::npos;
  EXPECT_EQ(UpToDate, static_cast<int>(C.List.size()) - 2);
  const std::set<std::string> Rewritten = {"MiniVer.OrvoVer", "web.config", "0.map.z"};
  for (const auto& E : fs::recursive_directory_iterator(C.T / "t8")) {
    if (E.is_regular_file() && Rewritten.count(E.path().filename().string()) == 0) {
      EXPECT_EQ(fs::last_write_time(E.path()), Aged.at(E.path().string())) << E.path();
    }
  }
}

TEST(ParallelBuild, AFailingEntryEndsTheCategoryAsWithOneWorker) {
  TBigClient C;
  C.List.insert(C.List.begin() + 12, "Map\\missing.map");
  std::string Error1, Error8;
  const std::vector<std::string> One = C.Build("t1", 1, &Error1);
  const std::vector<std::string> Eight = C.Build("t8", 8, &Error8);
  EXPECT_EQ(FirstDifference(Eight, One), "");
  EXPECT_EQ(Error8, Error1);
  EXPECT_NE(Error1.find("missing.map"), std::string::npos) << Error1;
  // Everything before the failing entry is there; nothing is half-written.
  const auto Before = C.Files("t1");
  const auto After = C.Files("t8");
  for (const auto& [Path, Bytes] : Before) {
    ASSERT_EQ(After.count(Path), 1u) << Path;
    EXPECT_EQ(After.at(Path), Bytes) << Path;
  }
  for (const auto& [Path, Bytes] : After) {
    EXPECT_FALSE(IsWorkFileName(fs::path(Path).filename().string())) << Path;
    EXPECT_EQ(Bytes.substr(0, 4), "\xDD\xEE\xFF\xCC") << Path;
  }
  EXPECT_FALSE(fs::exists(C.T / "t1/Wav"));  // one worker never starts the next category
}

TEST(ParallelBuild, AStopEndsTheBuildWithEveryFileWholeOrAbsent) {
  // The window closes (or Ctrl-C comes) while files are being compressed.
  class TStopping : public TFakeServices {
  public:
    int Pumps = 0;
    void ProcessMessages() override {
      if (++Pumps == 3) throw EOrvoAbort();
    }
  };
  TBigClient C;
  for (int Jobs : {1, 8}) {
    SCOPED_TRACE(Jobs);
    TStopping Services;
    Services.Inputs.ClientPath = C.T.Dir() + "client/";
    Services.Inputs.TargetText = C.T.Dir() + "stop" + std::to_string(Jobs) + "/";
    Services.List = C.List;
    TBuildActions Actions(Services);
    Actions.SetJobs(Jobs);
    EXPECT_THROW(Actions.btn_BuilderMiniClientFileClick(true), EOrvoAbort);
    EXPECT_FALSE(fs::exists(C.T / ("stop" + std::to_string(Jobs) + "/MiniVer.OrvoVer")));
    int Whole = 0;
    for (const auto& [Path, Bytes] : C.Files("stop" + std::to_string(Jobs))) {
      ASSERT_FALSE(IsWorkFileName(fs::path(Path).filename().string())) << Path;
      // Whole: its zlib stream inflates to bytes with the recorded MD5.
      std::string Out(1 << 20, '\0');
      z_stream Z{};
      ASSERT_EQ(inflateInit(&Z), Z_OK);
      Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Bytes.data()) + 36);
      Z.avail_in = static_cast<uInt>(Bytes.size() - 36);
      Z.next_out = reinterpret_cast<Bytef*>(Out.data());
      Z.avail_out = static_cast<uInt>(Out.size());
      EXPECT_EQ(inflate(&Z, Z_FINISH), Z_STREAM_END) << Path;
      Out.resize(Z.total_out);
      inflateEnd(&Z);
      EXPECT_EQ(MD5OfBytes(Out.data(), Out.size()), Bytes.substr(4, 32)) << Path;
      ++Whole;
    }
    EXPECT_LT(Whole, static_cast<int>(C.List.size()));
  }
}

TEST(ParallelBuild, AnOtherEntryThatIsAFolderIsNamedInTheError) {
  TTempDir T;
  fs::create_directories(T / "client/Config/old.ini");
  TFakeServices Services;
  Services.Inputs.ClientPath = T.Dir() + "client/";
  Services.Inputs.TargetText = T.Dir() + "target/";
  Services.List = {"Config\\old.ini"};
  try {
    TBuildActions(Services).btn_DoOtherFilesClick(false);
    ADD_FAILURE() << "a folder was compressed";
  } catch (const EOrvoError& E) {
    EXPECT_EQ(std::string(E.what()),
              "Cannot compress \"" + DisplayPath(T.Dir() + "client/Config/old.ini") + "\": it is a folder, not a file");
  }
  EXPECT_FALSE(fs::exists(T / "target/Config/old.ini.z"));
}

TEST(OrderedSteps, LinesInListOrderSameKeysInTurnAndFailuresAsInSequence) {
  // Step I sleeps longer the earlier it is, so workers finish in reverse order.
  const std::size_t Count = 12;
  std::atomic<int> RunningOfKey{0};
  std::atomic<bool> Overlap{false};
  std::vector<std::string> Shown;
  std::vector<std::size_t> Begun;
  TOrderedSteps S;
  S.Count = Count;
  S.Jobs = 4;
  S.Weight = [](std::size_t I) { return static_cast<int64_t>(I); };
  S.Key = [](std::size_t I) { return I % 3 == 0 ? std::string("shared") : std::to_string(I); };
  S.Run = [&](std::size_t I, TStepReport& Report) {
    const bool Shared = I % 3 == 0;
    if (Shared && RunningOfKey++ > 0) Overlap = true;
    Report.Line("start " + std::to_string(I));
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (Count - I)));
    if (Shared) --RunningOfKey;
    if (I == 7) {
      Report.ErrorMessage("box 7");
      throw EOrvoError("step 7 failed");
    }
    Report.Line("end " + std::to_string(I));
  };
  S.Begin = [&](std::size_t I) { Begun.push_back(I); };
  S.Line = [&](const std::string& Text) { Shown.push_back(Text); };
  S.ErrorMessage = [&](const std::string& Text) { Shown.push_back(Text); };
  try {
    RunOrdered(S);
    ADD_FAILURE() << "the failure was lost";
  } catch (const EOrvoError& E) {
    EXPECT_STREQ(E.what(), "step 7 failed");
  }
  std::vector<std::string> Expected;
  for (std::size_t I = 0; I < 7; ++I) Expected.insert(Expected.end(), {"start " + std::to_string(I), "end " + std::to_string(I)});
  Expected.insert(Expected.end(), {"start 7", "box 7"});
  EXPECT_EQ(Shown, Expected);
  EXPECT_EQ(Begun, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(Overlap);

}

// Two workers really run two steps side by side: each step waits at a latch
// until the other has arrived, which one worker (or a pool that ignored Jobs)
// never gets past. No step is ever timed.
TEST(OrderedSteps, TwoWorkersRunTwoStepsAtOnce) {
  TLatch BothRunning(2);
  std::vector<std::string> Shown;
  TOrderedSteps S;
  S.Count = 2;
  S.Jobs = 2;
  S.Run = [&](std::size_t I, TStepReport& Report) {
    BothRunning.ArriveAndWait();
    Report.Line("step " + std::to_string(I));
  };
  S.Line = [&](const std::string& Text) { Shown.push_back(Text); };
  RunOrdered(S);
  EXPECT_EQ(Shown, (std::vector<std::string>{"step 0", "step 1"}));
}

// A failure ends the running steps after it at their next check, while the
// steps before it go on (step 0 below waits until step 2 has stopped, so only
// the failure of step 1 can stop it), and a stop (a pump that raises) ends
// every running step; only then does RunOrdered return. A step that never
// stopped would keep the run from returning.
TEST(OrderedSteps, AFailureOrAStopEndsTheRunningStepsAtTheirNextCheck) {
  TLatch Running(3), Step2Stopped(1);
  std::atomic<int> Stopped{0}, Started{0};
  std::vector<std::string> Shown;
  TOrderedSteps S;
  S.Count = 4;
  S.Jobs = 3;
  const auto SpinUntilStopped = [&](TStepReport& Report) {
    try {
      for (;;) Report.CheckStop();
    } catch (const EOrvoAbort&) {
      ++Stopped;
      throw;
    }
  };
  S.Run = [&](std::size_t I, TStepReport& Report) {
    ++Started;
    Report.Line("step " + std::to_string(I));
    Running.ArriveAndWait();
    if (I == 0) Step2Stopped.Wait();
    if (I == 1) throw EOrvoError("step 1 failed");
    if (I == 2) {
      try {
        SpinUntilStopped(Report);
      } catch (...) {
        Step2Stopped.CountDown();
        throw;
      }
    }
  };
  S.Line = [&](const std::string& Text) { Shown.push_back(Text); };
  try {
    RunOrdered(S);
    ADD_FAILURE() << "the failure was lost";
  } catch (const EOrvoError& E) {
    EXPECT_STREQ(E.what(), "step 1 failed");
  }
  EXPECT_EQ(Stopped, 1);
  EXPECT_EQ(Started, 3);  // step 3 never started
  EXPECT_EQ(Shown, (std::vector<std::string>{"step 0", "step 1"}));

  TLatch BothRunning(2);
  Stopped = 0;
  S.Count = 2;
  S.Jobs = 2;
  S.Run = [&](std::size_t, TStepReport& Report) {
    BothRunning.CountDown();
    SpinUntilStopped(Report);
  };
  S.Pump = [&] {
    if (BothRunning.TryWait()) throw EOrvoAbort();
  };
  EXPECT_THROW(RunOrdered(S), EOrvoAbort);
  EXPECT_EQ(Stopped, 2);
}

TEST(NameCache, OneListingServesEverySpellingWithinAScope) {
  TTempDir T;
  PutFile(T / "Map/Old.map.z", "old");
  const TNameCacheScope Scope;
  EXPECT_EQ(NativePath(T.Dir() + "MAP\\old.MAP.z"), DisplayPath(T.Dir() + "Map/Old.map.z"));
  // A name asked for while missing keeps its first spelling for the others.
  const std::string New = NativePath(T.Dir() + "map\\New.map.z");
  EXPECT_EQ(New, DisplayPath(T.Dir() + "Map/New.map.z"));
  PutFile(New, "new");
  EXPECT_EQ(NativePath(T.Dir() + "Map\\NEW.MAP.Z"), New);
  EXPECT_TRUE(FileExists(T.Dir() + "MAP/new.map.z"));
}
