// Images per second that the micro-client brings to the screen from an empty
// folder over loopback: the sample client is built once and served by nginx;
// each iteration opens a client in a fresh folder (package, placeholders) and
// asks for every image of every library until all have decoded, so every
// part is downloaded, checked, merged and its images decoded.
#include "client/MicroClient.h"
#include "cli/Commands.h"
#include "imagelib/ImageLibManager.h"
#include "imagelib/WMImages.h"
#include "tests/NginxServer.h"
#include "tests/TestUtil.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>

namespace {

// The sample client built into a target folder, served for the whole run.
struct TServedSample {
  TServedSample() {
    std::ostringstream Out, Err;
    if (RunMicrores({"sample", Dir / "s"}, Out, Err) != 0) throw std::runtime_error(Err.str());
    TCurrentDir Here(Dir / "s");
    if (RunMicrores({"build"}, Out, Err) != 0) throw std::runtime_error(Err.str());
    Server = std::make_unique<TNginxServer>(Dir / "s/target");
  }
  TTempDir Dir;
  std::unique_ptr<TNginxServer> Server;
};

void BM_ImagesToScreenFromEmptyFolder(benchmark::State& State) {
  static TServedSample Sample;
  int64_t Images = 0, Parts = 0, Bytes = 0, Round = 0;
  for (auto _ : State) {
    const std::string Folder = Sample.Dir / ("c" + std::to_string(Round++));
    std::filesystem::create_directories(Folder);
    TCurrentDir Here(Folder);
    RecreateImageLibManager();
    {
      TMicroClientSettings Settings;
      Settings.WebRoot = Sample.Server->Url();
      Settings.Downloaders = static_cast<int>(State.range(0));
      TMicroClient Client(Settings);
      Client.Open();
      std::vector<TImageRequest> Requests;
      for (const std::string& Name : Client.LibraryNames())
        for (int32_t I = 0; I < Client.Library(Name)->ImageCount(); ++I) Requests.push_back({Name, I});
      for (const TImageResult& Result : Client.BringToScreen(Requests, std::chrono::seconds(60))) {
        if (Result.Outcome == TImageOutcome::ioWaiting || Result.Outcome == TImageOutcome::ioUndecodable)
          State.SkipWithError("an image did not arrive");
        Images += Result.Outcome == TImageOutcome::ioDecoded;
      }
      Parts += Client.Stats().PartsMerged;
      Bytes += Client.Stats().BytesDownloaded;
    }
    RecreateImageLibManager();
    State.PauseTiming();
    std::filesystem::remove_all(Folder);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(Images);
  State.SetBytesProcessed(Bytes);
  State.counters["parts"] = benchmark::Counter(static_cast<double>(Parts), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImagesToScreenFromEmptyFolder)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
