/*
 * Serves a built target folder through a local nginx and checks that TMicroClient, working in a
 * client folder that starts empty, opens the package, brings images in part by part and fetches
 * files. SetUp builds a WZL and a .data library, splits them into parts, writes one .z file and
 * the package, and then moves the working directory into the client folder. Every client fetch
 * goes through MakeClient's callback, which maps the web root onto the live server, or onto a
 * refused port while Down is set, and counts part downloads.
 */
#include "app/MicroClient.h"

#include "app/ZFile.h"
#include "imagelib/DataWriter.h"
#include "imagelib/ImageLibManager.h"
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
#include "tests/NginxServer.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Noisy pixels, so images compress little and libraries span several parts.
TSourceImage NoisyImage(int32_t Width, int32_t Height, int32_t Bits, uint32_t Seed) {
  TSourceImage Image;
  Image.Width = Width;
  Image.Height = Height;
  Image.Bits = Bits;
  // Seed % 20 - 10 yields -10 to 9 for Px and Seed % 7 yields 0 to 6 for Py, so offsets vary
  // between images.
  Image.Px = static_cast<int16_t>(Seed % 20 - 10);
  Image.Py = static_cast<int16_t>(Seed % 7);
  // A linear congruential sequence seeded from Seed fills the pixels, so a given seed always
  // produces the same image.
  uint32_t State = Seed * 2654435761u + 7;
  Image.Pixels.resize(static_cast<std::size_t>(Width) * Height * (Bits / 8));
  for (char& C : Image.Pixels) {
    State = State * 1664525u + 1013904223u;
    // Takes the top byte of each state with its lowest bit set, so no pixel byte is ever zero.
    C = static_cast<char>((State >> 24) | 1);
  }
  return Image;
}

bool SameTexture(const TTexture& A, const TTexture& B) {
  // Textures match only if their sizes are equal and every texel is equal.
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (int32_t Y = 0; Y < A.Height(); ++Y)
    for (int32_t X = 0; X < A.Width(); ++X)
      if (A.Texel(X, Y) != B.Texel(X, Y)) return false;
  return true;
}

// The web root of the client is http://server/; the fetch sends it to the
// running nginx, or to a closed port while Down, and counts part downloads.
class TMicroClientTest : public ::testing::Test {
protected:
  static constexpr const char* WebRoot = "http://server/";

  // The target is built before entering the client folder, so the build works under T and the
  // client folder starts empty.
  void SetUp() override {
    RecreateImageLibManager();
    BuildTarget();
    fs::create_directories(T / "client");
    Here = std::make_unique<TCurrentDir>(T / "client");
  }
  void TearDown() override {
    // Leaves the client folder first, then restores the tick source and a fresh image library
    // manager.
    Here.reset();
    SetTickCountSource(nullptr);
    RecreateImageLibManager();
  }

  // Source libraries (a WZL library with empty images and a version-2 .data
  // library with zlib and PNG payloads) cut into a target folder with a .z
  // file and the package, as a build makes them.
  void BuildTarget() {
    fs::create_directories(T / "src/Data");
    {
      TWzlWriter Hum(T / "src/Data/Hum.wzl");
      for (uint32_t I = 0; I < 40; ++I) {
        // Entries 4, 13, 22 and 31 are empty, so 36 of the 40 Hum images have pixels; the bit
        // depth alternates between 32 and 16.
        if (I % 9 == 4)
          Hum.AddEntry(0);
        else
          Hum.AddImage(NoisyImage(48 + I % 5, 40, I % 2 ? 16 : 32, I), TWzlStorage::wsCompressed);
      }
      Hum.Commit();
      TDataWriter Mon(T / "src/Data/Mon.data", 2);
      for (uint32_t I = 0; I < 16; ++I)
        Mon.AddImage(NoisyImage(40, 40 + I, 32, 100 + I), I % 3 ? TDataPayload::dpZlib : TDataPayload::dpPng);
      Mon.Commit();
    }
    // The writers' scope has ended here, so both are destroyed before the libraries are reopened
    // for splitting.
    TWZLImages Hum;
    Hum.SetFileName(T / "src/Data/Hum.wzl");
    Hum.Initialize();
    // Each split must return 0, and its parts land in target/Data/Hum or target/Data/Mon.
    ASSERT_EQ(TWzlSpliter(Hum).SaveToDir(T / "target/Data/"), 0);
    TWMPackageImages Mon;
    Mon.SetFileName(T / "src/Data/Mon.data");
    Mon.Initialize();
    ASSERT_EQ(TWzlSpliter(Mon).SaveToDir(T / "target/Data/"), 0);
    // Noisy pixels compress little, so Hum needs at least three parts, and the fault test can
    // break part 1 alone.
    ASSERT_GE(PartCount("Hum", ".wzl"), 3);

    // 50003 bytes, later cut to 100 bytes in its .z form to make a fetch fail.
    PutFile(T / "src/Map/0.map", std::string(50000, 'm') + "end");
    fs::create_directories(T / "target/Map");
    WriteZFile(T / "src/Map/0.map", T / "target/Map/0.map.z", GetFileMD5(T / "src/Map/0.map"));

    TMiniResFilePackage Package;
    Package.SetRoot(T / "target/");
    // The package lists both descriptions and the .z file under the password orvo, which
    // MakeClient passes by default.
    ASSERT_TRUE(Package.BuildPackage(
        {T / "target/Data/Hum/Hum.MiniData", T / "target/Data/Mon/Mon.MiniData", T / "target/Map/0.map.z"},
        T / "target/MiniVer.OrvoVer", "orvo"));
  }

  int PartCount(const std::string& Name, const std::string& Ext) const {
    int Count = 0;
    while (fs::exists(T / ("target/Data/" + Name + "/" + Name + Ext + std::to_string(Count)))) ++Count;
    return Count;
  }

  void Serve() {
    // The old server is released before a new one serves the current target.
    Server.reset();
    Server = std::make_unique<TNginxServer>(T / "target");
    LivePort = Server->Port();
  }

  std::unique_ptr<TMicroClient> MakeClient(std::optional<std::string> Password = "orvo") {
    TMicroClientSettings Settings;
    Settings.WebRoot = WebRoot;
    Settings.Password = std::move(Password);
    return std::make_unique<TMicroClient>(Settings, [this](const std::string& Url, int64_t MaxBytes) {
      // Only URLs containing .wzl or .data count as part fetches; the search is case-sensitive, so
      // names ending in .MiniData do not match.
      if (Url.find(".wzl") != std::string::npos || Url.find(".data") != std::string::npos) ++PartFetches;
      const int Port = Down ? Dead.Port() : LivePort.load();
      return HttpGet("http://127.0.0.1:" + std::to_string(Port) + "/" + Url.substr(std::string(WebRoot).size()),
                     MaxBytes, 5);
    });
  }

  // Handles downloads until none is left.
  static void Drain(TMicroClient& Client) {
    // Allows at most 200 pumps of up to 100 ms each, after which nothing may be pending.
    for (int I = 0; I < 200 && Client.Pending() > 0; ++I) Client.Pump(std::chrono::milliseconds(100));
    ASSERT_EQ(Client.Pending(), 0);
  }

  TTempDir T;
  std::unique_ptr<TCurrentDir> Here;
  std::unique_ptr<TNginxServer> Server;
  // The fetch callback reads LivePort and Down and increments PartFetches, so all three are
  // atomics.
  std::atomic<int> LivePort{0};
  std::atomic<bool> Down{false};
  const TClosedPort Dead;  // held by the test: connections are refused
  std::atomic<int> PartFetches{0};
};

TEST_F(TMicroClientTest, BringsEveryImageAsTheOriginalLibraryDecodesItAndFetchesFiles) {
  MICRORES_SKIP_WITHOUT_NGINX();
  Serve();
  auto Client = MakeClient();
  Client->Open();
  EXPECT_EQ(Client->LibraryNames(), (std::vector<std::string>{"Data\\Hum", "Data\\Mon"}));
  // Open copies the package into the client folder byte for byte.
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
    // Requests every image of both source libraries by index.
    for (int32_t I = 0; I < Original.Lib->ImageCount(); ++I) Requests.push_back({Original.Name, I});
  }
  const std::vector<TImageResult> Results = Client->BringToScreen(Requests, std::chrono::seconds(30));
  int Decoded = 0;
  for (const TImageResult& Result : Results) {
    // The comparison yields 0 or 1, which picks Hum or Mon.
    TWMImages& Original = *Originals[Result.Request.Library == "Data\\Mon"].Lib;
    int32_t Px = 0, Py = 0;
    const TTexture* Expected = Original.GetCachedImage(Result.Request.Index, Px, Py);
    const std::string What = Result.Request.Library + "#" + std::to_string(Result.Request.Index);
    // An image for which the original library gives no texture must be reported as empty.
    if (Expected == nullptr) {
      EXPECT_EQ(Result.Outcome, TImageOutcome::ioEmpty) << What;
      continue;
    }
    ASSERT_EQ(Result.Outcome, TImageOutcome::ioDecoded) << What;
    EXPECT_TRUE(SameTexture(*Result.Texture, *Expected)) << What;
    EXPECT_EQ(Result.Px, Px) << What;
    EXPECT_EQ(Result.Py, Py) << What;
    ++Decoded;
  }
  // 36 Hum images with pixels plus all 16 Mon images.
  EXPECT_EQ(Decoded, 40 - 4 + 16);
  for (int32_t Part = 0; Part < PartCount("Hum", ".wzl"); ++Part) EXPECT_EQ(Client->PartState("Data\\Hum", Part), PsOk);
  // Every part of both libraries must be merged exactly once, and none may fail.
  EXPECT_EQ(Client->Stats().PartsMerged, PartCount("Hum", ".wzl") + PartCount("Mon", ".data"));
  EXPECT_EQ(Client->Stats().PartsFailed, 0);

  Client->FetchFile("Map\\0.map");
  EXPECT_EQ(GetFile(T / "client/Map/0.map"), GetFile(T / "src/Map/0.map"));
  EXPECT_THROW(Client->FetchFile("Map\\1.map"), EOrvoError);     // not in the package
  EXPECT_THROW(Client->FetchFile("..\\Map\\0.map"), EOrvoError);  // outside the folder
  // Cuts the served .z file to 100 bytes; the fetch must then fail and leave no client file
  // behind.
  PutFile(T / "target/Map/0.map.z", GetFile(T / "target/Map/0.map.z").substr(0, 100));
  fs::remove(T / "client/Map/0.map");
  EXPECT_THROW(Client->FetchFile("Map\\0.map"), EOrvoError);
  EXPECT_FALSE(fs::exists(T / "client/Map/0.map"));
}

TEST_F(TMicroClientTest, BadPartsTurnToErrorsAreNeverIndexedAndAreAskedForAgainAfterTenSeconds) {
  MICRORES_SKIP_WITHOUT_NGINX();
  const std::string Part1 = T / "target/Data/Hum/Hum.wzl1";
  const std::string Good = GetFile(Part1);
  struct TFault {
    const char* Name;
    std::function<void()> Break;
  };
  // Each fault breaks Hum's part 1 in its own way, from a missing file to a refused connection,
  // and each must lead to the same error state.
  const TFault Faults[] = {
      {"404", [&] { fs::remove(Part1); }},
      {"truncated", [&] { PutFile(Part1, Good.substr(0, Good.size() / 2)); }},
      {"magic", [&] { PutFile(Part1, "XXXX" + Good.substr(4)); }},
      {"length field", [&] { PutFile(Part1, Good.substr(0, 4) + "\xFF\xFF\x00\x00" + Good.substr(8)); }},
      {"pixel byte", [&] {
         std::string Bad = Good;
         // Flips one byte 30 bytes before the end.
         Bad[Bad.size() - 30] ^= 0x5A;
         PutFile(Part1, Bad);
       }},
      {"trailing bytes", [&] { PutFile(Part1, Good + "junk"); }},
      {"another library's part", [&] { PutFile(Part1, GetFile(T / "target/Data/Mon/Mon.data0")); }},
      {"html page", [&] { PutFile(Part1, "<html><body>Not here</body></html>"); }},
      {"refused", [&] { Down = true; }},
  };
  // The tick source reads Tick by reference, so the test moves time by changing it.
  uint32_t Tick = 5000000;
  SetTickCountSource([&] { return Tick; });

  for (const TFault& Fault : Faults) {
    SCOPED_TRACE(Fault.Name);
    // Each fault starts from a fresh manager, an empty client folder, the good part 1 and a
    // running server.
    RecreateImageLibManager();
    Here.reset();
    fs::remove_all(T / "client");
    fs::create_directories(T / "client");
    Here = std::make_unique<TCurrentDir>(T / "client");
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
    // Start and End are the first and last image indexes held by part 1.
    ASSERT_TRUE(Info->GetPartIndex(1, Start, End));
    // Saves the client's index file before part 1 arrives, to check later that a failure leaves it
    // unchanged.
    const std::string PlaceholderIndex = GetFile(T / "client/Data/Hum.wzx");

    Fault.Break();
    PartFetches = 0;
    // Asking for the first image of part 1 returns nothing and starts that part's download.
    EXPECT_EQ(Hum->GetImageSurface(Start), nullptr);
    EXPECT_EQ(Client->PartState("Data\\Hum", 1), psDowing);
    Drain(*Client);
    EXPECT_EQ(Client->PartState("Data\\Hum", 1), psError);
    // The failing part is fetched once and not retried while Drain runs.
    EXPECT_EQ(PartFetches, 1);
    EXPECT_EQ(GetFile(T / "client/Data/Hum.wzx"), PlaceholderIndex);
    // The local library stays at 64 bytes and no image of part 1 gets an index, so nothing of the
    // bad part was merged.
    EXPECT_EQ(fs::file_size(T / "client/Data/Hum.wzl"), 64u);
    for (int32_t I = Start; I <= End; ++I) EXPECT_EQ(Hum->GetIndex(I), -1);

    Tick += 10000;  // not more than 10000 ms since the request
    // Exactly 10000 ms after the request, the part is not asked for again.
    EXPECT_EQ(Hum->GetImageSurface(End), nullptr);
    EXPECT_EQ(Client->Pending(), 0);
    EXPECT_EQ(PartFetches, 1);

    PutFile(Part1, Good);
    Down = false;
    // One more millisecond passes the ten seconds, so the next request fetches the part again and
    // this time merges it.
    Tick += 1;
    EXPECT_EQ(Hum->GetImageSurface(End), nullptr);
    Drain(*Client);
    EXPECT_EQ(PartFetches, 2);
    EXPECT_EQ(Client->PartState("Data\\Hum", 1), PsOk);
    EXPECT_NE(Hum->GetImageSurface(End), nullptr);
    // The stats keep the one earlier failure.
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
    // A description of one image in one part.
    Description.PartEnds = {0};
    Body.Descriptions.push_back({Library, MiniDataBytes(Description)});
    Body.Digests.push_back({File, std::string(32, 'B')});
    // The password block is the encoded MD5 of orvo, so the password matches and the refusal must
    // come from the names.
    Body.PasswordBlock = EncodeSource(GetStrMD5("orvo"));
    return CompressPackageBody(PackageBodyBytes(Body));
  };
  struct TCase {
    const char* Name;
    std::string Served;  // empty: no package on the server
    std::optional<std::string> Password = "orvo";
    // When set, no server runs and fetches go to the closed port.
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
    // Every refused Open leaves the client folder empty and the manager unopened.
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
  // Opening creates the local Mon.data library file in the client folder.
  EXPECT_TRUE(fs::exists(T / "client/Data/Mon.data"));
}

}  // namespace
