// The micro-client over loopback, the sample client built once and served by
// nginx:
// - images per second that reach the screen from an empty folder: each
//   iteration opens a client in a fresh folder (package, placeholders) and asks
//   for every image of every library until all have decoded, so every part is
//   downloaded, checked, merged and its images decoded;
// - the time a client that holds a complete old build needs to catch up with a
//   new build in which one library changed: it opens the new package, gives the
//   changed library a fresh placeholder and brings every image to the screen
//   again (only the changed library's parts are downloaded).
// Every iteration checks that exactly the images the source libraries decode
// have decoded, so a failure never shows as a speed-up.
#include "cli/Commands.h"
#include "client/MicroClient.h"
#include "imagelib/ImageLibManager.h"
#include "imagelib/OpenImageLibrary.h"
#include "imagelib/WMImages.h"
#include "parts/MiniDataFormat.h"
#include "tests/NginxServer.h"
#include "tests/TestUtil.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

void Run(const std::vector<std::string>& Args) {
  std::ostringstream Out, Err;
  if (RunMicrores(Args, Out, Err) != 0) throw std::runtime_error(Err.str());
}

// Images of the build in Target that the client's own libraries in Client
// decode (the .data form of a name wins, as in the build).
int64_t DecodableImages(const std::string& Client, const std::string& Target) {
  int64_t Count = 0;
  for (const auto& Entry : fs::directory_iterator(Target + "/Data")) {
    const std::string Name = Entry.path().filename().string();
    if (!fs::exists(Entry.path() / (Name + ".MiniData"))) continue;
    std::string File = Client + "/Data/" + Name + ".data";
    if (!fs::exists(File)) File = Client + "/Data/" + Name + ".wzl";
    const std::unique_ptr<TWMImages> Lib = OpenImageLibrary(File);
    for (int32_t I = 0; I < Lib->ImageCount(); ++I) Count += Lib->GetImageSurface(I) != nullptr;
  }
  RecreateImageLibManager();
  return Count;
}

struct TRound {
  int64_t Decoded = 0, Failed = 0, Parts = 0, Bytes = 0;
};

// Opens a client of WebRoot in the current folder and brings every image of
// every library to the screen.
TRound BringEverything(const std::string& WebRoot, int Downloaders) {
  TRound Round;
  RecreateImageLibManager();
  {
    TMicroClientSettings Settings;
    Settings.WebRoot = WebRoot;
    Settings.Downloaders = Downloaders;
    TMicroClient Client(Settings);
    Client.Open();
    std::vector<TImageRequest> Requests;
    for (const std::string& Name : Client.LibraryNames())
      for (int32_t I = 0; I < Client.Library(Name)->ImageCount(); ++I) Requests.push_back({Name, I});
    for (const TImageResult& Result : Client.BringToScreen(Requests, std::chrono::seconds(60))) {
      Round.Decoded += Result.Outcome == TImageOutcome::ioDecoded;
      Round.Failed += Result.Outcome == TImageOutcome::ioWaiting || Result.Outcome == TImageOutcome::ioUndecodable;
    }
    Round.Parts = Client.Stats().PartsMerged;
    Round.Bytes = Client.Stats().BytesDownloaded;
  }
  RecreateImageLibManager();
  return Round;
}

// The sample client built into a target folder, served for the whole run;
// then one library changed (Effect.wzl takes Items.wzl's images) and built
// again into a second target, served as well.
struct TServedSample {
  TServedSample() {
    Run({"sample", Dir / "s"});
    {
      TCurrentDir Here(Dir / "s");
      Run({"build"});
    }
    OldDecodable = DecodableImages(Dir / "s/client", Dir / "s/target");
    fs::copy(Dir / "s/target", Dir / "old-target", fs::copy_options::recursive);
    Old = std::make_unique<TNginxServer>(Dir / "old-target");
    for (const char* Ext : {".wzl", ".wzx"})
      fs::copy_file(Dir / (std::string("s/client/Data/Items") + Ext), Dir / (std::string("s/client/Data/Effect") + Ext),
                    fs::copy_options::overwrite_existing);
    {
      TCurrentDir Here(Dir / "s");
      Run({"build"});
    }
    NewDecodable = DecodableImages(Dir / "s/client", Dir / "s/target");
    TMemoryStream Effect(GetFile(Dir / "s/target/Data/Effect/Effect.MiniData"));
    ChangedParts = static_cast<int64_t>(ReadMiniData(Effect).PartEnds.size());
    New = std::make_unique<TNginxServer>(Dir / "s/target");
    // A client that holds the whole old build.
    fs::create_directories(Dir / "old-client");
    TCurrentDir Here(Dir / "old-client");
    if (BringEverything(Old->Url(), 2).Decoded != OldDecodable)
      throw std::runtime_error("the old build did not arrive whole");
  }
  TTempDir Dir;
  std::unique_ptr<TNginxServer> Old, New;
  int64_t OldDecodable = 0, NewDecodable = 0;
  int64_t ChangedParts = 0;  // parts of the changed library in the new build
};

TServedSample& Sample() {
  static TServedSample Instance;
  return Instance;
}

void BM_ImagesToScreenFromEmptyFolder(benchmark::State& State) {
  TServedSample& S = Sample();
  int64_t Images = 0, Parts = 0, Bytes = 0, Round = 0;
  for (auto _ : State) {
    const std::string Folder = S.Dir / ("c" + std::to_string(Round++));
    fs::create_directories(Folder);
    TRound Got;
    {
      TCurrentDir Here(Folder);
      Got = BringEverything(S.Old->Url(), static_cast<int>(State.range(0)));
    }
    if (Got.Failed > 0 || Got.Decoded != S.OldDecodable) {
      State.SkipWithError("not every image decoded");
      break;
    }
    Images += Got.Decoded;
    Parts += Got.Parts;
    Bytes += Got.Bytes;
    State.PauseTiming();
    fs::remove_all(Folder);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(Images);
  State.SetBytesProcessed(Bytes);
  State.counters["parts"] = benchmark::Counter(static_cast<double>(Parts), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImagesToScreenFromEmptyFolder)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatchUpWithANewBuildWhereOneLibraryChanged(benchmark::State& State) {
  TServedSample& S = Sample();
  const std::string Folder = S.Dir / "catching-up";
  int64_t Parts = 0;
  for (auto _ : State) {
    State.PauseTiming();
    fs::remove_all(Folder);
    fs::copy(S.Dir / "old-client", Folder, fs::copy_options::recursive);
    State.ResumeTiming();
    TRound Got;
    {
      TCurrentDir Here(Folder);
      Got = BringEverything(S.New->Url(), static_cast<int>(State.range(0)));
    }
    if (Got.Failed > 0 || Got.Decoded != S.NewDecodable) {
      State.SkipWithError("not every image of the new build decoded");
      break;
    }
    if (Got.Parts != S.ChangedParts) {
      State.SkipWithError("other parts than the changed library's were fetched");
      break;
    }
    Parts = Got.Parts;
  }
  State.counters["parts fetched"] = static_cast<double>(Parts);
}
BENCHMARK(BM_CatchUpWithANewBuildWhereOneLibraryChanged)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
