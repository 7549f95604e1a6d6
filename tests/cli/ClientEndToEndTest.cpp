/*
 * Drives the microres client command against a built sample target, served by nginx, by a server
 * that never answers, or not at all through a closed port. TClientEndToEnd makes and builds the
 * sample in SetUp; each test then runs the client into fresh folders and checks its exit status,
 * its messages and the files it downloads. With --export, the images are written as PNGs and
 * compared texel by texel against the original libraries. Further tests cover a rebuild after one
 * library changes, failure statuses and messages, HTTPS with a private certificate, timeouts, and
 * output written to a file that survives a kill.
 */
#include "tests/cli/RunMicrores.h"
#include "imagelib/OpenImageLibrary.h"
#include "imagelib/PngCodec.h"
#include "imagelib/Texture.h"
#include "tests/NginxServer.h"
#include "tests/client/HangingServer.h"
#include "tests/client/SelfSignedCertificate.h"
#include "tests/TestUtil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The sample client built into DIR/target, as an operator publishes it.
class TClientEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    MICRORES_SKIP_WITHOUT_NGINX();
    ASSERT_EQ(Microres({"sample", T / "s"}).Status, 0);
    TCurrentDir Here(T / "s");
    const TRun Build = Microres({"build"});
    ASSERT_EQ(Build.Status, 0) << Build.Err;
  }
  TTempDir T;
};

TEST_F(TClientEndToEnd, ImagesOfEveryLibraryArriveOverNginxAsTheOriginalsDecodeThem) {
  // The libraries of the build: a folder with a description under target/Data.
  std::map<std::string, std::string> Originals;  // library name -> original library file
  // A library is a folder under target/Data that holds Name/Name.MiniData; its original is
  // Name.wzl or Name.data in the client.
  for (const auto& Entry : fs::directory_iterator(T / "s/target/Data")) {
    const std::string Name = Entry.path().filename().string();
    if (!fs::exists(Entry.path() / (Name + ".MiniData"))) continue;
    for (const char* Ext : {".wzl", ".data"})
      if (fs::exists(T / ("s/client/Data/" + Name + Ext))) Originals[Name] = T / ("s/client/Data/" + Name + Ext);
  }
  ASSERT_GE(Originals.size(), 2u);

  TNginxServer Server(T / "s/target");
  // --images and --seed choose which images to fetch; --export writes them under
  // png/Data/<library>/<index>.png, and Map\3.map is fetched as a whole file.
  const TRun Run = Microres({"client", Server.Url(), T / "c", "--password", "orvo", "--images", "15", "--seed", "7",
                             "--export", T / "png", "Map\\3.map"});
  ASSERT_EQ(Run.Status, 0) << Run.Out << Run.Err;
  EXPECT_NE(Run.Out.find(" 0 undecodable, 0 missing;"), std::string::npos) << Run.Out;
  EXPECT_EQ(GetFile(T / "c/Map/3.map"), GetFile(T / "s/client/Map/3.map"));

  for (const auto& [Name, File] : Originals) {
    SCOPED_TRACE(Name);
    const std::unique_ptr<TWMImages> Original = OpenImageLibrary(File);
    int Compared = 0;
    for (const auto& Png : fs::directory_iterator(T / ("png/Data/" + Name))) {
      // Each PNG is named by its image index in the library.
      const int32_t Index = std::stoi(Png.path().stem().string());
      const TDecodedPng Got = DecodePng(GetFile(Png.path().string()));
      const TTexture* Expected = Original->GetImageSurface(Index);
      ASSERT_NE(Expected, nullptr) << Index;
      ASSERT_EQ(Got.Width, Expected->Width());
      ASSERT_EQ(Got.Height, Expected->Height());
      // Rows of Width texels are laid out one after another, so a texel's position is Y times
      // Width plus X.
      for (int32_t Y = 0; Y < Got.Height; ++Y)
        for (int32_t X = 0; X < Got.Width; ++X)
          ASSERT_EQ(Got.Texels[static_cast<std::size_t>(Y) * Got.Width + X], Expected->Texel(X, Y))
              << Index << " at " << X << "," << Y;
      ++Compared;
    }
    EXPECT_GT(Compared, 0);
  }

  // A second run over the same folder finds the parts and the file in place
  // and downloads nothing but the package.
  const TRun Again = Microres({"client", Server.Url(), T / "c", "--images", "15", "--seed", "7", "Map\\3.map"});
  ASSERT_EQ(Again.Status, 0) << Again.Out << Again.Err;
  EXPECT_NE(Again.Out.find("Up to date: Map\\3.map"), std::string::npos) << Again.Out;
  const std::string PackageBytes = std::to_string(fs::file_size(T / "s/target/MiniVer.OrvoVer"));
  EXPECT_NE(Again.Out.find(" 0 parts merged, 0 failed, " + PackageBytes + " bytes"), std::string::npos) << Again.Out;
}

TEST_F(TClientEndToEnd, ASecondRunCatchesUpWithANewBuildWhereOneLibraryChanged) {
  TNginxServer Server(T / "s/target");
  // A first run fetches every image or only two, and each then catches up with the new build.
  for (const char* First : {"100000", "2"}) {  // every image of every library, or a few
    SCOPED_TRACE(First);
    // The sample and target are made afresh for each case, so Effect starts out as the sample's
    // own library.
    ASSERT_EQ(Microres({"sample", T / "s"}).Status, 0);
    {
      TCurrentDir Here(T / "s");
      ASSERT_EQ(Microres({"build"}).Status, 0);
    }
    const std::string Dir = T / (std::string("c") + First);
    const TRun Old = Microres({"client", Server.Url(), Dir, "--images", First, "--seed", "3"});
    ASSERT_EQ(Old.Status, 0) << Old.Out << Old.Err;

    // The operator changes one library (Effect takes Items' images) and publishes a new build.
    for (const char* Ext : {".wzl", ".wzx"})
      fs::copy_file(T / (std::string("s/client/Data/Items") + Ext), T / (std::string("s/client/Data/Effect") + Ext),
                    fs::copy_options::overwrite_existing);
    {
      TCurrentDir Here(T / "s");
      ASSERT_EQ(Microres({"build"}).Status, 0);
    }
    const TRun New = Microres({"client", Server.Url(), Dir, "--images", "100000", "--seed", "3"});
    ASSERT_EQ(New.Status, 0) << New.Out << New.Err;
    // Only the changed library gets a fresh placeholder; Hat, left unchanged, keeps its own.
    EXPECT_NE(New.Out.find("Fresh placeholder for Data\\Effect.wzl: it was made from another description"),
              std::string::npos)
        << New.Out;
    EXPECT_EQ(New.Out.find("Fresh placeholder for Data\\Hat"), std::string::npos) << New.Out;
    EXPECT_NE(New.Out.find(" 0 undecodable, 0 missing;"), std::string::npos) << New.Out;
    if (std::string(First) == "100000") {
      const std::string Effect = GetFile(T / "s/target/Data/Effect/Effect.MiniData");
      int32_t Parts = 0;
      // Reads an int32 from byte 40 of Effect's description as the part count. When every image
      // was fetched before, the new run merges that many parts.
      std::memcpy(&Parts, Effect.data() + 40, sizeof Parts);
      EXPECT_NE(New.Out.find(" " + std::to_string(Parts) + " parts merged, 0 failed"), std::string::npos) << New.Out;
    }
    // The client's Effect index ends up the size of Items' own.
    EXPECT_EQ(GetFile(Dir + "/Data/Effect.wzx").size(), GetFile(T / "s/client/Data/Items.wzx").size());
  }
}

TEST_F(TClientEndToEnd, FailuresEndTheRunWithAMessage) {
  TNginxServer Server(T / "s/target");
  const TClosedPort Closed;
  const std::string Dead = Closed.Url();
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    const char* Says;
    bool Opens = false;  // the client opened before it failed
  };
  const TCase Cases[] = {
      {{"client", Server.Url(), T / "c1", "--password", "wrong"}, 1, "password"},
      {{"client", Dead, T / "c2"}, 1, "Cannot fetch"},
      {{"client", Server.Url() + "nothing/", T / "c3"}, 1, "404"},
      {{"client", Server.Url(), T / "c4", "Map\\9.map"}, 1, "no file", true},
      {{"client", "ftp://x/", T / "c5"}, 2, "URL"},
      {{"client", Server.Url(), T / "c6", "--export", T / "png"}, 2, "--images"},
      {{"client", Server.Url(), T / "c7", "--images", "-3"}, 2, "--images"},
      {{"client", Server.Url(), T / "c8", "--cacert", T / "none.pem"}, 2, "--cacert"},
      {{"client", Server.Url(), T / "c9", "--stall", "0"}, 2, "--stall"},
  };
  TCurrentDir Here(T.Dir());  // the crash log goes here
  for (const TCase& Case : Cases) {
    const TRun Run = Microres(Case.Args);
    EXPECT_EQ(Run.Status, Case.Status) << Case.Args[2] << Run.Err;
    EXPECT_NE(Run.Err.find(Case.Says), std::string::npos) << Run.Err;
    // A start that fails leaves no log folder behind.
    EXPECT_EQ(fs::exists(Case.Args[2] + "/Log"), Case.Opens) << Case.Args[2];
  }
  // The scheme in capitals is a URL all the same; the log starts once the client opened.
  std::string Url = Server.Url();
  // Replaces the first four characters, the scheme, with capitals.
  Url.replace(0, 4, "HTTP");
  const TRun Capitals = Microres({"client", Url, T / "c10", "--images", "1"});
  EXPECT_EQ(Capitals.Status, 0) << Capitals.Out << Capitals.Err;
  EXPECT_TRUE(fs::exists(T / "c10/Log"));
}

TEST_F(TClientEndToEnd, HttpsWithAPrivateCertificateNeedsCacert) {
  fs::create_directories(T / "tls");
  const TSelfSignedCertificate Certificate(T / "tls");
  TNginxServer Server(T / "s/target", Certificate.CertFile, Certificate.KeyFile);
  TCurrentDir Here(T.Dir());  // the crash log goes here
  // Without --cacert, the self-signed certificate is refused with status 1.
  const TRun Untrusted = Microres({"client", Server.Url(), T / "c1", "--images", "2"});
  EXPECT_EQ(Untrusted.Status, 1);
  EXPECT_NE(Untrusted.Err.find("certificate"), std::string::npos) << Untrusted.Err;
  const TRun Trusted = Microres({"client", Server.Url(), T / "c2", "--images", "2", "--cacert", Certificate.CertFile});
  EXPECT_EQ(Trusted.Status, 0) << Trusted.Out << Trusted.Err;
  EXPECT_NE(Trusted.Out.find(" 0 undecodable, 0 missing;"), std::string::npos) << Trusted.Out;
}

TEST(ClientTimeout, AServerThatNeverAnswersEndsTheRunAfterTimeoutSeconds) {
  TTempDir T;
  ASSERT_EQ(Microres({"sample", T / "s"}).Status, 0);
  {
    TCurrentDir Here(T / "s");
    ASSERT_EQ(Microres({"build"}).Status, 0);
  }
  TCurrentDir Here(T.Dir());  // the crash log goes here
  struct TCase {
    const char* Name;
    std::string Package;  // served; empty: the package hangs too
    const char* Says;
  };
  const TCase Cases[] = {
      {"the package hangs", "", "no answer within 2 s"},
      {"the parts hang", GetFile(T / "s/target/MiniVer.OrvoVer"), "did not arrive within 2 s"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    THangingServer Server(Case.Package);
    const auto Start = std::chrono::steady_clock::now();
    // Each case gets its own client folder, c-0 or c-1, named by its index in Cases.
    const TRun Run = Microres({"client", Server.Url(), T / ("c-" + std::to_string(&Case - Cases)), "--images", "2",
                               "--timeout", "2"});
    const auto Took = std::chrono::steady_clock::now() - Start;
    EXPECT_EQ(Run.Status, 1) << Run.Out << Run.Err;
    EXPECT_NE(Run.Err.find(Case.Says), std::string::npos) << Run.Err;
    // Far below curl's own 30 s: the run waits for its images at most 2 s and
    // a running download is cancelled when the client goes.
    EXPECT_LT(Took, std::chrono::seconds(10));
  }
}

// The microres program itself, its standard output into a file, killed while
// it waits for parts that never come: the lines it wrote before are in the file.
TEST(ClientOutput, LinesWrittenIntoAFileSurviveAKill) {
  TTempDir T;
  ASSERT_EQ(Microres({"sample", T / "s"}).Status, 0);
  {
    TCurrentDir Here(T / "s");
    ASSERT_EQ(Microres({"build"}).Status, 0);
  }
  THangingServer Server(GetFile(T / "s/target/MiniVer.OrvoVer"));
  const std::string Out = T / "out.txt", Dir = T / "c", Url = Server.Url();
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // Sends standard output to out.txt, so it is a file and not a pipe.
  posix_spawn_file_actions_addopen(&Actions, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A 60 s timeout keeps the client waiting on the parts until it is killed.
  const char* Argv[] = {MICRORES_BINARY, "client", Url.c_str(), Dir.c_str(), "--images", "2", "--timeout", "60",
                        nullptr};
  pid_t Pid = 0;
  ASSERT_EQ(::posix_spawn(&Pid, MICRORES_BINARY, &Actions, nullptr, const_cast<char**>(Argv), environ), 0);
  posix_spawn_file_actions_destroy(&Actions);
  // Opened once the placeholders are there; the line must follow at once.
  for (int I = 0; I < 200 && !fs::exists(Dir + "/Log"); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Gives the client time to write its line before the kill.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(Pid, SIGKILL);
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  EXPECT_TRUE(WIFSIGNALED(Status));
  // The line reached the file before SIGKILL, so it was not left in an output buffer.
  EXPECT_NE(GetFile(Out).find("Package opened: "), std::string::npos) << GetFile(Out);
}

}  // namespace
