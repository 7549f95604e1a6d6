/*
 * Tests the packaging step of the build actions against a temporary client folder and target
 * folder, through fake services that record log lines and messages. The fixture lays out two
 * client files, their list in backslash form, and a target holding one MiniData description and
 * part files whose extensions differ in case. Each test presses one button of TBuildActions and
 * then reads back the web.config it wrote (through MimeLines), the package, the log or the folder
 * itself. web.config is checked both byte for byte and by the order of the extensions it declares.
 */
#include "app/BuildActions.h"
#include "app/WebConfig.h"
#include "package/MiniResFilePackage.h"
#include "package/PackageBody.h"
#include "parts/MiniDataFormat.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "tests/TestUtil.h"
#include "tests/app/FakeServices.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct TPackageFixture {
  TTempDir T;
  TFakeServices Services;
  TPackageFixture() {
    PutFile(T / "client/Map/0.map", "map");
    PutFile(T / "client/Wav/1.WAV", "wave");
    Services.Inputs.ClientPath = T.Dir() + "client/";
    Services.Inputs.TargetText = T.Dir() + "target/";
    Services.Inputs.Password = "pw";
    Services.List = {"Map\\0.map", "Wav\\1.WAV"};
    TMiniDataDescription D;
    D.Format = wWZL;
    D.MD5 = "0123456789ABCDEF0123456789ABCDEF";
    D.ImageCount = 2;
    D.PartEnds = {1};
    PutFile(T / "target/Data/Items.old/Items.old.MiniData", MiniDataBytes(D));
    PutFile(T / "target/Data/Items.old/Items.old.wzl0", "part");
    // Hat.WZL0 and Items.old.wzl0 share one extension in two cases, so only the spelling met first
    // is declared; the folder name Items.old adds .old.
    PutFile(T / "target/Data/Hat/Hat.WZL0", "part");
    PutFile(T / "target/Data/Hat/Hat.wzl1", "part");
  }
  std::string Target(const std::string& Rel) const { return T.Dir() + "target/" + Rel; }
  // Takes the value between the quotes after each `<mimeMap fileExtension=`. That prefix is 24
  // characters, so for `<mimeMap fileExtension=".data0" …` the substring starts at Pos + 24 and
  // yields ".data0".
  std::vector<std::string> MimeLines() const {
    std::vector<std::string> Lines;
    const std::string Text = GetFile(Target("web.config"));
    for (std::size_t Pos = Text.find("<mimeMap"); Pos != std::string::npos; Pos = Text.find("<mimeMap", Pos + 1))
      Lines.push_back(Text.substr(Pos + 24, Text.find('"', Pos + 24) - Pos - 24));
    return Lines;
  }
};

}  // namespace

TEST(PackageStep, WebConfigBytesAreExact) {
  // Each extension is kept in the order given and typed application/octet-stream, with CRLF line
  // ends and the mimeMap lines unindented.
  EXPECT_EQ(WebConfigText({".data0", ".MiniData"}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<configuration>\r\n"
            "    <system.webServer>\r\n"
            "        <staticContent>\r\n"
            "<mimeMap fileExtension=\".data0\" mimeType=\"application/octet-stream\" />\r\n"
            "<mimeMap fileExtension=\".MiniData\" mimeType=\"application/octet-stream\" />\r\n"
            "        </staticContent>\r\n"
            "    </system.webServer>\r\n"
            "</configuration>\r\n");
}

TEST(PackageStep, ExtensionsAreDeclaredOncePerCaselessSpellingAndSafely) {
  const TWebConfigExtensions E = WebConfigExtensions(
      {"T\\a.WZL0", "T\\b.wzl0", "T\\c.z", "T\\d.Z", "T\\noext", "T\\Items.old", "T\\x.a&b", "T\\y.a\"b",
       "T\\z.\xff\xfe", "T\\w.地图", "T\\v.\x01"});
  // ".wzl0" folds into the ".WZL0" met first, and ".Z" folds into ".z". Neither ".z" nor a name
  // without a dot shows up in either list. The UTF-8 extension is declared.
  EXPECT_EQ(E.Declared, (std::vector<std::string>{".WZL0", ".old", ".地图"}));
  // Ampersands, quotes, the raw bytes and the control character are set aside in input order
  // rather than written into the XML.
  EXPECT_EQ(E.LeftOut, (std::vector<std::string>{".a&b", ".a\"b", ".\xff\xfe", ".\x01"}));
}

TEST(PackageStep, FullBuildWritesPackageAndWebConfigOfTheTarget) {
  TPackageFixture F;
  TBuildActions(F.Services).btn_BuilderMiniClientFileClick(true);
  // Listing order: the target's own entries, then each folder below it.
  EXPECT_EQ(F.MimeLines(), (std::vector<std::string>{".OrvoVer", ".old", ".WZL0", ".wzl1", ".MiniData"}));

  TMiniResFilePackage P;
  P.LoadPackageFromFile(F.Target("MiniVer.OrvoVer"), "pw");
  ASSERT_TRUE(P.Inited());
  TImageFilePartInfo* Info = nullptr;
  // A description under Data\Items.old is looked up by the name Data\Items.old.wzl.
  EXPECT_TRUE(P.TryGetImagePartInfo("Data\\Items.old.wzl", Info));
  EXPECT_TRUE(P.IncludeFile("Map\\0.map"));
  // Asking for Wav\1.wav finds the file written as 1.WAV.
  EXPECT_EQ(P.IncludeSoundFile("Wav\\1.wav"), sfWav);

  // The second build finds the first web.config.
  TBuildActions(F.Services).btn_BuilderMiniClientFileClick(true);
  const std::vector<std::string> Second = F.MimeLines();
  // The web.config from the first build now lies in the target, so its own extension is declared.
  EXPECT_NE(std::find(Second.begin(), Second.end(), ".config"), Second.end());
}

// The package file written by the step takes its place in the listing that
// web.config declares, as a listing taken afterwards shows it; a spelling
// already on disk in another case is not listed twice.
TEST(PackageStep, WebConfigListsThePackageWhereTheTargetListingShowsIt) {
  // The empty string runs the case with no earlier package; the other value puts a lowercase
  // package name on disk first.
  for (const char* Existing : {"", "miniver.orvover"}) {
    TPackageFixture F;
    PutFile(F.Target("a.aaa"), "");
    PutFile(F.Target("N.nnn"), "");
    PutFile(F.Target("m.mmm"), "");
    if (*Existing != '\0') PutFile(F.Target(Existing), "old");
    TBuildActions(F.Services).btn_PackageMiniDataClick(true);
    // The listing is in caseless name order: m.mmm, then MiniVer.OrvoVer, then N.nnn. An existing
    // lowercase spelling replaces .OrvoVer in the listing rather than adding a second line.
    const std::vector<std::string> Expected{".aaa", ".mmm", Existing[0] ? ".orvover" : ".OrvoVer", ".nnn", ".old",
                                            ".WZL0", ".wzl1", ".MiniData"};
    EXPECT_EQ(F.MimeLines(), Expected) << Existing;
  }
}

TEST(PackageStep, CategoryButtonsPackageBeforeTheirMessageAndStepsDoNot) {
  TPackageFixture F;
  TBuildActions Actions(F.Services);
  // With false, neither the package nor web.config is written.
  Actions.btn_BuildMapResClick(false);
  EXPECT_FALSE(std::filesystem::exists(F.Target("MiniVer.OrvoVer")));
  EXPECT_FALSE(std::filesystem::exists(F.Target("web.config")));
  Actions.btn_BuildMapResClick(true);
  EXPECT_TRUE(std::filesystem::exists(F.Target("MiniVer.OrvoVer")));
  EXPECT_TRUE(std::filesystem::exists(F.Target("web.config")));
  // Exactly one message is shown, after the packaging.
  EXPECT_EQ(F.Services.Messages, std::vector<std::string>{"完成!"});
}

TEST(PackageStep, FilesLeftOutAreNamedOnTheLog) {
  TPackageFixture F;
  PutFile(F.Target("Data/Bad/Bad.MiniData"), "damaged");
  // The file holds only these four header bytes and four more, so it is cut short.
  PutFile(F.Target("Map/cut.map.z"), "\xDD\xEE\xFF\xCC" "0123");
  PutFile(F.Target("Odd/x.a&b"), "");
  TBuildActions(F.Services).btn_PackageMiniDataClick(true);
  std::vector<std::string> Warnings;
  for (const std::string& Line : F.Services.Log)
    if (Line.rfind("[警告]", 0) == 0) Warnings.push_back(Line);
  // There is one warning each, in this order, for the damaged description, the cut file and the
  // extension that cannot be declared.
  ASSERT_EQ(Warnings.size(), 3u);
  EXPECT_NE(Warnings[0].find(DisplayPath(F.Target("Data/Bad/Bad.MiniData"))), std::string::npos) << Warnings[0];
  EXPECT_NE(Warnings[1].find(DisplayPath(F.Target("Map/cut.map.z"))), std::string::npos) << Warnings[1];
  EXPECT_NE(Warnings[2].find(".a&b"), std::string::npos) << Warnings[2];
  const TPackageBody Body = ReadPackageBody(InflatePackage(GetFile(F.Target("MiniVer.OrvoVer"))));
  // Only the Items.old description is packaged; Bad.MiniData is left out, and the cut file adds no
  // digest.
  EXPECT_EQ(Body.Descriptions.size(), 1u);
  EXPECT_EQ(Body.Digests.size(), 0u);
}

TEST(PackageStep, EmptyTargetIsRefusedAndNothingIsLeftHalfWritten) {
  TPackageFixture F;
  F.Services.Inputs.TargetText.clear();
  // An empty target throws before anything is written.
  EXPECT_THROW(TBuildActions(F.Services).btn_PackageMiniDataClick(true), EOrvoError);

  F.Services.Inputs.TargetText = F.T.Dir() + "target";  // no trailing separator: same folder
  TBuildActions(F.Services).btn_PackageMiniDataClick(true);
  // A run that succeeds leaves no work files behind in the target folder.
  for (const auto& Entry : std::filesystem::directory_iterator(F.T / "target"))
    EXPECT_FALSE(IsWorkFileName(Entry.path().filename().string())) << Entry.path();
  EXPECT_TRUE(std::filesystem::exists(F.Target("MiniVer.OrvoVer")));
}
