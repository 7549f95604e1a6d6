/*
 * Drives TBuildActions through a TFakeServices that records log lines, messages, progress and list
 * edits, and checks the files each action writes under a temporary target folder. Each test builds
 * a TClientFixture, whose list holds backslash-separated entries relative to the client folder,
 * calls one button handler and then inspects the recorded services. For the buttons tested with
 * both values of their bool, false leaves Messages empty and true ends with exactly one message.
 */
#include "app/BuildActions.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "tests/TestUtil.h"
#include "tests/app/FakeServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

// A client folder with a few files of every compressed category.
struct TClientFixture {
  TTempDir T;
  TFakeServices Services;
  // The files span three compressed categories: the two maps differ in folder case (Map and MAP),
  // the audio files differ in extension (wav and Mp3), and the ini and the extensionless readme
  // fall into the other category, as the full build's log shows.
  TClientFixture() {
    PutFile(T / "client/Map/3.map", "map three");
    PutFile(T / "client/MAP/sub/0.MAP", "map zero");
    PutFile(T / "client/Wav/005.wav", "wave");
    PutFile(T / "client/Wav/1.Mp3", "mp3");
    PutFile(T / "client/Config/x.ini", "ini");
    PutFile(T / "client/readme", "read me");
    // Both the client and target texts end with a separator;
    // TargetWithoutSeparatorAndSameNamedMaps covers a target without one.
    Services.Inputs.ClientPath = T.Dir() + "client/";
    Services.Inputs.SourceText = Services.Inputs.ClientPath;
    Services.Inputs.TargetText = T.Dir() + "target/";
    // List entries use backslashes while the fixture writes with slashes, so the action must map
    // each entry onto the client folder itself.
    Services.List = {"Map\\3.map", "MAP\\sub\\0.MAP", "Wav\\005.wav", "Wav\\1.Mp3", "Config\\x.ini", "readme"};
  }
  // A client path as the log shows it.
  std::string Client(const std::string& Rel) const { return DisplayPath(T.Dir() + "client/" + Rel); }
};

}  // namespace

TEST(BuildActions, FullBuildWritesEveryCategoryWithItsLogLines) {
  TClientFixture F;
  TBuildActions(F.Services).btn_BuilderMiniClientFileClick(true);
  const std::vector<std::string> Expected = {
      "[处理地图文件文件:] " + F.Client("Map/3.map"),
      "[处理地图文件文件:] " + F.Client("MAP/sub/0.MAP"),
      "========【地图文件文件完毕】=======",
      "[处理音频文件文件:] " + F.Client("Wav/005.wav"),
      "[处理音频文件文件:] " + F.Client("Wav/1.Mp3"),
      "========【音频文件文件完毕】=======",
      "[处理其他文件文件:] " + F.Client("Config/x.ini"),
      "[处理其他文件文件:] " + F.Client("readme"),
      "========【其他文件文件完毕】=======",
  };
  // Keeps lines containing 文件 but not the timing line marked 处理完毕, leaving only the per-file and
  // closing lines of the three categories.
  std::vector<std::string> Compressed;
  for (const std::string& Line : F.Services.Log)
    if (Line.find("文件") != std::string::npos && Line.find("处理完毕") == std::string::npos) Compressed.push_back(Line);
  EXPECT_EQ(Compressed, Expected);
  // Map outputs land flat in target/Map by file name, so MAP/sub/0.MAP becomes Map/0.MAP.z. Other
  // entries keep their relative folder, and every output name is the source name, in its own case,
  // plus .z.
  for (const char* Out : {"Map/3.map.z", "Map/0.MAP.z", "Wav/005.wav.z", "Wav/1.Mp3.z", "Config/x.ini.z", "readme.z"})
    EXPECT_TRUE(std::filesystem::is_regular_file(F.T / ("target/" + std::string(Out)))) << Out;
  // Exactly one message starts with 处理完成 and a colon; the remainder is not compared.
  ASSERT_EQ(F.Services.Messages.size(), 1u);
  EXPECT_EQ(F.Services.Messages[0].rfind("处理完成 : ", 0), 0u);
  // Bars[0] is the total bar in TFakeServices, and a full build leaves it at 5 of 5.
  EXPECT_EQ(F.Services.Bars[0][0], 5);
  EXPECT_EQ(F.Services.Bars[0][1], 5);
  EXPECT_EQ(F.Services.InputReads, 1);  // inputs are read once per action
}

TEST(BuildActions, SecondBuildRewritesNothing) {
  TClientFixture F;
  TBuildActions(F.Services).btn_BuilderMiniClientFileClick(true);
  // Write times are recorded after AgeFiles, and every .z file must keep its recorded time through
  // the second build.
  AgeFiles(F.T / "target");
  std::map<std::string, std::filesystem::file_time_type> Times;
  for (const auto& [Path, Time] : FileTimes(F.T / "target"))
    if (std::filesystem::path(Path).extension() == ".z") Times[Path] = Time;
  F.Services.Log.clear();
  TBuildActions(F.Services).btn_BuilderMiniClientFileClick(true);
  int UpToDate = 0;
  // Each of the six listed entries must be reported by a line containing 无需更新:].
  for (const std::string& Line : F.Services.Log) UpToDate += Line.find("无需更新:]") != std::string::npos;
  EXPECT_EQ(UpToDate, 6);
  for (const auto& [Path, Time] : Times) EXPECT_EQ(std::filesystem::last_write_time(Path), Time) << Path;
}

TEST(BuildActions, CategoryButtonsEndWithTheirMessage) {
  struct Case {
    void (TBuildActions::*Action)(bool);
    const char* Message;
  };
  // The three completion texts differ only in their final mark (none, ASCII or full-width
  // exclamation), and each is compared exactly.
  const Case Cases[] = {{&TBuildActions::btn_BuildMapResClick, "完成!"},
                        {&TBuildActions::btn_BuildWavClick, "完成"},
                        {&TBuildActions::btn_DoOtherFilesClick, "完成！"}};
  for (const Case& C : Cases) {
    TClientFixture F;
    // One TBuildActions serves both calls, so the silent run has already written the outputs
    // before the run that shows its message.
    TBuildActions Actions(F.Services);
    (Actions.*C.Action)(false);
    EXPECT_TRUE(F.Services.Messages.empty());
    (Actions.*C.Action)(true);
    EXPECT_EQ(F.Services.Messages, std::vector<std::string>{C.Message});
  }
}

TEST(BuildActions, EmptyListLogsOnlyClosingLines) {
  TClientFixture F;
  // With no entries nothing is compressed, yet each category still logs its closing line.
  F.Services.List.clear();
  TBuildActions(F.Services).btn_BuilderMiniClientFileClick(true);
  const std::vector<std::string> Closing = {"========【地图文件文件完毕】=======", "========【音频文件文件完毕】=======",
                                           "========【其他文件文件完毕】======="};
  // The log has four lines: the total timing line first, then the three closing lines in map,
  // audio, other order.
  ASSERT_EQ(F.Services.Log.size(), 1 + Closing.size()) << ::testing::PrintToString(F.Services.Log);
  EXPECT_EQ(F.Services.Log[0].rfind("处理完毕:共计耗时:", 0), 0u) << F.Services.Log[0];
  EXPECT_EQ(std::vector<std::string>(F.Services.Log.begin() + 1, F.Services.Log.end()), Closing);
}

TEST(BuildActions, TargetWithoutSeparatorAndSameNamedMaps) {
  TClientFixture F;
  PutFile(F.T / "client/Map/a/0.map", "same");
  PutFile(F.T / "client/Map/b/0.map", "same");
  F.Services.List = {"Map\\a\\0.map", "Map\\b\\0.map"};
  // There is no trailing separator here, yet the outputs must still land under target/Map.
  F.Services.Inputs.TargetText = F.T.Dir() + "target";
  TBuildActions(F.Services).btn_BuildMapResClick(false);
  EXPECT_TRUE(std::filesystem::is_regular_file(F.T / "target/Map/0.map.z"));
  // Both maps are named 0.map and maps land flat in target/Map, so the second finds the first
  // one's output current and gets the up-to-date line.
  EXPECT_EQ(F.Services.Log[2], "[地图文件无需更新:] " + F.Client("Map/b/0.map"));
}

TEST(BuildActions, FailuresStopTheActionAndKeepEarlierFiles) {
  TClientFixture F;
  F.Services.List = {"Map\\3.map", "Map\\missing.map", "Wav\\005.wav"};
  TBuildActions OneWorker(F.Services);  // more may build later entries meanwhile
  OneWorker.SetJobs(1);
  // The missing map throws EOrvoError out of the action. The map before it stays built, the audio
  // category never starts and no message is shown.
  EXPECT_THROW(OneWorker.btn_BuilderMiniClientFileClick(true), EOrvoError);
  EXPECT_TRUE(std::filesystem::is_regular_file(F.T / "target/Map/3.map.z"));
  EXPECT_FALSE(std::filesystem::exists(F.T / "target/Map/missing.map.z"));
  EXPECT_FALSE(std::filesystem::exists(F.T / "target/Wav"));
  EXPECT_TRUE(F.Services.Messages.empty());

  TClientFixture Empty;
  // An empty target text is refused before any log line is written.
  Empty.Services.Inputs.TargetText.clear();
  EXPECT_THROW(TBuildActions(Empty.Services).btn_BuilderMiniClientFileClick(true), EOrvoError);
  EXPECT_TRUE(Empty.Services.Log.empty());
}

TEST(BuildActions, AddAndRemoveEntries) {
  TClientFixture F;
  const std::string Client = F.Services.Inputs.ClientPath;
  F.Services.List = {"Map\\3.map"};
  // One chosen path lies under the client folder and one lies outside it.
  F.Services.Chosen = {Client + "Wav/005.wav", "/elsewhere/x.map"};
  TBuildActions Actions(F.Services);
  Actions.btn_AddFileClick(true);
  // Paths under the client folder lose the client prefix and keep their slashes, paths outside are
  // added whole, and both are appended after the existing entry.
  EXPECT_EQ(F.Services.List, (std::vector<std::string>{"Map\\3.map", "Wav/005.wav", "/elsewhere/x.map"}));
  F.Services.Chosen.clear();  // cancelled
  // An empty choice, as from a cancelled dialog, leaves the list as it was.
  Actions.btn_AddFileClick(true);
  EXPECT_EQ(F.Services.List.size(), 3u);
  // Indexes 2 and 0, given out of ascending order, remove the third and first entries and leave
  // only Wav/005.wav.
  F.Services.Selected = {2, 0};
  Actions.btn_DelFileClick(true);
  EXPECT_EQ(F.Services.List, std::vector<std::string>{"Wav/005.wav"});

  F.Services.Inputs.ClientPath.clear();  // nothing to remove from the chosen paths
  F.Services.Chosen = {"/a/b.map"};
  Actions.btn_AddFileClick(true);
  EXPECT_EQ(F.Services.List.back(), "/a/b.map");
}

TEST(BuildActions, ListingAllClientFiles) {
  TClientFixture F;
  PutFile(F.T / "client/Data/hat.wil", "");
  PutFile(F.T / "client/Data/Hat.wzl", "");
  PutFile(F.T / "client/Data/sub/items.wzl", "");
  PutFile(F.T / "client/Wav/list.lst", "");
  // btn1Click fills the memo with client files as full client paths passed through DisplayPath.
  TBuildActions(F.Services).btn1Click(true);
  const std::string C = F.Services.Inputs.ClientPath;
  std::vector<std::string> Expected;
  // Only some kinds of files appear: the Mp3, the ini and the readme are absent, and the two hat
  // files give the single entry Data/hat.wzl.
  std::vector<std::string> Names = {"Data/hat.wzl", "Data/sub/items.wzl", "Map/3.map", "Wav/005.wav", "Wav/list.lst"};
  // Where the file system itself ignores case (Windows), MAP is the folder Map.
  if (std::filesystem::equivalent(F.T / "client/MAP", F.T / "client/Map"))
    Names.insert(Names.begin() + 3, "Map/sub/0.MAP");
  for (const std::string& Name : Names) Expected.push_back(DisplayPath(C + Name));
  EXPECT_EQ(F.Services.Memo, Expected);
}
