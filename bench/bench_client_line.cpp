// A micro-client's first start through a slow line: the sample client built
// once and served by nginx behind a loopback proxy that delays each
// connection's first byte by 50 ms and shares 10 Mbit/s among all bytes from
// the server. Each iteration starts a client in an empty folder: the package,
// then every .z file of the build and every image of every library side by
// side. The figures:
// - busy_s: from the first connection to the last byte delivered;
// - bound_s: the line's own limit, bytes ÷ bandwidth + 3 round trips (the
//   package's connection, the download threads' connections, one request);
// - ratio: busy_s ÷ bound_s (the goal is at most 1.15);
// - run_ratio: the whole run (the client's own work included) ÷ bound_s;
// - connections: connections the proxy accepted (the goal: at most one per
//   download thread plus one; the first download thread goes on over the
//   package's connection).
// Every iteration checks that every image and file arrived whole.
#include "bench/ShapingProxy.h"
#include "cli/Commands.h"
#include "client/MicroClient.h"
#include "imagelib/ImageLibManager.h"
#include "imagelib/WMImages.h"
#include "tests/NginxServer.h"
#include "tests/TestUtil.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds Latency(50);
constexpr double LineBitsPerSecond = 10e6;

void Run(const std::vector<std::string>& Args) {
  std::ostringstream Out, Err;
  if (RunMicrores(Args, Out, Err) != 0) throw std::runtime_error(Err.str());
}

struct TServedSample {
  TServedSample() {
    Run({"sample", Dir / "s"});
    TCurrentDir Here(Dir / "s");
    Run({"build"});
    const fs::path Target = fs::path(Dir.Dir()) / "s/target";
    for (const auto& Entry : fs::recursive_directory_iterator(Target))
      if (Entry.path().extension() == ".z") {
        std::string Name = fs::relative(Entry.path(), Target).replace_extension().string();
        std::replace(Name.begin(), Name.end(), '/', '\\');
        Files.push_back(Name);
      }
    Server = std::make_unique<TNginxServer>(Target.string());
  }
  TTempDir Dir;
  std::vector<std::string> Files;  // every file of the build (Map\3.map)
  std::unique_ptr<TNginxServer> Server;
};

TServedSample& Sample() {
  static TServedSample Instance;
  return Instance;
}

void BM_FirstStartThroughASlowLine(benchmark::State& State) {
  TServedSample& S = Sample();
  double Busy = 0, Bound = 0, WholeRun = 0, Connections = 0, Bytes = 0;
  int Round = 0;
  static int Folders = 0;
  for (auto _ : State) {
    ++Round;
    const std::string Folder = S.Dir / ("c" + std::to_string(Folders++));
    fs::create_directories(Folder);
    TCurrentDir Here(Folder);
    RecreateImageLibManager();
    const TShapingProxy Line(S.Server->Port(), Latency, LineBitsPerSecond);
    const auto Start = std::chrono::steady_clock::now();
    bool Arrived = true;
    {
      TMicroClientSettings Settings;
      Settings.WebRoot = Line.Url();
      Settings.Downloaders = static_cast<int>(State.range(0));
      TMicroClient Client(Settings);
      Client.Open();
      Client.QueueFiles(S.Files);
      std::vector<TImageRequest> Requests;
      for (const std::string& Name : Client.LibraryNames())
        for (int32_t I = 0; I < Client.Library(Name)->ImageCount(); ++I) Requests.push_back({Name, I});
      for (const TImageResult& Result : Client.BringToScreen(Requests, std::chrono::seconds(60)))
        Arrived = Arrived && Result.Outcome != TImageOutcome::ioWaiting &&
                  Result.Outcome != TImageOutcome::ioUndecodable;
      Client.WaitForFiles();
    }
    const double Run = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    RecreateImageLibManager();
    if (!Arrived) {
      State.SkipWithError("not every image arrived");
      break;
    }
    const double LineBound = static_cast<double>(Line.BytesDelivered()) * 8 / LineBitsPerSecond +
                             3 * std::chrono::duration<double>(Latency).count();
    Busy += Line.BusySeconds();
    Bound += LineBound;
    WholeRun += Run;
    Bytes += static_cast<double>(Line.BytesDelivered());
    Connections = std::max(Connections, static_cast<double>(Line.Connections()));
  }
  const double Rounds = std::max(Round, 1);
  State.counters["busy_s"] = Busy / Rounds;
  State.counters["bound_s"] = Bound / Rounds;
  State.counters["ratio"] = Bound > 0 ? Busy / Bound : 0;
  State.counters["run_ratio"] = Bound > 0 ? WholeRun / Bound : 0;
  State.counters["connections"] = Connections;
  State.counters["bytes"] = Bytes / Rounds;
}
BENCHMARK(BM_FirstStartThroughASlowLine)->Arg(2)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
