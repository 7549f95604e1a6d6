/*
 * Runs the microres program through Microres and checks its command line as a user meets it.
 * sample writes a client, settings and target folders; build and maps process them; config and
 * list edit Config.xml in the current folder. The exit status is 0 on success, 1 when an action
 * fails and 2 for usage errors. Paths in output are compared in the form DisplayPath gives them.
 * The last test builds one sample with one worker and with eight, and requires equal targets and
 * equal output.
 */
#include "app/BuilderConfig.h"
#include "support/Platform.h"
#include "tests/cli/RunMicrores.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

TEST(Cli, SampleBuildsAndRebuildsWithUpToDateLines) {
  TTempDir T;
  ASSERT_EQ(Microres({"sample", T.Dir() + "s"}).Status, 0);
  // Builds from the sample's folder, where sample wrote Config.xml.
  TCurrentDir Here(T.Dir() + "s");
  const TRun First = Microres({"build"});
  ASSERT_EQ(First.Status, 0) << First.Err;
  const std::string Map = DisplayPath(T.Dir() + "s/client/Map/3.map");
  EXPECT_NE(First.Out.find("[处理地图文件文件:] " + Map + "\n"), std::string::npos) << First.Out;
  EXPECT_NE(First.Out.find("\n处理完成 : "), std::string::npos);
  const TRun Second = Microres({"build"});
  ASSERT_EQ(Second.Status, 0);
  EXPECT_NE(Second.Out.find("[地图文件无需更新:] " + Map + "\n"), std::string::npos) << Second.Out;
  EXPECT_TRUE(std::filesystem::is_regular_file(T.Dir() + "s/target/Config/x.ini.z"));
}

// The sample's settings and what it prints name its folders with the system's
// own separator only, as the window shows them; the folders are the ones it wrote.
TEST(Cli, SampleNamesItsFoldersWithTheSystemsSeparator) {
  TTempDir T;
  const TRun Run = Microres({"sample", T.Dir() + "s"});
  ASSERT_EQ(Run.Status, 0) << Run.Err;
  TMiniResBuilderConfig Config;
  Config.LoadFromXMLFile(T.Dir() + "s/Config.xml");
  const std::string Own = DisplayPath("/");
  // The separator the system does not use, which must appear nowhere.
  const char Foreign = Own == "/" ? '\\' : '/';
  for (const std::string& Text : {Config.ClientPath, Config.TargetPath, Run.Out})
    EXPECT_EQ(Text.find(Foreign), std::string::npos) << Text;
  EXPECT_TRUE(FileExists(Config.ClientPath + "Data" + Own + "Hat.wzl")) << Config.ClientPath;
  const std::string Dir = DisplayPath(AbsolutePath(T.Dir() + "s")) + Own;
  EXPECT_EQ(Config.ClientPath, Dir + "client" + Own);
  EXPECT_EQ(Config.TargetPath, Dir + "target" + Own);
  EXPECT_NE(Run.Out.find("Sample client written to " + Config.ClientPath + " ("), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("Settings written to " + Dir + "Config.xml; run microres build in " + Dir + "\n"),
            std::string::npos) << Run.Out;
}

TEST(Cli, FailedActionExitsOneWithMessageAndCrashRecord) {
  TTempDir T;
  ASSERT_EQ(Microres({"sample", T.Dir() + "s"}).Status, 0);
  TCurrentDir Here(T.Dir() + "s");
  // A sound the build needs goes missing, so build fails with status 1.
  std::filesystem::remove(T.Dir() + "s/client/Wav/005.wav");
  const TRun Missing = Microres({"build"});
  EXPECT_EQ(Missing.Status, 1);
  EXPECT_NE(Missing.Err.find("005.wav"), std::string::npos) << Missing.Err;
  // The crash record is written into the current folder.
  EXPECT_NE(GetFile(T.Dir() + "s/!OrvoExceptionLog.txt").find("Exception Message:"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(T.Dir() + "s/target/Map/3.map.z"));  // written before the failure

  // A file sits where maps would need a target folder, so the action fails.
  PutFile(T.Dir() + "blocked", "a file where the target folder should be");
  const TRun Unwritable = Microres({"maps", "--target", T.Dir() + "blocked"});
  EXPECT_EQ(Unwritable.Status, 1);
  EXPECT_FALSE(Unwritable.Err.empty());
}

TEST(Cli, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> Calls = {
      {}, {"nonsense"}, {"build", "--bogus"}, {"build", "extra"}, {"sample"}, {"config", "set", "colour", "x"},
      {"build", "--target"}, {"sample", "x", "--size", "huge"}};
  for (const auto& Call : Calls) EXPECT_EQ(Microres(Call).Status, 2) << (Call.empty() ? "" : Call[0]);
  EXPECT_EQ(Microres({"--help"}).Status, 0);
  EXPECT_EQ(Microres({"build", "--help"}).Status, 0);
  EXPECT_EQ(Microres({"--version"}).Out, "microres 2022.05.08\n");
}

TEST(Cli, ConfigAndListEditConfigXmlButOverridesAreNotSaved) {
  TTempDir T;
  TCurrentDir Here(T.Dir());
  PutFile(T / "client/Map/0.map", "m");
  PutFile(T / "client/Wav/1.wav", "w");
  ASSERT_EQ(Microres({"config", "set", "client", T.Dir() + "client"}).Status, 0);
  ASSERT_EQ(Microres({"config", "set", "password", "secret"}).Status, 0);
  // The stored password is shown masked.
  EXPECT_NE(Microres({"config"}).Out.find("PassWord: ******\n"), std::string::npos);

  // Names relative to the client, with either separator, or absolute paths inside it are stored
  // with backslashes.
  ASSERT_EQ(Microres({"list", "add", "Map/0.map", T.Dir() + "client/Wav/1.wav"}).Status, 0);
  EXPECT_EQ(Microres({"list"}).Out, "Map\\0.map\nWav\\1.wav\n");
  // Removal matches the name without regard to case.
  ASSERT_EQ(Microres({"list", "remove", "map/0.MAP"}).Status, 0);
  EXPECT_EQ(Microres({"list"}).Out, "Wav\\1.wav\n");
  EXPECT_EQ(Microres({"list", "scan"}).Out,
            DisplayPath(T.Dir() + "client/Map/0.map") + "\n" + DisplayPath(T.Dir() + "client/Wav/1.wav") + "\n");

  // Options given with a command apply to that run only; Config.xml keeps the stored values.
  ASSERT_EQ(Microres({"list", "add", "Map/0.map", "--password", "other", "--target", T.Dir() + "t"}).Status, 0);
  TMiniResBuilderConfig Saved;
  Saved.LoadFromXMLFile(T / "Config.xml");
  EXPECT_EQ(Saved.PassWord, "secret");
  EXPECT_EQ(Saved.TargetPath, "");
  EXPECT_EQ(Saved.ClientPath, T.Dir() + "client" + DisplayPath("/"));  // the system's separator added
}

namespace {

// Every file of a target by relative path; the package by what inspect tells of
// it (its password block is sealed with random bytes on every build).
std::map<std::string, std::string> TargetFiles(const std::string& Target) {
  std::map<std::string, std::string> Files;
  for (const auto& E : std::filesystem::recursive_directory_iterator(Target)) {
    if (!E.is_regular_file()) continue;
    const std::string Rel = std::filesystem::relative(E.path(), Target).generic_string();
    if (Rel != "MiniVer.OrvoVer") {
      Files[Rel] = GetFile(E.path().string());
      continue;
    }
    const std::string Shown = Microres({"inspect", E.path().string()}).Out;
    // Keeps everything after the first line of inspect's output.
    Files[Rel] = Shown.substr(Shown.find('\n'));  // the first line names the file and its size
  }
  return Files;
}

// Standard output with the durations taken out and the sample's folder (as
// paths show it) named alike.
std::string Comparable(std::string Out, const std::string& Dir) {
  // Replaces each occurrence of the folder with "<dir>/" and resumes the search right after the
  // inserted mark.
  const std::string Shown = DisplayPath(Dir), Mark = "<dir>/";
  for (std::size_t At = Out.find(Shown); At != std::string::npos; At = Out.find(Shown, At + Mark.size()))
    Out.replace(At, Shown.size(), Mark);
  // Removes each run of number-and-unit pairs, so for example "1分2秒" disappears whole and runs of
  // different lengths compare equal.
  return std::regex_replace(Out, std::regex("([0-9]+(天|小时|分|秒|毫秒))+"), "");
}

}  // namespace

TEST(Cli, OneWorkerAndEightGiveTheSameTargetsAndOutput) {
  TTempDir T;
  std::map<int, TRun> First, Second, Failed;
  // One sample (its .data libraries are sealed with random bytes), copied.
  ASSERT_EQ(Microres({"sample", T.Dir() + "j1"}).Status, 0);
  // Both folders start from the same sealed bytes, so their targets can match byte for byte.
  std::filesystem::copy(T.Dir() + "j1", T.Dir() + "j8", std::filesystem::copy_options::recursive);
  for (int Jobs : {1, 8}) {
    const std::string Dir = T.Dir() + "j" + std::to_string(Jobs) + "/";
    TCurrentDir Here(Dir);
    const std::string J = std::to_string(Jobs);
    const auto Build = [&] { return Microres({"build", "--jobs", J, "--client", Dir + "client", "--target", Dir + "target"}); };
    First[Jobs] = Build();
    ASSERT_EQ(First[Jobs].Status, 0) << First[Jobs].Err;
    // Aged outputs show whether the second build rewrites anything.
    const auto Aged = AgeFiles(Dir + "target");
    auto Built = TargetFiles(Dir + "target");
    Second[Jobs] = Build();
    ASSERT_EQ(Second[Jobs].Status, 0) << Second[Jobs].Err;
    auto Rebuilt = TargetFiles(Dir + "target");
    // Both maps drop web.config, since it differs between the builds.
    Built.erase("web.config");  // a later build finds the earlier one and declares ".config"
    Rebuilt.erase("web.config");
    EXPECT_TRUE(Rebuilt == Built);
    for (const auto& E : std::filesystem::recursive_directory_iterator(Dir + "target")) {
      const std::string Name = E.path().filename().string();
      if (E.is_regular_file() && Name != "MiniVer.OrvoVer" && Name != "web.config") {
        // The package and web.config are written again on each build, so they are left out of this
        // check.
        EXPECT_EQ(std::filesystem::last_write_time(E.path()), Aged.at(E.path().string())) << E.path();
      }
    }
    // A build with nothing to do prints no [处理完毕] line.
    EXPECT_EQ(Comparable(Second[Jobs].Out, Dir).find("[处理完毕]"), std::string::npos);

    // A sound in the middle of the list goes missing.
    std::filesystem::remove(Dir + "client/Wav/1.Mp3");
    // Removing the built sounds makes the failing build reach the missing file.
    std::filesystem::remove_all(Dir + "target/Wav");
    Failed[Jobs] = Build();
    EXPECT_EQ(Failed[Jobs].Status, 1);
    // A sound ahead of the missing one is still written before the failure.
    EXPECT_TRUE(std::filesystem::is_regular_file(Dir + "target/Wav/005.wav.z"));
  }
  const std::string D1 = T.Dir() + "j1/", D8 = T.Dir() + "j8/";
  const auto Files1 = TargetFiles(D1 + "target"), Files8 = TargetFiles(D8 + "target");
  // Eight workers may write files past the failure, but every file of the one-worker target must
  // be there with the same bytes.
  EXPECT_GE(Files8.size(), Files1.size());  // 2.ogg, after the failure, may be written too
  for (const auto& [Path, Bytes] : Files1) EXPECT_TRUE(Files8.count(Path) == 1 && Files8.at(Path) == Bytes) << Path;
  // For the first, the second and the failing build alike, output and errors must match once made
  // comparable.
  for (auto* Runs : {&First, &Second, &Failed}) {
    EXPECT_EQ(Comparable((*Runs)[8].Out, D8), Comparable((*Runs)[1].Out, D1));
    EXPECT_EQ(Comparable((*Runs)[8].Err, D8), Comparable((*Runs)[1].Err, D1));
  }
  EXPECT_NE(Failed[1].Err.find("1.Mp3"), std::string::npos) << Failed[1].Err;
  // A job count of 0 or a non-number is a usage error.
  EXPECT_EQ(Microres({"build", "--jobs", "0"}).Status, 2);
  EXPECT_EQ(Microres({"maps", "--jobs", "two"}).Status, 2);
}
