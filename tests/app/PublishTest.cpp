/*
 * Tests the publisher that copies a built target into a web folder. PlanPublish compares the
 * target with a destination and sorts the builder's files into changed, kept and stale lists.
 * RunPublish stages and places the changed files, and removes the stale ones only when asked to
 * prune. PublishReport turns a plan into the lines a dry run prints. TPublishFixture builds a
 * small target next to a web folder that already holds a page of its own, and TRecordingDest logs
 * the order in which a publish calls its destination.
 */
#include "app/Publish.h"
#include "app/PublishFolder.h"
#include "parts/MiniDataFormat.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A target as a build leaves it (the publisher does not read the files' contents).
struct TPublishFixture {
  TTempDir T;
  // Declared after T, so T exists when these paths are made from it. The trailing slash lets the
  // constructor append relative names directly.
  std::string Target = T / "target/";
  std::string Web = T / "web/";
  TPublishFixture() {
    // Two parts of 300 and 200 bytes, so the dry run below adds up to 500 bytes for this library.
    PutFile(Target + "Data/hat/hat.wzl0", std::string(300, 'a'));
    PutFile(Target + "Data/hat/hat.wzl1", std::string(200, 'b'));
    PutFile(Target + "Data/hat/hat.MiniData", "description of hat");
    PutFile(Target + "Map/0.map.z", "map zero");
    PutFile(Target + "MiniVer.OrvoVer", "package one");
    PutFile(Target + "web.config", "<configuration/>");
    fs::create_directories(Web);
    // A file the builder never makes; the tests check that neither publishing nor pruning touches
    // it.
    PutFile(Web + "index.html", "the site's own page");
  }
  // Each call makes a new TFolderDest and plans again, so a second publish sees what the first one
  // wrote. The progress lines are collected in the order they come.
  std::vector<std::string> Publish(bool Prune = false) {
    TFolderDest Dest(Web);
    std::vector<std::string> Lines;
    RunPublish(PlanPublish(Target, Dest), Target, Dest, Prune, [&Lines](const std::string& L) { Lines.push_back(L); });
    return Lines;
  }
  TPublishPlan Plan() {
    TFolderDest Dest(Web);
    return PlanPublish(Target, Dest);
  }
};

std::vector<std::string> Names(const std::vector<TPublishFile>& Files) {
  std::vector<std::string> Out;
  for (const TPublishFile& F : Files) Out.push_back(F.Name);
  return Out;
}

// Records the calls a publish makes of its destination, and what the
// destination's folder held at each.
class TRecordingDest : public TFolderDest {
public:
  using TFolderDest::TFolderDest;
  std::vector<std::string> Calls;
  // Records only the number of names and does not pass the call on, so the expected log starts
  // with a single "stage N".
  void Stage(const std::string& Target, const std::vector<std::string>& Names) override {
    Calls.push_back("stage " + std::to_string(Names.size()));
  }
  void Place(const std::string& Target, const std::vector<std::string>& Names) override {
    for (const std::string& N : Names) Calls.push_back("place " + N);
    TFolderDest::Place(Target, Names);
  }
  void Remove(const std::vector<std::string>& Names) override {
    for (const std::string& N : Names) Calls.push_back("remove " + N);
    TFolderDest::Remove(Names);
  }
  // Records the call only; TFolderDest's own Finish is not run here.
  void Finish() noexcept override { Calls.push_back("finish"); }
};

}  // namespace

TEST(Publish, PlacesPartsThenDescriptionsThenZFilesThenThePackageThenWebConfigAndPrunesLast) {
  TPublishFixture F;
  F.Publish();
  // The same 200 bytes with other contents, so only a comparison of the bytes can find this
  // change.
  PutFile(F.Target + "Data/hat/hat.wzl1", std::string(200, 'c'));
  PutFile(F.Target + "Data/hat/hat.wzl2", "new part");
  PutFile(F.Target + "Data/hat/hat.MiniData", "description of hat, three parts");
  PutFile(F.Target + "Map/0.map.z", "map ZERO");
  PutFile(F.Target + "MiniVer.OrvoVer", "package two");
  PutFile(F.Target + "web.config", "<configuration></configuration>");
  // Gone from the target, so its earlier copy in the web folder is stale; with prune true below it
  // is removed after every placement.
  fs::remove(F.Target + "Data/hat/hat.wzl0");
  TRecordingDest Dest(F.Web);
  RunPublish(PlanPublish(F.Target, Dest), F.Target, Dest, true, [](const std::string&) {});
  // Six changed files (wzl1, wzl2, the description, the map, the package and web.config) give
  // "stage 6". Names use backslashes on every platform.
  const std::vector<std::string> Expected = {
      "stage 6",
      "place Data\\hat\\hat.wzl1",
      "place Data\\hat\\hat.wzl2",
      "place Data\\hat\\hat.MiniData",
      "place Map\\0.map.z",
      "place MiniVer.OrvoVer",
      "place web.config",
      "remove Data\\hat\\hat.wzl0",
      "finish",
  };
  EXPECT_EQ(Dest.Calls, Expected);
  for (const char* Name : {"Data/hat/hat.wzl1", "Data/hat/hat.wzl2", "MiniVer.OrvoVer", "web.config"})
    EXPECT_EQ(GetFile(F.Web + Name), GetFile(F.Target + Name)) << Name;
  EXPECT_FALSE(fs::exists(F.Web + "Data/hat/hat.wzl0"));
  EXPECT_EQ(GetFile(F.Web + "index.html"), "the site's own page");  // not the builder's: never touched
}

TEST(Publish, FilesAreComparedByContent) {
  const struct {
    const char* Name;
    const char* WebBytes;  // nullptr: no such file in the web root
    bool Copied;
  } Cases[] = {
      {"Map/0.map.z", "map zero", false},
      {"Map/0.map.z", "map ZERO", true},  // same size, other bytes
      {"Map/0.map.z", "map zero!", true},
      {"Map/0.map.z", nullptr, true},
      {"MAP/0.MAP.Z", "map zero", false},  // names match without regard to case
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + " " + (C.WebBytes ? C.WebBytes : "(none)"));
    TPublishFixture F;
    F.Publish();
    // Drops the published map so that the case's own name and bytes are the only copy in the web
    // root.
    fs::remove(F.Web + "Map/0.map.z");
    if (C.WebBytes != nullptr) PutFile(F.Web + C.Name, C.WebBytes);
    const TPublishPlan Plan = F.Plan();
    EXPECT_EQ(Names(Plan.Changed), C.Copied ? std::vector<std::string>{"Map\\0.map.z"} : std::vector<std::string>{});
    // The fixture's target has six files: two parts, the description, the map, the package and
    // web.config. All six are kept when the map matches, and five when it is copied; index.html is
    // never counted.
    EXPECT_EQ(Plan.Kept.size(), C.Copied ? 5u : 6u);
  }
}

TEST(Publish, StaleFilesOfTheBuilderGoOnlyWithPrune) {
  TPublishFixture F;
  PutFile(F.Web + "Data/old/old.data3", "part");
  PutFile(F.Web + "Data/old/old.MiniData", "d");
  PutFile(F.Web + "Wav/1.wav.z", "z");
  // Not a part file of the builder's kinds, so it is never listed as stale.
  PutFile(F.Web + "Data/notes.wzlx", "not a part");
  F.Publish(false);
  EXPECT_TRUE(fs::exists(F.Web + "Data/old/old.data3"));
  // Stale files are listed in this order, and a publish without prune leaves them in place.
  EXPECT_EQ(F.Plan().Stale, (std::vector<std::string>{"Data\\old\\old.data3", "Data\\old\\old.MiniData", "Wav\\1.wav.z"}));
  F.Publish(true);
  for (const char* Gone : {"Data/old/old.data3", "Data/old/old.MiniData", "Wav/1.wav.z"})
    EXPECT_FALSE(fs::exists(F.Web + Gone)) << Gone;
  EXPECT_TRUE(fs::exists(F.Web + "Data/notes.wzlx"));
  EXPECT_TRUE(fs::exists(F.Web + "index.html"));
}

TEST(Publish, DryRunTellsWhatEveryClientDownloads) {
  TPublishFixture F;
  F.Publish();
  {
    // Right after a publish nothing differs, and the last line reports 0 bytes to download.
    const std::vector<std::string> Report = PublishReport(F.Plan(), false);
    EXPECT_EQ(Report.front(), "Nothing to copy: the destination holds the target already.");
    EXPECT_NE(Report.back().find(" 0 bytes"), std::string::npos) << Report.back();
  }
  PutFile(F.Target + "Data/hat/hat.wzl1", std::string(200, 'c'));
  PutFile(F.Target + "Data/hat/hat.MiniData", "description of hat, again");
  PutFile(F.Target + "Map/0.map.z", "map ZERO");
  PutFile(F.Target + "MiniVer.OrvoVer", "package two");
  // A builder-kind file that the target lacks, which counts as the one file to remove.
  PutFile(F.Web + "Wav/1.wav.z", "z");
  const std::vector<std::string> Report = PublishReport(F.Plan(), true);
  // True when some report line starts with Start and also contains Part.
  auto Has = [&Report](const std::string& Start, const std::string& Part) {
    for (const std::string& L : Report)
      if (L.rfind(Start, 0) == 0 && L.find(Part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(Has("changed  " + DisplayPath("Data/hat/hat.wzl1"), "200 bytes"));
  EXPECT_TRUE(Has("remove   " + DisplayPath("Wav/1.wav.z"), ""));
  // Four changed files (the part, the description, the map and the package); wzl0 and web.config
  // are the two unchanged.
  EXPECT_TRUE(Has("4 files to copy (", "1 to remove, 2 unchanged."));
  EXPECT_TRUE(Has("  package MiniVer.OrvoVer", "11 bytes"));
  // The whole library again: both parts, though one changed.
  EXPECT_TRUE(Has("  library " + DisplayPath("Data/hat/hat"), "500 bytes in 2 parts"));
  EXPECT_TRUE(Has("  library " + DisplayPath("Data/hat/hat"), "1 of 2 parts changed"));
  EXPECT_TRUE(Has("  file " + DisplayPath("Map/0.map.z"), "8 bytes"));
  // 500 bytes for the whole library, 8 for "map ZERO" and 11 for "package two" give 519. The
  // description's bytes are not part of this total.
  EXPECT_TRUE(Has("  total", "519 bytes"));
  for (const std::string& L : Report) EXPECT_EQ(L.find("web.config"), std::string::npos) << L;  // not for clients
}

// A library cut again into fewer parts leaves its older, higher-numbered part
// files in the target; no client asks for them.
TEST(Publish, DryRunCountsOnlyThePartsTheDescriptionNames) {
  TPublishFixture F;
  F.Publish();
  // A description whose part list the report reads as a single part, so hat.wzl1 stays in the
  // target but is not counted.
  TMiniDataDescription D;
  D.Format = wWZL;
  D.MD5 = std::string(32, 'C');
  D.ImageCount = 2;
  D.PartEnds = {1};
  PutFile(F.Target + "Data/hat/hat.MiniData", MiniDataBytes(D));
  // The one counted part, changed to 300 other bytes, so it is both the whole size and the one
  // changed part.
  PutFile(F.Target + "Data/hat/hat.wzl0", std::string(300, 'z'));
  const std::vector<std::string> Report = PublishReport(F.Plan(), false);
  bool Found = false;
  for (const std::string& L : Report)
    if (L.rfind("  library " + DisplayPath("Data/hat/hat"), 0) == 0) {
      Found = true;
      EXPECT_NE(L.find("300 bytes in 1 parts"), std::string::npos) << L;
      EXPECT_NE(L.find("1 of 1 parts changed"), std::string::npos) << L;
    }
  EXPECT_TRUE(Found);
}

TEST(Publish, RefusesATargetWithoutPackageAndAMissingFolder) {
  TPublishFixture F;
  // The destination folder must already exist when the destination is made.
  EXPECT_THROW(TFolderDest(F.T / "nowhere"), EOrvoError);
  // Without the package, planning throws before anything is copied.
  fs::remove(F.Target + "MiniVer.OrvoVer");
  TFolderDest Dest(F.Web);
  EXPECT_THROW(PlanPublish(F.Target, Dest), EOrvoError);
  // The web folder's first entry is still the site's own page.
  EXPECT_EQ(fs::directory_iterator(F.Web)->path().filename(), "index.html");  // nothing written
}

TEST(Publish, RcloneRemotesAreToldFromFolders) {
  const struct {
    const char* Dest;
    bool Remote;
  } Cases[] = {{"web:", true},         {"web:site/root", true}, {"my-remote:/abs", true}, {"C:\\web", false},
               {"c:/web", false},       {"/srv/www", false},      {"./a:b", false},        {"site", false},
               {"dir/web:x", false},    {"dir\\web:x", false}};
  // The cases show that a name followed by a colon is a remote, while a single drive letter, a
  // path with a separator before the colon, or no colon at all is a folder.
  for (const auto& C : Cases) EXPECT_EQ(IsRcloneRemote(C.Dest), C.Remote) << C.Dest;
}
