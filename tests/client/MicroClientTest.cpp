#include "client/MicroClient.h"

#include "app/ZFile.h"
#include "imagelib/DataWriter.h"
#include "imagelib/ImageLibManager.h"
#include "imagelib/OpenImageLibrary.h"
#include "imagelib/PackageImages.h"
#include "imagelib/Texture.h"
#include "imagelib/WZLImages.h"
#include "imagelib/WzlWriter.h"
#include "package/MiniResFilePackage.h"
#include "package/PackageBody.h"
#include "parts/WzlSpliter.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/PasswordCodec.h"
#include "support/Platform.h"
#include "support/TextUtil.h"
#include "tests/client/HangingServer.h"
#include "tests/NginxServer.h"
#include "tests/TestGuards.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace {

namespace fs = std::filesystem;

// Noisy pixels, so images compress little and libraries span several parts.
TSourceImage NoisyImage(int32_t Width, int32_t Height, int32_t Bits, uint32_t Seed) {
  TSourceImage Image;
  Image.Width = Width;
  Image.Height = Height;
  Image.Bits = Bits;
  Image.Px = static_cast<int16_t>(Seed % 20 - 10);
  Image.Py = static_cast<int16_t>(Seed % 7);
  uint32_t State = Seed * 2654435761u + 7;
  Image.Pixels.resize(static_cast<std::size_t>(Width) * Height * (Bits / 8));
  for (char& C : Image.Pixels) {
    State = State * 1664525u + 1013904223u;
    C = static_cast<char>((State >> 24) | 1);
  }
  return Image;
}

bool SameTexture(const TTexture& A, const TTexture& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (int32_t Y = 0; Y < A.Height(); ++Y)
    for (int32_t X = 0; X < A.Width(); ++X)
      if (A.Texel(X, Y) != B.Texel(X, Y)) return false;
  return true;
}

// Expects a result as the original library decodes its image; true when the
// image has pixels there and arrived decoded.
bool ExpectAsOriginal(const TImageResult& Result, TWMImages& Original) {
  int32_t Px = 0, Py = 0;
  const TTexture* Expected = Original.GetCachedImage(Result.Request.Index, Px, Py);
  const std::string What = Result.Request.Library + "#" + std::to_string(Result.Request.Index);
  if (Expected == nullptr) {
    EXPECT_EQ(Result.Outcome, TImageOutcome::ioEmpty) << What;
    return false;
  }
  EXPECT_EQ(Result.Outcome, TImageOutcome::ioDecoded) << What;
  if (Result.Outcome != TImageOutcome::ioDecoded) return false;
  EXPECT_TRUE(SameTexture(*Result.Texture, *Expected)) << What;
  EXPECT_EQ(Result.Px, Px) << What;
  EXPECT_EQ(Result.Py, Py) << What;
  return true;
}

// The web root of the client is http://server/; the fetch sends it to the
// running nginx, or to a closed port while Down, or (ServeFiles) reads the
// target folder directly, names compared with their letter case as a Linux
// web server does. It counts part downloads, also per library folder.
class TMicroClientTest : public ::testing::Test {
protected:
  static constexpr const char* WebRoot = "http://server/";

  void SetUp() override {
    RecreateImageLibManager();
    BuildTarget();
    fs::create_directories(T / "client");
    Here = std::make_unique<TCurrentDir>(T / "client");
  }
  void TearDown() override {
    Here.reset();
    RecreateImageLibManager();
  }

  // Source libraries (a WZL library with empty images and a version-2 .data
  // library with zlib and PNG payloads) cut into a target folder with a .z
  // file and the package, as a build makes them.
  void BuildTarget() {
    PutLibrary("Hum.wzl", 40, 0);
    PutLibrary("Mon.data", 16, 100);
    ASSERT_GE(PartCount("Hum", ".wzl"), 3);
    PutFile(T / "src/Map/0.map", std::string(50000, 'm') + "end");
    fs::create_directories(T / "target/Map");
    WriteZFile(T / "src/Map/0.map", T / "target/Map/0.map.z", GetFileMD5(T / "src/Map/0.map"));
    Publish();
  }

  // Writes the source library src/Data/<FileName> of Count images (a WZL
  // library when the name ends in .wzl in any letter case, where every ninth
  // image is empty; otherwise a version-2 .data library of zlib and PNG
  // payloads), drawn from Seed, and cuts it into target/Data/ as a build does.
  void PutLibrary(const std::string& FileName, uint32_t Count, uint32_t Seed) {
    const std::string Path = T / ("src/Data/" + FileName);
    fs::create_directories(T / "src/Data");
    const bool Wzl = UpperCase(ExtractFileExt(FileName)) == ".WZL";
    if (Wzl) {
      TWzlWriter Lib(Path);
      for (uint32_t I = 0; I < Count; ++I) {
        if (I % 9 == 4)
          Lib.AddEntry(0);
        else
          Lib.AddImage(NoisyImage(48 + I % 5, 40, I % 2 ? 16 : 32, Seed + I), TWzlStorage::wsCompressed);
      }
      Lib.Commit();
    } else {
      TDataWriter Lib(Path, 2);
      for (uint32_t I = 0; I < Count; ++I)
        Lib.AddImage(NoisyImage(40, 40 + I % 16, 32, Seed + I), I % 3 ? TDataPayload::dpZlib : TDataPayload::dpPng);
      Lib.Commit();
    }
    const std::unique_ptr<TWMImages> Lib = OpenImageLibrary(Path);
    ASSERT_LE(TWzlSpliter(*Lib).SaveToDir(T / "target/Data/"), 1) << FileName;  // cut, or up to date
  }

  // The package of every description and .z file under the target.
  void Publish() {
    std::vector<std::string> Files;
    for (const auto& Entry : fs::recursive_directory_iterator(T / "target")) {
      const std::string Ext = UpperCase(Entry.path().extension().string());
      if (Ext == ".MINIDATA" || Ext == ".Z") Files.push_back(Entry.path().string());
    }
    TMiniResFilePackage Package;
    Package.SetRoot(T / "target/");
    ASSERT_TRUE(Package.BuildPackage(Files, T / "target/MiniVer.OrvoVer", "orvo"));
  }

  // Parts of a library as its description in the target tells (the folder may
  // hold part files of an earlier cut).
  int DescribedParts(const std::string& Name) const {
    TMemoryStream Bytes(GetFile(T / ("target/Data/" + Name + "/" + Name + ".MiniData")));
    return static_cast<int>(ReadMiniData(Bytes).PartEnds.size());
  }

  int PartCount(const std::string& Name, const std::string& Ext) const {
    int Count = 0;
    while (fs::exists(T / ("target/Data/" + Name + "/" + Name + Ext + std::to_string(Count)))) ++Count;
    return Count;
  }

  void Serve() {
    Server.reset();
    Server = std::make_unique<TNginxServer>(T / "target");
    LivePort = Server->Port();
  }

  std::unique_ptr<TMicroClient> MakeClient(std::optional<std::string> Password = "orvo") {
    TMicroClientSettings Settings;
    Settings.WebRoot = WebRoot;
    Settings.Password = std::move(Password);
    auto Client = std::make_unique<TMicroClient>(Settings, [this](const std::string& Url, int64_t MaxBytes) {
      const std::string Path = Url.substr(std::string(WebRoot).size());
      if (Url.find(".wzl") != std::string::npos || Url.find(".data") != std::string::npos) {
        ++PartFetches;
        std::lock_guard<std::mutex> Guard(FetchLock);
        ++FetchesOf[Path.substr(0, Path.rfind('/'))];
      }
      if (ServeFiles) {
        THttpResponse Answer;
        Answer.Status = fs::is_regular_file(T / ("target/" + Path)) ? 200 : 404;
        if (Answer.Ok()) Answer.Body = GetFile(T / ("target/" + Path));
        return Answer;
      }
      const int Port = Down ? Dead.Port() : LivePort.load();
      return HttpGet("http://127.0.0.1:" + std::to_string(Port) + "/" + Url.substr(std::string(WebRoot).size()),
                     MaxBytes, 5);
    });
    Client->SetOnLog([this](const std::string& Line) {
      std::lock_guard<std::mutex> Guard(FetchLock);
      Logged += Line + "\n";
    });
    return Client;
  }

  // Part downloads from the library folder Data/<Name> so far.
  int FetchesOfLibrary(const std::string& Name) {
    std::lock_guard<std::mutex> Guard(FetchLock);
    return FetchesOf["Data/" + Name];
  }

  // Brings the images First..Last of a library to the screen (Last -1: all)
  // and expects each as the source library at SourcePath decodes it.
  static void ExpectImagesAsSource(TMicroClient& Client, const std::string& Name, const std::string& SourcePath,
                                   int32_t First = 0, int32_t Last = -1) {
    const std::unique_ptr<TWMImages> Source = OpenImageLibrary(SourcePath);
    if (Last < 0) Last = Source->ImageCount() - 1;
    ASSERT_EQ(Client.Library(Name)->ImageCount(), Source->ImageCount()) << Name;
    std::vector<TImageRequest> Requests;
    for (int32_t I = First; I <= Last; ++I) Requests.push_back({Name, I});
    for (const TImageResult& Result : Client.BringToScreen(Requests, std::chrono::seconds(30)))
      ExpectAsOriginal(Result, *Source);
  }

  // A new client folder and registry, as when the game starts again.
  void Restart(bool ClearFolder) {
    RecreateImageLibManager();
    Here.reset();
    if (ClearFolder) fs::remove_all(T / "client");
    fs::create_directories(T / "client");
    Here = std::make_unique<TCurrentDir>(T / "client");
    Logged.clear();
    PartFetches = 0;
    FetchesOf.clear();
  }

  // Handles downloads until none is left.
  static void Drain(TMicroClient& Client) {
    for (int I = 0; I < 200 && Client.Pending() > 0; ++I) Client.Pump(std::chrono::milliseconds(100));
    ASSERT_EQ(Client.Pending(), 0);
  }

  TTempDir T;
  std::unique_ptr<TCurrentDir> Here;
  std::unique_ptr<TNginxServer> Server;
  std::atomic<int> LivePort{0};
  std::atomic<bool> Down{false};
  const TClosedPort Dead;  // held by the test: connections are refused
  std::atomic<int> PartFetches{0};
  bool ServeFiles = false;
  std::mutex FetchLock;
  std::map<std::string, int> FetchesOf;  // part downloads by URL folder (Data/Hum)
  std::string Logged;                    // the client's log lines
};

TEST_F(TMicroClientTest, BringsEveryImageAsTheOriginalLibraryDecodesItAndFetchesFiles) {
  MICRORES_SKIP_WITHOUT_NGINX();
  Serve();
  auto Client = MakeClient();
  Client->Open();
  EXPECT_EQ(Client->LibraryNames(), (std::vector<std::string>{"Data\\Hum", "Data\\Mon"}));
  EXPECT_EQ(GetFile(T / "client/MiniVer.OrvoVer"), GetFile(T / "target/MiniVer.OrvoVer"));

  struct TOriginal {
    const char* Name;
    std::unique_ptr<TWMImages> Lib;
  };
  TOriginal Originals[] = {{"Data\\Hum", std::make_unique<TWZLImages>()},
                           {"Data\\Mon", std::make_unique<TWMPackageImages>()}};
  Originals[0].Lib->SetFileName(T / "src/Data/Hum.wzl");
  Originals[1].Lib->SetFileName(T / "src/Data/Mon.data");
  std::vector<TImageRequest> Requests;
  for (TOriginal& Original : Originals) {
    Original.Lib->Initialize();
    for (int32_t I = 0; I < Original.Lib->ImageCount(); ++I) Requests.push_back({Original.Name, I});
  }
  const std::vector<TImageResult> Results = Client->BringToScreen(Requests, std::chrono::seconds(30));
  int Decoded = 0;
  for (const TImageResult& Result : Results)
    Decoded += ExpectAsOriginal(Result, *Originals[Result.Request.Library == "Data\\Mon"].Lib);
  EXPECT_EQ(Decoded, 40 - 4 + 16);
  for (int32_t Part = 0; Part < PartCount("Hum", ".wzl"); ++Part) EXPECT_EQ(Client->PartState("Data\\Hum", Part), PsOk);
  EXPECT_EQ(Client->Stats().PartsMerged, PartCount("Hum", ".wzl") + PartCount("Mon", ".data"));
  EXPECT_EQ(Client->Stats().PartsFailed, 0);

  Client->FetchFile("Map\\0.map");
  EXPECT_EQ(GetFile(T / "client/Map/0.map"), GetFile(T / "src/Map/0.map"));
  EXPECT_THROW(Client->FetchFile("Map\\1.map"), EOrvoError);     // not in the package
  EXPECT_THROW(Client->FetchFile("..\\Map\\0.map"), EOrvoError);  // outside the folder
  PutFile(T / "target/Map/0.map.z", GetFile(T / "target/Map/0.map.z").substr(0, 100));
  fs::remove(T / "client/Map/0.map");
  try {
    Client->FetchFile("Map\\0.map");
    ADD_FAILURE() << "a cut .z file was taken";
  } catch (const EOrvoError& E) {
    EXPECT_EQ(std::string(E.what()), "http://server/Map/0.map.z: the zlib stream is cut short");
  }
  EXPECT_FALSE(fs::exists(T / "client/Map/0.map"));
}

TEST_F(TMicroClientTest, BadPartsTurnToErrorsAreNeverIndexedAndAreAskedForAgainAfterTenSeconds) {
  MICRORES_SKIP_WITHOUT_NGINX();
  const std::string Part1 = T / "target/Data/Hum/Hum.wzl1";
  const std::string Good = GetFile(Part1);
  struct TFault {
    const char* Name;
    std::function<void()> Break;
    const char* Says;  // in the log line, beside the part's URL
  };
  const TFault Faults[] = {
      {"404", [&] { fs::remove(Part1); }, "HTTP status 404"},
      {"truncated", [&] { PutFile(Part1, Good.substr(0, Good.size() / 2)); }, "is cut short"},
      {"magic", [&] { PutFile(Part1, "XXXX" + Good.substr(4)); }, "is no part file"},
      {"length field", [&] { PutFile(Part1, Good.substr(0, 4) + "\xFF\xFF\x00\x00" + Good.substr(8)); },
       "is cut short"},
      {"pixel byte", [&] {
         std::string Bad = Good;
         Bad[Bad.size() - 30] ^= 0x5A;
         PutFile(Part1, Bad);
       }, "damaged pixel data"},
      {"trailing bytes", [&] { PutFile(Part1, Good + "junk"); }, "bytes after its last image"},
      {"another library's part", [&] { PutFile(Part1, GetFile(T / "target/Data/Mon/Mon.data0")); }, "Part of images"},
      {"html page", [&] { PutFile(Part1, "<html><body>Not here</body></html>"); }, "is no part file"},
      {"refused", [&] { Down = true; }, "Couldn't connect"},
  };
  uint32_t Tick = 5000000;
  const TFakeTicks Fake([&] { return Tick; });

  for (const TFault& Fault : Faults) {
    SCOPED_TRACE(Fault.Name);
    Restart(true);
    PutFile(Part1, Good);
    Down = false;
    Serve();
    auto Client = MakeClient();
    Client->Open();
    TWMImages* Hum = Client->Library("Data\\Hum");
    TImageFilePartInfo* Info = nullptr;
    TMiniResFilePackage Package;
    Package.LoadPackageFromFile("MiniVer.OrvoVer", "orvo");
    ASSERT_TRUE(Package.TryGetImagePartInfo("Data\\Hum.wzl", Info));
    int32_t Start = 0, End = 0;
    ASSERT_TRUE(Info->GetPartIndex(1, Start, End));
    const std::string PlaceholderIndex = GetFile(T / "client/Data/Hum.wzx");

    Fault.Break();
    PartFetches = 0;
    EXPECT_EQ(Hum->GetImageSurface(Start), nullptr);
    EXPECT_EQ(Client->PartState("Data\\Hum", 1), psDowing);
    Drain(*Client);
    EXPECT_EQ(Client->PartState("Data\\Hum", 1), psError);
    EXPECT_NE(Logged.find("Part 1 of Data\\Hum.wzl failed (http://server/Data/Hum/Hum.wzl1): "), std::string::npos)
        << Logged;
    EXPECT_NE(Logged.find(Fault.Says), std::string::npos) << Logged;
    EXPECT_EQ(PartFetches, 1);
    EXPECT_EQ(GetFile(T / "client/Data/Hum.wzx"), PlaceholderIndex);
    EXPECT_EQ(fs::file_size(T / "client/Data/Hum.wzl"), 64u);
    for (int32_t I = Start; I <= End; ++I) EXPECT_EQ(Hum->GetIndex(I), -1);

    Tick += 10000;  // not more than 10000 ms since the request
    EXPECT_EQ(Hum->GetImageSurface(End), nullptr);
    EXPECT_EQ(Client->Pending(), 0);
    EXPECT_EQ(PartFetches, 1);

    PutFile(Part1, Good);
    Down = false;
    Tick += 1;
    EXPECT_EQ(Hum->GetImageSurface(End), nullptr);
    Drain(*Client);
    EXPECT_EQ(PartFetches, 2);
    EXPECT_EQ(Client->PartState("Data\\Hum", 1), PsOk);
    EXPECT_NE(Hum->GetImageSurface(End), nullptr);
    EXPECT_EQ(Client->Stats().PartsFailed, 1);
  }
}

TEST_F(TMicroClientTest, PackagesThatDoNotOpenOrLeaveTheFolderAreRefused) {
  MICRORES_SKIP_WITHOUT_NGINX();
  const std::string Package = GetFile(T / "target/MiniVer.OrvoVer");
  // A package of one description and one digest under the names given.
  const auto Hostile = [&](const std::string& Library, const std::string& File) {
    TPackageBody Body;
    TMiniDataDescription Description;
    Description.Format = wWZL;
    Description.MD5 = std::string(32, 'A');
    Description.ImageCount = 1;
    Description.PartEnds = {0};
    Body.Descriptions.push_back({Library, MiniDataBytes(Description)});
    Body.Digests.push_back({File, std::string(32, 'B')});
    Body.PasswordBlock = EncodeSource(GetStrMD5("orvo"));
    return CompressPackageBody(PackageBodyBytes(Body));
  };
  struct TCase {
    const char* Name;
    std::string Served;  // empty: no package on the server
    std::optional<std::string> Password = "orvo";
    bool Refused = false;
  };
  const TCase Cases[] = {
      {"missing", ""},
      {"not zlib", "this is no package"},
      {"cut short", Package.substr(0, Package.size() / 2)},
      {"wrong password", Package, "other"},
      {"library above the folder", Hostile("..\\Evil\\Evil", "Map\\0.map")},
      {"library at the root", Hostile("\\Evil\\Evil", "Map\\0.map")},
      {"file above the folder", Hostile("Data\\Hum", "..\\..\\Evil.txt")},
      {"connection refused", Package, "orvo", true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    RecreateImageLibManager();
    if (Case.Served.empty())
      fs::remove(T / "target/MiniVer.OrvoVer");
    else
      PutFile(T / "target/MiniVer.OrvoVer", Case.Served);
    Serve();
    if (Case.Refused) Server.reset();
    Down = Case.Refused;
    auto Client = MakeClient(Case.Password);
    EXPECT_THROW(Client->Open(), EOrvoError);
    EXPECT_TRUE(fs::is_empty(T / "client"));
    EXPECT_FALSE(fs::exists(T / "Evil"));
    EXPECT_FALSE(fs::exists(T / "Evil.txt"));
    EXPECT_FALSE(ImageLibManager->MiniOpend());
  }

  // Without a password the digest is not compared.
  RecreateImageLibManager();
  PutFile(T / "target/MiniVer.OrvoVer", Package);
  Serve();
  Down = false;
  auto Client = MakeClient(std::nullopt);
  Client->Open();
  EXPECT_TRUE(ImageLibManager->MiniOpend());
  EXPECT_TRUE(fs::exists(T / "client/Data/Mon.data"));
}

TEST_F(TMicroClientTest, LibraryNamesWithDotsAndAnyLetterCaseArriveInBothFormats) {
  ServeFiles = true;
  struct TName {
    const char* File;  // source library file under Data
    const char* Name;  // its name in the package
    const char* Folder;  // its folder on the server
  };
  const TName Names[] = {
      {"Prg.v2.data", "Data\\Prg.v2", "Data/Prg.v2"},
      {"Items.old.wzl", "Data\\Items.old", "Data/Items.old"},
      {"MiXed.Data", "Data\\MiXed", "Data/MiXed"},
      {"UP.WZL", "Data\\UP", "Data/UP"},
      {"lower.wzl", "Data\\lower", "Data/lower"},
      {"a.b.c.DATA", "Data\\a.b.c", "Data/a.b.c"},
      // Libraries whose names the dotted ones extend.
      {"Items.wzl", "Data\\Items", "Data/Items"},
      {"Prg.v3.data", "Data\\Prg.v3", "Data/Prg.v3"},
      {"Prg.data", "Data\\Prg", "Data/Prg"},
  };
  uint32_t Seed = 500;
  for (const TName& N : Names) PutLibrary(N.File, 30, Seed += 100);
  Publish();

  uint32_t Tick = 7000000;
  const TFakeTicks Fake([&] { return Tick; });
  for (const bool Again : {false, true}) {
    SCOPED_TRACE(Again ? "second run over the same folder" : "first run");
    Restart(false);
    auto Client = MakeClient();
    Client->Open();
    for (const TName& N : Names) {
      SCOPED_TRACE(N.File);
      ASSERT_NE(std::find(Client->LibraryNames().begin(), Client->LibraryNames().end(), N.Name),
                Client->LibraryNames().end());
      ExpectImagesAsSource(*Client, N.Name, T / (std::string("src/Data/") + N.File));
      const std::string Stem = fs::path(N.Folder).filename().string();
      const int Parts = PartCount(Stem, UpperCase(ExtractFileExt(N.File)) == ".WZL" ? ".wzl" : ".data");
      ASSERT_GE(Parts, 2);
      for (int32_t Part = 0; Part < Parts; ++Part) EXPECT_EQ(Client->PartState(N.Name, Part), Again ? psEmpty : PsOk);
      EXPECT_EQ(FetchesOf[N.Folder], Again ? 0 : Parts);
    }
    EXPECT_EQ(Client->Stats().PartsFailed, 0) << Logged;
    // Long after, every image is still there: nothing is asked for again.
    Tick += 30000;
    const int Before = PartFetches;
    for (const TName& N : Names) {
      TWMImages* Lib = Client->Library(N.Name);
      for (int32_t I = 0; I < Lib->ImageCount(); ++I) Lib->GetImageSurface(I);
    }
    EXPECT_EQ(Client->Pending(), 0);
    EXPECT_EQ(PartFetches, Before);
    EXPECT_EQ(Logged.find("Fresh placeholder"), std::string::npos) << Logged;
  }
}

TEST_F(TMicroClientTest, ALibraryChangedOnTheServerIsFetchedAgainAndAnUnchangedOneIsNeverTouched) {
  ServeFiles = true;
  const int OldParts = DescribedParts("Hum");
  struct TCase {
    const char* Name;
    bool Complete;                   // the first run brings every image of Hum, else only part 0's
    std::function<void()> Between;   // what happens before the second run
    bool Fresh;                      // the second run starts Hum from a fresh placeholder
  };
  const TCase Cases[] = {
      {"complete, unchanged", true, [] {}, false},
      {"partial, unchanged", false, [] {}, false},
      {"complete, rebuilt with more images", true, [&] { PutLibrary("Hum.wzl", 80, 900); Publish(); }, true},
      {"partial, rebuilt with other images", false, [&] { PutLibrary("Hum.wzl", 40, 700); Publish(); }, true},
      {"complete, index deleted", true, [&] { fs::remove(T / "client/Data/Hum.wzx"); }, true},
      {"complete, kept description deleted", true, [&] { fs::remove(T / "client/Data/Hum.MiniData"); }, true},
      {"partial, kept description damaged", false, [&] { PutFile(T / "client/Data/Hum.MiniData", "junk"); }, true},
  };
  const std::string OriginalHum = GetFile(T / "src/Data/Hum.wzl");
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    PutLibrary("Hum.wzl", 40, 0);
    ASSERT_EQ(GetFile(T / "src/Data/Hum.wzl"), OriginalHum);
    Publish();
    Restart(true);
    int32_t Part0End = 0;
    {
      auto Client = MakeClient();
      Client->Open();
      TWMImages* Hum = Client->Library("Data\\Hum");
      int32_t Start = 0;
      TMiniResFilePackage Package;
      Package.LoadPackageFromFile("MiniVer.OrvoVer", "orvo");
      TImageFilePartInfo* Info = nullptr;
      ASSERT_TRUE(Package.TryGetImagePartInfo("Data\\Hum.wzl", Info));
      ASSERT_TRUE(Info->GetPartIndex(0, Start, Part0End));
      ExpectImagesAsSource(*Client, "Data\\Hum", T / "src/Data/Hum.wzl", 0, Case.Complete ? -1 : Part0End);
      ExpectImagesAsSource(*Client, "Data\\Mon", T / "src/Data/Mon.data");
      EXPECT_EQ(Hum->GetIndex(Part0End + 1), Case.Complete ? Hum->GetIndex(Part0End + 1) : -1);
    }
    const std::string MonBytes = GetFile(T / "client/Data/Mon.data");
    const auto MonTime = fs::last_write_time(T / "client/Data/Mon.data");
    Case.Between();

    Restart(false);
    auto Client = MakeClient();
    Client->Open();
    EXPECT_EQ(Logged.find("Fresh placeholder for Data\\Hum.wzl") != std::string::npos, Case.Fresh) << Logged;
    ExpectImagesAsSource(*Client, "Data\\Hum", T / "src/Data/Hum.wzl");
    ExpectImagesAsSource(*Client, "Data\\Mon", T / "src/Data/Mon.data");
    const int NewParts = DescribedParts("Hum");
    const int Expected = Case.Fresh ? NewParts : Case.Complete ? 0 : OldParts - 1;
    EXPECT_EQ(FetchesOfLibrary("Hum"), Expected);
    EXPECT_EQ(FetchesOfLibrary("Mon"), 0);
    EXPECT_EQ(Client->Stats().PartsFailed, 0) << Logged;
    EXPECT_EQ(GetFile(T / "client/Data/Mon.data"), MonBytes);
    EXPECT_EQ(fs::last_write_time(T / "client/Data/Mon.data"), MonTime);
    EXPECT_TRUE(fs::exists(T / "client/Data/Hum.MiniData"));
  }
}

TEST_F(TMicroClientTest, APartIsNeverMergedIntoALibraryMadeFromAnotherDescription) {
  ServeFiles = true;
  auto Client = MakeClient();
  Client->Open();
  TWMImages* Hum = Client->Library("Data\\Hum");
  const std::string Kept = GetFile(T / "client/Data/Hum.MiniData");
  // Another description with the same image count and another MD5 takes its place meanwhile.
  std::string Other = Kept;
  Other[MiniDataMD5Offset] = Other[MiniDataMD5Offset] == 'A' ? 'B' : 'A';
  PutFile(T / "client/Data/Hum.MiniData", Other);
  EXPECT_EQ(Hum->GetImageSurface(0), nullptr);
  Drain(*Client);
  EXPECT_EQ(Client->PartState("Data\\Hum", 0), psError);
  EXPECT_NE(Logged.find("another description"), std::string::npos) << Logged;
  EXPECT_EQ(fs::file_size(T / "client/Data/Hum.wzl"), 64u);
  EXPECT_EQ(Hum->GetIndex(0), -1);
}

TEST_F(TMicroClientTest, DownloadsThatHangEndWithinTheTimeout) {
  const std::string Package = GetFile(T / "target/MiniVer.OrvoVer");
  for (const bool PackageAnswers : {false, true}) {
    SCOPED_TRACE(PackageAnswers ? "the parts hang" : "the package hangs");
    Restart(true);
    THangingServer Server(PackageAnswers ? Package : "");
    TMicroClientSettings Settings;
    Settings.WebRoot = Server.Url();
    Settings.TimeoutSeconds = 2;
    const auto Start = std::chrono::steady_clock::now();
    {
      TMicroClient Client(Settings);
      Client.SetOnLog([this](const std::string& Line) { Logged += Line + "\n"; });
      if (PackageAnswers) {
        Client.Open();
        const std::vector<TImageResult> Results = Client.BringToScreen({{"Data\\Hum", 0}}, std::chrono::seconds(6));
        EXPECT_EQ(Results[0].Outcome, TImageOutcome::ioWaiting);
        EXPECT_GE(Client.Stats().PartsFailed, 1);
      } else {
        try {
          Client.Open();
          ADD_FAILURE() << "a package that never comes opened";
        } catch (const EOrvoError& E) {
          Logged += E.what();
        }
      }
      EXPECT_NE(Logged.find("no answer within 2 s"), std::string::npos) << Logged;
    }
    // curl's own limit would be 30 s; the client's comes well before.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(PackageAnswers ? 12 : 6));
  }
}

}  // namespace
