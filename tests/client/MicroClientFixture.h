#pragma once
// The micro-client's test fixture: source libraries cut into a target folder
// with a .z file and the package, as a build makes them, a client folder as
// the current folder, and a client whose fetches go to nginx, a closed port or
// the target folder itself.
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
    PutLibrary("Hat.wzl", 40, 0);
    PutLibrary("Mon.data", 16, 100);
    ASSERT_GE(PartCount("Hat", ".wzl"), 3);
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

  // A package of one description and one digest under the names given.
  static std::string HostilePackage(const std::string& Library, const std::string& File) {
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
    auto Client = std::make_unique<TMicroClient>(Settings, [this](const std::string& Url, int64_t MaxBytes,
                                                                  std::chrono::milliseconds) {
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
  std::map<std::string, int> FetchesOf;  // part downloads by URL folder (Data/Hat)
  std::string Logged;                    // the client's log lines
};


}  // namespace
