/*
 * Runs the image step of a build on libraries made by the part-test writers, then checks its log
 * lines, its cut output under target/Data and which source files it leaves open. A fixed tick
 * source makes every duration 0 ms, whose text is empty, so timing lines can be compared exactly.
 * For each listed Data entry the step logs a processing line and then one result line, and it
 * skips empty or missing libraries without stopping the build.
 */
#include "app/BuildActions.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/Platform.h"
#include "tests/TestUtil.h"
#include "tests/app/FakeServices.h"
#include "tests/parts/PartsTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A client whose Data folder holds a library in both forms, a WZL library,
// a library without images, and a listed library that does not exist.
struct TImageFixture {
  TTempDir T;
  TFakeServices Services;
  TImageFixture() {
    SetTickCountSource([] { return 5000u; });  // durations of 0 ms
    fs::create_directories(T / "client/Data");
    WriteWzlLibrary(T / "client/Data/hat.wzl", TSizes(3, 1000));
    WriteDataLibrary(T / "client/Data/hat.Data", 2, TSizes(4, 40000));
    WriteWzlLibrary(T / "client/Data/Items.old.wzl", {70000, 0, 500});
    WriteWzlLibrary(T / "client/Data/Empty.wzl", {});
    PutFile(T / "client/Map/0.map", "map");
    Services.Inputs.ClientPath = T.Dir() + "client/";
    Services.Inputs.TargetText = T.Dir() + "target/";
    Services.Inputs.Password = "pw";
    // The entries do not match the files exactly: Items.old.WZL names Items.old.wzl, hat.wzl also
    // exists as hat.Data, and Gone.data has no file in either form.
    Services.List = {"Data\\hat.wzl", "Map\\0.map", "Data\\Items.old.WZL", "Data\\Empty.wzl", "Data\\Gone.data"};
  }
  // Restores the real tick source for later tests.
  ~TImageFixture() { SetTickCountSource(nullptr); }
  std::string Client(const std::string& Rel) const { return T.Dir() + "client/" + Rel; }
  std::string Target(const std::string& Rel) const { return T.Dir() + "target/" + Rel; }
  // A client path as the log shows it.
  std::string Shown(const std::string& Rel) const { return DisplayPath(Client(Rel)); }
  // The image step's lines of the log.
  std::vector<std::string> ImageLines() const {
    std::vector<std::string> Lines;
    const std::string Data = DisplayPath("Data/");
    for (const std::string& Line : Services.Log)
      if (Line.find(Data) != std::string::npos || Line.rfind("处理完毕:", 0) == 0) Lines.push_back(Line);
    return Lines;
  }
};

}  // namespace

TEST(ImageStep, FullBuildCutsEachLibraryAndLogsItsResult) {
  TImageFixture F;
  TBuildActions(F.Services).btn_BuilderMiniClientFileClick(true);
  const std::vector<std::string> First = {
      "[处理] : " + F.Shown("Data/hat.Data"),
      "[处理完毕] : 耗时  |" + F.Shown("Data/hat.Data"),
      "[处理] : " + F.Shown("Data/Items.old.wzl"),
      "[处理完毕] : 耗时  |" + F.Shown("Data/Items.old.wzl"),
      "[处理] : " + F.Shown("Data/Empty.wzl"),
      "[文件图片数量为 0  跳过 ] : " + F.Shown("Data/Empty.wzl"),
      "[处理] : " + F.Shown("Data/Gone.wzl"),
      "[文件不存在 跳过] : " + F.Shown("Data/Gone.wzl"),
      "处理完毕:共计耗时:",
  };
  EXPECT_EQ(F.ImageLines(), First);
  // The .Data form won over the listed .wzl; the library name keeps its inner dot.
  EXPECT_EQ(GetFile(F.Target("Data/hat/hat.MiniData")).substr(4, 32), GetFileMD5(F.Client("Data/hat.Data")));
  EXPECT_TRUE(fs::exists(F.Target("Data/hat/hat.data1")));
  EXPECT_TRUE(fs::exists(F.Target("Data/Items.old/Items.old.wzl1")));
  // A library without images still gets its target folder, while a missing one gets none.
  EXPECT_TRUE(fs::is_directory(F.Target("Data/Empty")));
  EXPECT_FALSE(fs::exists(F.Target("Data/Gone")));
  EXPECT_TRUE(fs::exists(F.Target("Map/0.map.z")));  // the build went on after the missing library
  EXPECT_TRUE(F.Services.ErrorMessages.empty());
  // Split libraries are closed.
  EXPECT_FALSE(HeldOpen(F.Client("Data/hat.Data")));
  EXPECT_FALSE(HeldOpen(F.Client("Data/Items.old.wzl")));

  // Times are recorded after AgeFiles, and the second build must leave every file under
  // target/Data as it was.
  AgeFiles(F.T / "target/Data");
  const auto Files = FileTimes(F.T / "target/Data");
  F.Services.Log.clear();
  TBuildActions(F.Services).btn_BuilderMiniClientFileClick(true);
  const std::vector<std::string> Second = {
      "[处理] : " + F.Shown("Data/hat.Data"),
      "[文件无需更新] : " + F.Shown("Data/hat.Data"),
      "[处理] : " + F.Shown("Data/Items.old.wzl"),
      "[文件无需更新] : " + F.Shown("Data/Items.old.wzl"),
      "[处理] : " + F.Shown("Data/Empty.wzl"),
      "[文件图片数量为 0  跳过 ] : " + F.Shown("Data/Empty.wzl"),
      "[处理] : " + F.Shown("Data/Gone.wzl"),
      "[文件不存在 跳过] : " + F.Shown("Data/Gone.wzl"),
      "处理完毕:共计耗时:",
  };
  EXPECT_EQ(F.ImageLines(), Second);
  EXPECT_EQ(FileTimes(F.T / "target/Data"), Files);
}

TEST(ImageStep, TheButtonPackagesAndShowsItsMessageButTheStepDoesNot) {
  TImageFixture F;
  TBuildActions(F.Services).btn_BuildDataResClick(false);
  EXPECT_TRUE(F.Services.Messages.empty());
  EXPECT_FALSE(fs::exists(F.Target("MiniVer.OrvoVer")));
  // Bar 1 reaches 4 of 4, counting the four Data entries of the list but not the map entry.
  EXPECT_EQ(F.Services.Bars[1][0], 4);
  EXPECT_EQ(F.Services.Bars[1][1], 4);

  TBuildActions(F.Services).btn_BuildDataResClick(true);
  EXPECT_EQ(F.Services.Messages, std::vector<std::string>{"完成"});
  EXPECT_TRUE(fs::exists(F.Target("MiniVer.OrvoVer")));
}

TEST(ImageStep, AnUnreadableImageIsShownAndEndsTheAction) {
  TImageFixture F;
  TBuildActions(F.Services).btn_BuildDataResClick(false);
  // Keeps the description written by the silent run, to compare after the failure.
  const std::string Description = GetFile(F.Target("Data/Items.old/Items.old.MiniData"));

  // Rewrites Items.old.wzl with one record whose payload is the five bytes of "short", which the
  // step cannot read.
  TWzlWriter Writer(F.Client("Data/Items.old.wzl"));
  Writer.AddRecord(TWZLImageInfo{3, 0, 0, 1, 1, 0, 0, 5000}, "short");
  Writer.Commit();
  try {
    TBuildActions(F.Services).btn_BuildDataResClick(true);
    ADD_FAILURE() << "the action went through";
  } catch (const EOrvoError& E) {
    // The thrown error names the part, while the read error reaches the user separately through
    // ShowErrorMessage.
    EXPECT_STREQ(E.what(), "BuildPart Error !Part : 0");
  }
  EXPECT_EQ(F.Services.ErrorMessages, std::vector<std::string>{"Stream read error : nIndex : 0"});
  // After the failure the earlier description is still in place, no closing message was shown, and
  // the library is closed.
  EXPECT_EQ(GetFile(F.Target("Data/Items.old/Items.old.MiniData")), Description);
  EXPECT_TRUE(F.Services.Messages.empty());
  EXPECT_FALSE(HeldOpen(F.Client("Data/Items.old.wzl")));
}
