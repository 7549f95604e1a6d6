/*
 * Tests the image-library manager as a game client uses it, each test run inside a fresh temporary
 * folder that stands in as the client folder. Helpers write small WZL, DATA and WIL libraries and
 * build part tables the way the package reader hands them out. The tests cover resolving client
 * names through the client, Data and resource folders, opening each format once per file, virtual
 * libraries for unknown names, micro-client placeholders that ask for downloads, learning library
 * names and part tables from a package, reloads, and freeing textures by age within a time budget.
 * Some tests capture logger output through LoggedLines and the fixture's trace list.
 */
#include "imagelib/DataWriter.h"
#include "imagelib/ImageLibManager.h"
#include "imagelib/PackageImages.h"
#include "imagelib/VirtualImages.h"
#include "imagelib/WILImages.h"
#include "imagelib/WZLImages.h"
#include "imagelib/WilWriter.h"
#include "imagelib/WzlWriter.h"
#include "package/ImageFilePartInfo.h"
#include "package/MiniResFilePackage.h"
#include "package/RegistryTables.h"
#include "support/EOrvoError.h"
#include "support/LoggerThread.h"
#include "support/TextUtil.h"
#include "tests/TestUtil.h"
#include "tests/imagelib/ImageTestUtil.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

namespace {

// Filled by RecordLogLine while it is set as the logger callback; tests clear it before each
// capture and unset the callback before reading it.
std::vector<std::string> LoggedLines;
void RecordLogLine(const std::string& Line, TLogLevel) { LoggedLines.push_back(Line); }

// Each test runs in a fresh folder that serves as the client folder.
class TManagerClientTest : public TImageLibTest {
protected:
  // The base SetUp runs first, so the manager and fake tick exist before the test moves into its
  // folder.
  void SetUp() override {
    TImageLibTest::SetUp();
    Here = std::make_unique<TCurrentDir>(T.Dir());
  }
  // The current folder is restored before the base TearDown drops the manager and its open
  // libraries; the temporary folder itself goes with T when the fixture is destroyed, after both.
  void TearDown() override {
    Here.reset();
    TImageLibTest::TearDown();
  }

  // Creates the parent folders of a relative file name so the writers below can write into nested
  // folders; a bare name needs none.
  static void MakeFolderOf(const std::string& Name) {
    if (const auto Folder = std::filesystem::path(Name).parent_path(); !Folder.empty())
      std::filesystem::create_directories(Folder);
  }
  static void WriteWzl(const std::string& Name, int32_t Images) {
    MakeFolderOf(Name);
    TWzlWriter Writer(Name);
    // Seeds I + 1 give each image different pixels and pivot offsets, all of them 4 by 3 at 16
    // bits.
    for (int32_t I = 0; I < Images; ++I) Writer.AddImage(MakeImage(4, 3, 16, I + 1), TWzlStorage::wsCompressed);
    Writer.Commit();
  }
  static void WriteData(const std::string& Name) {
    MakeFolderOf(Name);
    TDataWriter Writer(Name, 1);
    Writer.AddImage(MakeImage(3, 3, 32, 7), TDataPayload::dpZlib);
    Writer.Commit();
  }
  static void WriteWil(const std::string& Name) {
    MakeFolderOf(Name);
    TWilWriter Writer(Name, 8, false);
    Writer.AddImage(MakeImage(4, 2, 8, 3));
    Writer.Commit();
  }
  // A part table as the package reader hands it out.
  static std::unique_ptr<TImageFilePartInfo> PartInfo(const std::string& Name, TWZLDATAFormat Format,
                                                      std::vector<int32_t> PartEnds) {
    TMiniDataDescription Description;
    Description.Format = Format;
    Description.MD5 = std::string(32, 'A');
    Description.ImageCount = PartEnds.empty() ? 0 : PartEnds.back() + 1;
    Description.PartEnds = std::move(PartEnds);
    // The description is serialised and read back, so the test exercises the same LoadFromStream
    // path as a real package.
    TMemoryStream Stream(MiniDataBytes(Description));
    auto Info = std::make_unique<TImageFilePartInfo>();
    Info->LoadFromStream(Stream);
    Info->SetFileName(Name);
    return Info;
  }

  TTempDir T;
  std::unique_ptr<TCurrentDir> Here;
};

TEST_F(TManagerClientTest, ResolvesClientNamesThroughTheClientFolders) {
  WriteWzl("Data/Hat.wzl", 1);
  WriteData("OrvoResource/Data/Mon.data");
  WriteWil("OrvoResource/Npc.wil");
  WriteWzl("Items.wzl", 1);
  struct Case {
    const char* Name;
    const char* Resolved;
  };
  const Case Cases[] = {
      {"", ""},
      {"   ", ""},
      {" data//Hat.wzl ", "data\\Hat.wzl"},       // an existing file stays as written
      {"Hat", "Data\\Hat.wzl"},                   // found with .wzl behind Data
      {"hat.wil", "Data\\hat.wzl"},               // another extension of an existing name
      {"Mon", "OrvoResource\\Data\\Mon.data"},    // .data in the resource folder's Data
      {"Npc.wzl", "OrvoResource\\Npc.wil"},       // .wil in the resource folder
      {"Items", "Items.wzl"},                     // the client folder itself comes first
      {"$Data/Mon.data", "OrvoResource\\Data\\Mon.data"},
      {"$Nothing\\\\x", "OrvoResource\\Nothing\\x"},  // "$" names are not looked for
      {"a//b\\\\Nothing.wzl", "a\\b\\Nothing.wzl"},
  };
  // Separators are normalised to backslashes and surrounding blanks trimmed; blank names resolve
  // to an empty string.
  for (const Case& C : Cases) EXPECT_EQ(ImageLibManager->ResolveLibraryFileName(C.Name), C.Resolved) << C.Name;
}

TEST_F(TManagerClientTest, TryGetLibOpensEachFormatOnceAndAVirtualLibraryForUnknownNames) {
  WriteWzl("Data/Hat.wzl", 2);
  WriteData("Data/Mon.data");
  WriteWil("Data/Npc.wil");
  // Starts non-null so the failed lookup below shows that it writes nullptr.
  TWMImages* Lib = reinterpret_cast<TWMImages*>(1);
  EXPECT_FALSE(ImageLibManager->TryGetLib("", Lib));
  EXPECT_EQ(Lib, nullptr);

  ASSERT_TRUE(ImageLibManager->TryGetLib("Hat", Lib));
  ASSERT_NE(dynamic_cast<TWZLImages*>(Lib), nullptr);
  EXPECT_EQ(Lib->FileName(), "Data\\Hat.wzl");
  EXPECT_EQ(Lib->ImageCount(), 2);
  TWMImages* Again = nullptr;
  // Lookups by other case and separator reach the same library without opening another.
  ASSERT_TRUE(ImageLibManager->TryGetLib("data/hat.WZL", Again));
  EXPECT_EQ(Again, Lib);
  EXPECT_TRUE(ImageLibManager->TryGetLibSatic("DATA\\hat.wzl", Again));
  EXPECT_EQ(Again, Lib);
  EXPECT_TRUE(ImageLibManager->TryGetLibByFullName("DATA\\HAT.WZL", Again));
  EXPECT_FALSE(ImageLibManager->TryGetLibByFullName("Data\\Hat.wzl", Again));  // the exact key only
  EXPECT_EQ(Again, nullptr);

  ASSERT_TRUE(ImageLibManager->TryGetLib("Mon", Lib));
  ASSERT_NE(dynamic_cast<TWMPackageImages*>(Lib), nullptr);
  EXPECT_EQ(Lib->ImageCount(), 1);
  EXPECT_TRUE(ImageLibManager->TryGetLibSatic("data\\mon.Data", Again));  // .data keys drop the extension
  EXPECT_EQ(Again, Lib);

  ASSERT_TRUE(ImageLibManager->TryGetLib2("Npc", Lib));
  ASSERT_NE(dynamic_cast<TWILImages*>(Lib), nullptr);
  EXPECT_EQ(Lib->ImageCount(), 1);

  // An unknown name still succeeds, with an empty virtual library that reports -1 images and
  // yields no surfaces.
  ASSERT_TRUE(ImageLibManager->TryGetLib("Data/Ghost.wzl", Lib));
  ASSERT_NE(dynamic_cast<TWMVirtualImages*>(Lib), nullptr);
  EXPECT_TRUE(Lib->VT());
  EXPECT_TRUE(Lib->Empty());
  EXPECT_EQ(Lib->ImageCount(), -1);
  EXPECT_EQ(Lib->FileName(), "Data\\Ghost.wzl");
  EXPECT_EQ(Lib->GetImageSurface(0), nullptr);
  // Hat, Mon, Npc and Ghost: the repeated lookups created nothing new.
  EXPECT_EQ(ImageLibManager->FCreatedLibs.size(), 4u);
}

TEST_F(TManagerClientTest, InitializeErrorsReachTheCaller) {
  // Both files are too short to be libraries, so the error raised while opening reaches the caller
  // of TryGetLib and of TryGetLib2.
  PutFile(T / "Data/Broken.wil", "short");
  PutFile(T / "Data/Cut.wil", "short");
  TWMImages* Lib = nullptr;
  EXPECT_THROW(ImageLibManager->TryGetLib("Data\\Broken.wil", Lib), EOrvoError);
  EXPECT_THROW(ImageLibManager->TryGetLib2("Cut", Lib), EOrvoError);

  // A micro-client library whose part table was never loaded.
  ImageLibManager->FMiniImageFile["DATA\\HAT"] = "Data\\Hat.wzl";
  // In micro-client mode a mapped name with no FPartInfo entry cannot be opened and throws.
  ImageLibManager->SetMiniOpend(true);
  EXPECT_THROW(ImageLibManager->TryGetLib("Hat", Lib), EOrvoError);
}

TEST_F(TManagerClientTest, MicroClientNamesOpenPlaceholdersThatAskForTheirFirstPart) {
  ImageLibManager->FMiniImageFile["DATA\\HAT"] = "Data\\Hat.wzl";
  ImageLibManager->FMiniImageFile["DATA\\MON"] = "Data\\Mon.data";
  // Hat gets 4 images in two parts, Mon 1 image in one part, keyed by the upper-cased file names.
  LoadPartInfoFile(*ImageLibManager, *PartInfo("Data\\Hat", wWZL, {1, 3}));
  LoadPartInfoFile(*ImageLibManager, *PartInfo("Data\\Mon", wDATA, {0}));
  std::vector<std::string> Requests;
  // Records each download request as file name and image index; the third argument is not used
  // here.
  ImageLibManager->SetOnAddDownloadImage([&](const std::string& Name, int32_t Index, bool) {
    Requests.push_back(Name + "#" + std::to_string(Index));
  });

  TWMImages* Lib = nullptr;
  // The mode is switched on before the lookups so that names go through FMiniImageFile.
  ImageLibManager->SetMiniOpend(true);
  ASSERT_TRUE(ImageLibManager->TryGetLib("Hat", Lib));
  ASSERT_NE(dynamic_cast<TWZLImages*>(Lib), nullptr);
  EXPECT_TRUE(Lib->MiniCreate());
  EXPECT_EQ(Lib->FileName(), "Data\\Hat.wzl");
  EXPECT_EQ(Lib->ImageCount(), -1);  // no file yet
  // The leading backslash is ignored when the micro-client name is looked up.
  ASSERT_TRUE(ImageLibManager->TryGetLib("\\Mon", Lib));
  ASSERT_NE(dynamic_cast<TWMPackageImages*>(Lib), nullptr);
  EXPECT_TRUE(Lib->MiniCreate());
  // Opening each placeholder requested image 0 of its file once, in the order the libraries were
  // opened.
  EXPECT_EQ(Requests, (std::vector<std::string>{"Data\\Hat.wzl#0", "Data\\Mon.data#0"}));
}

TEST_F(TManagerClientTest, ResourceFolderNamesAndMicroClientLookups) {
  // Leading separators are dropped, slashes become backslashes and one trailing backslash is
  // added; an empty name stays empty.
  const std::pair<const char*, const char*> Folders[] = {
      {"/res/sub", "res\\sub\\"}, {"res\\", "res\\"}, {"\\res/a/", "res\\a\\"}, {"", ""}};
  for (const auto& [Given, Stored] : Folders) {
    ImageLibManager->SetOrvoResourceDirName(Given);
    EXPECT_EQ(ImageLibManager->FOrvoResourceDirName, Stored) << Given;
  }

  // Logging writes into the test folder; the callback copies each line into LoggedLines.
  StartLogging(T.Dir());
  LoggedLines.clear();
  TLogger::SetLogCallBack(RecordLogLine);
  ImageLibManager->FMiniImageFile = {{"WEAPON\\HAT", "Weapon\\Hat.wzl"},
                                     {"DATA\\MON", "Data\\Mon.data"},
                                     {"RES\\NPC", "Res\\Npc.wzl"},
                                     {"RES\\DATA\\ITEMS", "Res\\Data\\Items.data"},
                                     {"DATA\\ITEMS", "Data\\Items.wzl"}};
  // With the resource folder "res", the key RES\NPC becomes reachable from "Npc".
  ImageLibManager->SetOrvoResourceDirName("res");
  const std::pair<const char*, const char*> Names[] = {
      {"\\Weapon\\hat.wil", "Weapon\\Hat.wzl"},  // leading "\" and extension dropped
      {"mon.wzl", "Data\\Mon.data"},             // behind DATA\ .
      {"Npc", "Res\\Npc.wzl"},                   // behind the resource folder
      {"items.x", "Data\\Items.wzl"},            // DATA\ comes before the resource folder
      {"", ""},
      {"Weapon\\Ghost.wzl", ""},
  };
  // The empty name yields "" without a log line; each other miss logs once, which the count of two
  // lines below checks.
  for (const auto& [Given, Found] : Names) EXPECT_EQ(ImageLibManager->GetMiniFileName(Given), Found) << Given;
  ImageLibManager->SetOrvoResourceDirName("");
  // With no resource folder set, "Npc" is found nowhere and logs the second miss.
  EXPECT_EQ(ImageLibManager->GetMiniFileName("Npc"), "");
  TLogger::SetLogCallBack(nullptr);
  StopLogging();
  ASSERT_EQ(LoggedLines.size(), 2u);
  // Each miss line ends with the upper-cased key, without extension, that was last tried.
  EXPECT_TRUE(LoggedLines[0].ends_with("[I] 尝试Orvo Data 中寻找文件失败:WEAPON\\GHOST")) << LoggedLines[0];
  EXPECT_TRUE(LoggedLines[1].ends_with("[I] 尝试Orvo Data 中寻找文件失败:NPC")) << LoggedLines[1];
}

TEST_F(TManagerClientTest, LibraryNamesAndIndexEntries) {
  WriteWzl("OrvoResource/Data/Hat.wzl", 3);
  WriteWzl("OrvoResource/Mon.wzl", 1);
  WriteWzl("Data/Npc.wzl", 1);
  WriteWzl("Data/Empty.wzl", 0);
  TWMImages* Lib = nullptr;
  // Five libraries are opened, including an empty one and the virtual Ghost.
  for (const char* Name : {"$Data\\Hat.wzl", "orvoresource\\Mon.wzl", "Data\\Npc.wzl", "Data\\Empty.wzl", "Ghost"})
    ASSERT_TRUE(ImageLibManager->TryGetLib(Name, Lib)) << Name;

  std::vector<std::string> Names{"kept"};
  // Names are appended behind existing entries; resource-folder libraries are listed with "$" in
  // place of the folder, and neither the zero-image library nor the virtual one is listed.
  ImageLibManager->LoadLibNames(Names);
  EXPECT_EQ(Names, (std::vector<std::string>{"kept", "Data\\Npc.wzl", "$Data\\Hat.wzl", "$Mon.wzl"}));
  // A "$" name resolves back into the resource folder.
  EXPECT_EQ(ImageLibManager->ResolveLibraryFileName(Names[2]), "OrvoResource\\Data\\Hat.wzl");

  TWMImages* Hat = nullptr;
  ASSERT_TRUE(ImageLibManager->TryGetLibByFullName("ORVORESOURCE\\DATA\\HAT.WZL", Hat));
  // LoadImage sets an index entry of a library found by case-insensitive name: here image 0 takes
  // image 1's offset.
  const int32_t Second = Hat->GetIndex(1);
  ImageLibManager->LoadImage("orvoresource\\data\\hat.wzl", 0, Second);
  EXPECT_EQ(Hat->GetIndex(0), Second);
  ImageLibManager->LoadImage("Data\\Unknown.wzl", 0, 5);  // no such library: nothing happens
  // Index 3 of a three-image library and -1 both lie outside 0..count-1 and throw.
  EXPECT_THROW(ImageLibManager->LoadImage("OrvoResource\\Data\\Hat.wzl", 3, 1), EOrvoError);
  EXPECT_THROW(ImageLibManager->LoadImage("OrvoResource\\Data\\Hat.wzl", -1, 1), EOrvoError);

  // An index file shorter than the image count: the images past it can still be set.
  WriteWzl("Data/Short.wzl", 3);
  // Cut to 52 bytes, the index keeps an offset for image 0 alone, as GetIndex(1) and GetIndex(2)
  // read 0 below while the count stays 3.
  std::filesystem::resize_file("Data/Short.wzx", 48 + 4);
  ASSERT_TRUE(ImageLibManager->TryGetLib("Data\\Short.wzl", Lib));
  EXPECT_EQ(Lib->GetIndex(2), 0);
  ImageLibManager->LoadImage("Data\\Short.wzl", 2, Lib->GetIndex(0));
  EXPECT_EQ(Lib->GetIndex(2), Lib->GetIndex(0));
  EXPECT_EQ(Lib->GetIndex(1), 0);
  int32_t Px = 0, Py = 0;
  // Once its entry points at image 0's data, image 2 decodes.
  EXPECT_NE(Lib->GetCachedImage(2, Px, Py), nullptr);
  // Index 3 still lies past the three images and throws.
  EXPECT_THROW(ImageLibManager->LoadImage("Data\\Short.wzl", 3, 1), EOrvoError);
}

TEST_F(TManagerClientTest, PartInfoLoadedTwiceKeepsOneRecordResizedAndRefilled) {
  // Part ends {1, 4} map images 0-1 to part 0 and images 2-4 to part 1; each part gets one request
  // tick, starting at 0.
  LoadPartInfoFile(*ImageLibManager, *PartInfo("Data\\Hat", wWZL, {1, 4}));
  LoadPartInfoFile(*ImageLibManager, *PartInfo("Data\\Mon", wDATA, {0}));
  ASSERT_EQ(ImageLibManager->FPartInfo.size(), 2u);
  // Records are keyed by the upper-cased library name plus the format's extension.
  const PTImageFilePartInfoLite First = ImageLibManager->FPartInfo.at("DATA\\HAT.WZL");
  EXPECT_EQ(First->FPartIndex, (std::vector<uint16_t>{0, 0, 1, 1, 1}));
  EXPECT_EQ(First->FPartRequestTick, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(ImageLibManager->FPartInfo.at("DATA\\MON.DATA")->FPartIndex, (std::vector<uint16_t>{0}));
  // Marks part 1 so the reload below can show that request ticks survive.
  First->FPartRequestTick[1] = 77;

  // Loading the same library again, named in lower case with three parts, must reuse the record,
  // rebuild the part index and grow the tick list to 3 entries keeping the 77.
  LoadPartInfoFile(*ImageLibManager, *PartInfo("data\\hat", wWZL, {0, 1, 2}));
  ASSERT_EQ(ImageLibManager->FPartInfo.size(), 2u);
  EXPECT_EQ(ImageLibManager->FPartInfo.at("DATA\\HAT.WZL"), First);  // the libraries keep pointing to it
  EXPECT_EQ(First->FPartIndex, (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(First->FPartRequestTick, (std::vector<uint32_t>{0, 77, 0}));
}

TEST_F(TManagerClientTest, PackagesTeachTheMicroClientLibraries) {
  // Descriptions of a cut library folder, packed as the build does.
  for (const auto& [Folder, Format] : {std::pair{"Data/Hat/Hat.MiniData", wWZL}, {"Data/Mon/Mon.MiniData", wDATA}}) {
    TMiniDataDescription Description;
    Description.Format = Format;
    Description.MD5 = std::string(32, 'B');
    Description.ImageCount = 3;
    // Three images in two parts: image 0 alone, then images 1 and 2.
    Description.PartEnds = {0, 2};
    PutFile(T / (std::string("out/") + Folder), MiniDataBytes(Description));
  }
  TMiniResFilePackage Writer;
  Writer.SetRoot(T / "out/");
  ASSERT_TRUE(Writer.BuildPackage({T / "out/Data/Hat/Hat.MiniData", T / "out/Data/Mon/Mon.MiniData"},
                                  T / "MiniVer.OrvoVer", "secret"));

  // A missing package returns false and teaches nothing.
  EXPECT_FALSE(LoadMiniImageFile(*ImageLibManager, "Missing.OrvoVer"));
  EXPECT_TRUE(ImageLibManager->FMiniImageFile.empty());
  StartLogging(T.Dir());
  LoggedLines.clear();
  TLogger::SetLogCallBack(RecordLogLine);
  const bool Loaded = LoadMiniImageFile(*ImageLibManager, "MiniVer.OrvoVer");  // no password asked
  TLogger::SetLogCallBack(nullptr);
  StopLogging();
  ASSERT_TRUE(Loaded);
  ASSERT_EQ(LoggedLines.size(), 2u);
  // One line per library learnt, naming its key without the format extension.
  EXPECT_TRUE(LoggedLines[0].ends_with("[I] 读取微端文件:DATA\\HAT")) << LoggedLines[0];
  EXPECT_TRUE(LoggedLines[1].ends_with("[I] 读取微端文件:DATA\\MON")) << LoggedLines[1];
  EXPECT_EQ(ImageLibManager->FMiniImageFile,
            (std::map<std::string, std::string>{{"DATA\\HAT", "Data\\Hat.wzl"}, {"DATA\\MON", "Data\\Mon.data"}}));
  ASSERT_EQ(ImageLibManager->FPartInfo.size(), 2u);
  // Part ends {0, 2} over three images give the part index 0, 1, 1.
  EXPECT_EQ(ImageLibManager->FPartInfo.at("DATA\\MON.DATA")->FPartIndex, (std::vector<uint16_t>{0, 1, 1}));

  PutFile(T / "Damaged.OrvoVer", "not a zlib stream");
  // A file that is not a zlib stream throws rather than returning false.
  EXPECT_THROW(LoadMiniImageFile(*ImageLibManager, "Damaged.OrvoVer"), EOrvoError);
}

// Library names with dots of their own beside the names they extend: the
// registry learns each from the package under its whole name, opens each as
// itself whether it is asked for by library name or by file name, and keeps
// each in its maps apart from the other.
TEST_F(TManagerClientTest, DottedLibraryNamesOfAPackageStayApart) {
  // Image counts differ per library, so a library opened under the wrong name shows the wrong
  // count.
  const struct {
    const char* Name;  // in the package
    TWZLDATAFormat Format;
    int32_t Images;  // tells the libraries apart
  } Libraries[] = {
      {"Data\\Items", wWZL, 2}, {"Data\\Items.old", wWZL, 3}, {"Data\\Pot", wDATA, 4},
      {"Data\\Pot.v2", wDATA, 5}, {"Data\\Pot.v3", wDATA, 6}, {"Data\\a.b.c", wDATA, 7}, {"Data\\MiXed.Old", wWZL, 8},
  };
  std::vector<std::string> Files;
  for (const auto& L : Libraries) {
    TMiniDataDescription Description;
    Description.Format = L.Format;
    Description.MD5 = std::string(32, 'C');
    Description.ImageCount = L.Images;
    Description.PartEnds = {L.Images - 1};
    // A DATA description carries the package header, written by TWMPackageImages::WriteHeader and
    // copied byte for byte, with the image count set.
    if (L.Format == wDATA) {
      TPackDataHeader Header{};
      Header.ImageCount = L.Images;
      Header.XVersion = 1;
      TMemoryStream Block;
      TWMPackageImages::WriteHeader(Block, Header);
      std::memcpy(Description.DataHeader.data(), Block.Bytes().data(), Description.DataHeader.size());
    }
    const std::string Folder = StringReplaceAll(L.Name, "\\", "/");
    // Each description lies at out/<library path>/<last name part>.MiniData, e.g. Data\Items.old
    // gives out/Data/Items.old/Items.old.MiniData.
    Files.push_back(T / ("out/" + Folder + "/" + std::filesystem::path(Folder).filename().string() + ".MiniData"));
    PutFile(Files.back(), MiniDataBytes(Description));
  }
  TMiniResFilePackage Writer;
  Writer.SetRoot(T / "out/");
  ASSERT_TRUE(Writer.BuildPackage(Files, T / "MiniVer.OrvoVer", ""));
  ASSERT_TRUE(LoadMiniImageFile(*ImageLibManager, "MiniVer.OrvoVer"));
  // Each key is the upper-cased library name with its own dots; each value keeps the original case
  // and appends the format's extension.
  EXPECT_EQ(ImageLibManager->FMiniImageFile,
            (std::map<std::string, std::string>{{"DATA\\ITEMS", "Data\\Items.wzl"},
                                                {"DATA\\ITEMS.OLD", "Data\\Items.old.wzl"},
                                                {"DATA\\POT", "Data\\Pot.data"},
                                                {"DATA\\POT.V2", "Data\\Pot.v2.data"},
                                                {"DATA\\POT.V3", "Data\\Pot.v3.data"},
                                                {"DATA\\A.B.C", "Data\\a.b.c.data"},
                                                {"DATA\\MIXED.OLD", "Data\\MiXed.Old.wzl"}}));
  for (const auto& L : Libraries) {
    // FPartInfo keys are the upper-cased file names, e.g. DATA\POT.V2.DATA, one per library with
    // one part-index entry per image.
    const std::string Key = UpperCase(std::string(L.Name) + (L.Format == wWZL ? ".wzl" : ".data"));
    ASSERT_EQ(ImageLibManager->FPartInfo.count(Key), 1u) << Key;
    EXPECT_EQ(ImageLibManager->FPartInfo.at(Key)->FPartIndex.size(), static_cast<std::size_t>(L.Images)) << Key;
  }

  // Only one trailing format extension is dropped, and "a.b" does not match the library a.b.c.
  const std::pair<const char*, const char*> MiniNames[] = {
      {"Data\\Items", "Data\\Items.wzl"},         {"items.wzl", "Data\\Items.wzl"},
      {"Data\\Items.old", "Data\\Items.old.wzl"}, {"\\items.OLD.wzl", "Data\\Items.old.wzl"},
      {"Pot", "Data\\Pot.data"},                    {"Data\\Pot.data", "Data\\Pot.data"},
      {"Pot.v2", "Data\\Pot.v2.data"},              {"DATA\\POT.V3.DATA", "Data\\Pot.v3.data"},
      {"a.b.c", "Data\\a.b.c.data"},                {"a.b", ""},
      {"mixed.old", "Data\\MiXed.Old.wzl"},
  };
  for (const auto& [Given, Found] : MiniNames) EXPECT_EQ(ImageLibManager->GetMiniFileName(Given), Found) << Given;

  // The client folder as the micro-client prepares it, then asked by the game.
  TMiniResFilePackage Reader;
  // The reader skips the password check and creates empty library files in the client folder; each
  // library then opens as a micro-client library that reports its package image count.
  Reader.SetCheckPassword(false);
  Reader.LoadPackageFromFile("MiniVer.OrvoVer", "");
  Reader.BuildAllMiniResourceEmptyFile();
  ImageLibManager->SetMiniOpend(true);
  std::map<std::string, TWMImages*> Opened;
  for (const auto& L : Libraries) {
    const std::string File = std::string(L.Name) + (L.Format == wWZL ? ".wzl" : ".data");
    SCOPED_TRACE(File);
    TWMImages* Lib = nullptr;
    ASSERT_TRUE(ImageLibManager->TryGetLib(L.Name, Lib));
    EXPECT_EQ(Lib->FileName(), File);
    EXPECT_TRUE(Lib->MiniCreate());
    EXPECT_EQ(Lib->ImageCount(), L.Images);
    TWMImages* Again = nullptr;
    // The upper-cased file name and TryGetLib2 with the library name must both reach the same
    // object.
    ASSERT_TRUE(ImageLibManager->TryGetLib(UpperCase(File), Again));
    EXPECT_EQ(Again, Lib);
    ASSERT_TRUE(ImageLibManager->TryGetLib2(L.Name, Again));
    EXPECT_EQ(Again, Lib);
    Opened[UpperCase(L.Name)] = Lib;
  }
  // Seven distinct keys, so no two libraries were merged under one name.
  ASSERT_EQ(Opened.size(), std::size(Libraries));
  for (const auto& [Name, Lib] : Opened) {
    // FMiniUseLibs is keyed by the upper-cased library name and holds the object TryGetLib
    // returned.
    ASSERT_EQ(ImageLibManager->FMiniUseLibs.count(Name), 1u) << Name;
    EXPECT_EQ(ImageLibManager->FMiniUseLibs.at(Name), Lib) << Name;
  }
}

// Without a package, a dotted name is searched as the library it names
// before its last part is taken for an extension.
TEST_F(TManagerClientTest, DottedClientNamesResolveToTheirOwnLibraryFiles) {
  // Both Items and Items.old exist, so the dotted name must not be cut back to Items.
  WriteWzl("Data/Items.wzl", 1);
  WriteWzl("Data/Items.old.wzl", 1);
  WriteData("Data/Pot.data");
  WriteData("OrvoResource/Data/Pot.v2.data");
  const std::pair<const char*, const char*> Cases[] = {
      {"Items", "Data\\Items.wzl"},
      {"Items.old", "Data\\Items.old.wzl"},
      {"items.old.wzl", "Data\\items.old.wzl"},
      {"Items.new", "Data\\Items.wzl"},  // no Items.new library: its last part is an extension
      {"Pot", "Data\\Pot.data"},
      {"Pot.v2", "OrvoResource\\Data\\Pot.v2.data"},  // a later folder, yet before Pot.data
      {"Pot.v3", "Data\\Pot.data"},
  };
  // A name given with an existing file keeps the letter case it was given in, as "items.old.wzl"
  // shows.
  for (const auto& [Given, Resolved] : Cases)
    EXPECT_EQ(ImageLibManager->ResolveLibraryFileName(Given), Resolved) << Given;
}

TEST_F(TManagerClientTest, ReloadsAreReportedAlsoWhenTheyFail) {
  WriteData("Data/Mon.data");
  std::vector<std::string> Reports;
  // The callback receives the name as asked for and whether the reload succeeded.
  ImageLibManager->SetOnReLoadFinished(
      [&](const std::string& Name, bool Ok) { Reports.push_back(Name + (Ok ? ":ok" : ":failed")); });
  TWMImages* Lib = nullptr;
  ASSERT_TRUE(ImageLibManager->TryGetLib("Data\\Mon.data", Lib));

  // An open library is found under another letter case and reported ok under the name as given; an
  // unknown name reports failure without throwing.
  ImageLibManager->ReLoadImageFile("data\\mon.DATA");
  ImageLibManager->ReLoadImageFile("Data\\Unknown.wzl");
  std::filesystem::remove(T / "Data/Mon.data");
  // With the file gone the reload throws, yet the failure is still reported first.
  EXPECT_THROW(ImageLibManager->ReLoadImageFile("Data\\Mon.data"), EOrvoError);
  EXPECT_EQ(Reports, (std::vector<std::string>{"data\\mon.DATA:ok", "Data\\Unknown.wzl:failed",
                                               "Data\\Mon.data:failed"}));
  // The reload-finished trace is also written for the failed reload.
  EXPECT_EQ(Traces.back(), "文件重新读取完毕:Data\\Mon.data");
}

TEST_F(TManagerClientTest, ReloadsFindLibrariesWhoseNamesHoldDotsInAnyLetterCase) {
  struct TCase {
    const char* File;      // the library file
    const char* Reloaded;  // the name the reload is asked for
  };
  const TCase Cases[] = {
      {"Data/Pot.v2.data", "Data\\Pot.v2.data"}, {"Data/a.b.c.DATA", "data\\A.B.C.data"},
      {"Data/Items.old.wzl", "Data\\Items.old.wzl"}, {"Data/UP.WZL", "data\\up.wzl"},
      {"Data/Mon.data", "DATA\\MON.DATA"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.File);
    // The writer is chosen by the extension in either letter case.
    const bool Wzl = std::string(Case.File).ends_with("wzl") || std::string(Case.File).ends_with("WZL");
    if (Wzl)
      WriteWzl(Case.File, 1);
    else
      WriteData(Case.File);
    TWMImages* Lib = nullptr;
    ASSERT_TRUE(ImageLibManager->TryGetLib(StringReplaceAll(Case.File, "/", "\\"), Lib));
    ASSERT_EQ(Lib->ImageCount(), 1);
    // The reload must reach this library: a miss is reported as a failure.
    bool Reached = false;
    // Only a successful reload sets Reached, so a miss leaves it false.
    ImageLibManager->SetOnReLoadFinished([&](const std::string&, bool Ok) { Reached = Ok; });
    ImageLibManager->ReLoadImageFile(Case.Reloaded);
    EXPECT_TRUE(Reached);
  }
}

TEST_F(TManagerClientTest, FreeMemorySweepsEveryLibraryWithinItsBudget) {
  WriteWzl("Data/Hat.wzl", 1);
  TWMImages* Hat = nullptr;
  ASSERT_TRUE(ImageLibManager->TryGetLib("Hat", Hat));
  // Hat plus 24 virtual libraries gives 25 registered libraries.
  for (int I = 1; I < 25; ++I) {
    TWMImages* Lib = nullptr;
    ASSERT_TRUE(ImageLibManager->TryGetLib("Ghost" + std::to_string(I), Lib));
  }
  ASSERT_EQ(ImageLibManager->FLibs.size(), 25u);
  // Measured before any texture exists, so freeing Hat's texture must return memory to this value.
  const uint64_t Before = ResourceMemSize();
  ASSERT_NE(Hat->GetImageSurface(0), nullptr);

  // A clock that stands still: one call visits all 25.
  Tick += 20000;
  // With the clock standing still the budget never runs out, so one call visits every library,
  // empties the queue and stamps each with the current tick.
  ImageLibManager->FreeMemory();
  EXPECT_TRUE(ImageLibManager->FWaitCheckFreeImages.empty());
  for (const auto& [Key, Lib] : ImageLibManager->FLibs) EXPECT_EQ(Lib->LastCheckFreeTick(), Tick) << Key;
  EXPECT_EQ(ResourceMemSize(), Before);  // the texture, 20000 ms unused, is gone

  // Swept less than 8000 ms ago: nothing is visited again.
  const uint32_t Swept = Tick;
  // Exactly 8000 ms after the sweep, no library is visited.
  Tick += 8000;
  ImageLibManager->FreeMemory();
  for (const auto& [Key, Lib] : ImageLibManager->FLibs) EXPECT_EQ(Lib->LastCheckFreeTick(), Swept) << Key;

  // A clock that runs 6 ms per reading: the budget ends each call after 10 libraries.
  SetTickCountSource([this] { return Tick += 6; });
  // The first call queues all 25 and leaves 15, the next leaves 5, the third empties the queue.
  const std::size_t Left[] = {15, 5, 0};
  for (const std::size_t Expected : Left) {
    ImageLibManager->FreeMemory();
    EXPECT_EQ(ImageLibManager->FWaitCheckFreeImages.size(), Expected);
  }
  // Every library was swept again at a tick later than the first sweep.
  for (const auto& [Key, Lib] : ImageLibManager->FLibs) EXPECT_GT(Lib->LastCheckFreeTick(), Swept) << Key;
}

TEST_F(TManagerClientTest, IdleTexturesGoAfterTheirAgeAndAllTexturesOnRequest) {
  WriteWzl("Data/Hat.wzl", 2);
  TWMImages* Hat = nullptr;
  ASSERT_TRUE(ImageLibManager->TryGetLib("Hat", Hat));
  const uint64_t Before = ResourceMemSize();
  ASSERT_NE(Hat->GetImageSurface(0), nullptr);
  Tick += 9000;
  // Image 1 is loaded 9000 ms after image 0, so the two differ in age.
  ASSERT_NE(Hat->GetImageSurface(1), nullptr);
  const uint64_t WithBoth = ResourceMemSize();
  ASSERT_GT(WithBoth, Before);

  Tick += 8000;  // image 0 unused for 17000 ms, image 1 for 8000 ms
  // Image 0, unused for 17000 ms, is freed while image 1, unused for 8000 ms, is kept, so memory
  // lies between both earlier readings.
  ImageLibManager->FreeMemory();
  const uint64_t WithOne = ResourceMemSize();
  EXPECT_LT(WithOne, WithBoth);
  EXPECT_GT(WithOne, Before);

  // All textures go regardless of age, the library reports no data and gets the current tick as
  // its last check.
  ImageLibManager->FreeAllTextureMemory();
  EXPECT_EQ(ResourceMemSize(), Before);
  EXPECT_FALSE(Hat->HasData());
  EXPECT_EQ(Hat->LastCheckFreeTick(), Tick);
  // A freed image loads again on demand, and ClearTextures frees it once more.
  ASSERT_NE(Hat->GetImageSurface(1), nullptr);
  ImageLibManager->ClearTextures();
  EXPECT_EQ(ResourceMemSize(), Before);
}

}  // namespace
