#include "app/BuilderConfig.h"
#include "tests/cli/RunMicrores.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

TEST(Cli, SampleBuildsAndRebuildsWithUpToDateLines) {
  TTempDir T;
  ASSERT_EQ(Microres({"sample", T.Dir() + "s"}).Status, 0);
  TCurrentDir Here(T.Dir() + "s");
  const TRun First = Microres({"build"});
  ASSERT_EQ(First.Status, 0) << First.Err;
  EXPECT_NE(First.Out.find("[处理地图文件文件:] " + T.Dir() + "s/client/Map/3.map\n"), std::string::npos);
  EXPECT_NE(First.Out.find("\n处理完成 : "), std::string::npos);
  const TRun Second = Microres({"build"});
  ASSERT_EQ(Second.Status, 0);
  EXPECT_NE(Second.Out.find("[地图文件无需更新:] " + T.Dir() + "s/client/Map/3.map\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(T.Dir() + "s/target/Config/x.ini.z"));
}

TEST(Cli, FailedActionExitsOneWithMessageAndCrashRecord) {
  TTempDir T;
  ASSERT_EQ(Microres({"sample", T.Dir() + "s"}).Status, 0);
  TCurrentDir Here(T.Dir() + "s");
  std::filesystem::remove(T.Dir() + "s/client/Wav/005.wav");
  const TRun Missing = Microres({"build"});
  EXPECT_EQ(Missing.Status, 1);
  EXPECT_NE(Missing.Err.find("005.wav"), std::string::npos) << Missing.Err;
  EXPECT_NE(GetFile(T.Dir() + "s/!OrvoExceptionLog.txt").find("Exception Message:"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(T.Dir() + "s/target/Map/3.map.z"));  // written before the failure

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
  EXPECT_NE(Microres({"config"}).Out.find("PassWord: ******\n"), std::string::npos);

  ASSERT_EQ(Microres({"list", "add", "Map/0.map", T.Dir() + "client/Wav/1.wav"}).Status, 0);
  EXPECT_EQ(Microres({"list"}).Out, "Map\\0.map\nWav\\1.wav\n");
  ASSERT_EQ(Microres({"list", "remove", "map/0.MAP"}).Status, 0);
  EXPECT_EQ(Microres({"list"}).Out, "Wav\\1.wav\n");
  EXPECT_EQ(Microres({"list", "scan"}).Out, T.Dir() + "client/Map/0.map\n" + T.Dir() + "client/Wav/1.wav\n");

  ASSERT_EQ(Microres({"list", "add", "Map/0.map", "--password", "other", "--target", T.Dir() + "t"}).Status, 0);
  TMiniResBuilderConfig Saved;
  Saved.LoadFromXMLFile(T / "Config.xml");
  EXPECT_EQ(Saved.PassWord, "secret");
  EXPECT_EQ(Saved.TargetPath, "");
  EXPECT_EQ(Saved.ClientPath, T.Dir() + "client/");
}
