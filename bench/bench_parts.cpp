// Part-file throughput on 256 MiB libraries (a WZL library and a version-2
// .data library): cutting into parts (MD5 of the library included) and
// merging all parts into an empty folder, beside what cp and md5sum take on
// the same library file. All files stay in the page cache after the first run.
// The cut reports x_md5sum: its time over md5sum's of the same file, measured
// in turn within the same run (goal: at most 1.5). Cuts and merges are checked.
#include "imagelib/DataWriter.h"
#include "imagelib/PackageImages.h"
#include "imagelib/WZLImages.h"
#include "imagelib/WzlWriter.h"
#include "parts/WzlMerge.h"
#include "parts/WzlSpliter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

const int64_t LibrarySize = 256ll << 20;

fs::path BenchDir() {
  static const fs::path Dir = [] {
    const fs::path D = fs::temp_directory_path() / ("microres-bench-parts-" + std::to_string(::getpid()));
    fs::create_directories(D);
    return D;
  }();
  return Dir;
}

// Records of 1 to 48 KiB of noise until the library holds about 200 MiB.
template <class TWriter, class TInfo>
void FillLibrary(TWriter& Writer, TInfo Info, int64_t InfoSize) {
  std::mt19937 Rng(11);
  std::string Noise(48 << 10, '\0');
  for (char& C : Noise) C = static_cast<char>(Rng());
  int64_t Written = 0;
  while (Written < LibrarySize) {
    const std::size_t Length = 1024 + Rng() % (Noise.size() - 1024);
    Info.Length = static_cast<uint32_t>(Length);
    Writer.AddRecord(Info, std::string_view(Noise).substr(0, Length));
    if (Rng() % 50 == 0) Writer.AddEntry(0);
    Written += InfoSize + static_cast<int64_t>(Length);
  }
  Writer.Commit();
}

// The library of a kind, written on first use.
std::string Library(bool Data) {
  const std::string Name = (BenchDir() / (Data ? "src/Prizes.data" : "src/Hat.wzl")).string();
  if (!fs::exists(Name)) {
    fs::create_directories(BenchDir() / "src");
    if (Data) {
      TDataWriter Writer(Name, 2);
      FillLibrary(Writer, TDataImageInfo{64, 64, 8, 0, 0, 0, 1}, 22);
    } else {
      TWzlWriter Writer(Name);
      FillLibrary(Writer, TWZLImageInfo{3, 0, 0, 64, 64, 0, 0, 0}, 16);
    }
  }
  return Name;
}

std::unique_ptr<TWMImages> Open(const std::string& Name, bool Data) {
  std::unique_ptr<TWMImages> Lib;
  if (Data)
    Lib = std::make_unique<TWMPackageImages>();
  else
    Lib = std::make_unique<TWZLImages>();
  Lib->SetFileName(Name);
  Lib->Initialize();
  return Lib;
}

std::string PartRoot(bool Data) { return (BenchDir() / (Data ? "parts-data" : "parts-wzl")).string() + "/"; }

bool Split(const std::string& Name, bool Data) {
  auto Lib = Open(Name, Data);
  return TWzlSpliter(*Lib).SaveToDir(PartRoot(Data)) == srCut;
}

double Seconds(const std::function<void()>& Work) {
  const auto Start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Fresh: into an empty folder; otherwise over the part files of an earlier
// cut (only the description is removed, so the library is cut again).
void BM_Split(benchmark::State& State, bool Data, bool Fresh) {
  const std::string Name = Library(Data);
  const std::string Description = PartRoot(Data) + fs::path(Name).stem().string() + "/" +
                                  fs::path(Name).stem().string() + ".MiniData";
  const std::string Md5sum = "md5sum '" + Name + "' > /dev/null";
  double CutTime = 0, Md5Time = 0;
  for (auto _ : State) {
    State.PauseTiming();
    if (Fresh)
      fs::remove_all(PartRoot(Data));
    else
      fs::remove(Description);
    Md5Time += Seconds([&] {
      if (std::system(Md5sum.c_str()) != 0) State.SkipWithError("md5sum failed");
    });
    State.ResumeTiming();
    bool Cut = false;
    CutTime += Seconds([&] { Cut = Split(Name, Data); });
    if (!Cut || !fs::exists(Description)) State.SkipWithError("the library was not cut");
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(fs::file_size(Name)));
  State.counters["x_md5sum"] = Md5Time > 0 ? CutTime / Md5Time : 0;
}

void BM_Merge(benchmark::State& State, bool Data) {
  const std::string Name = Library(Data);
  fs::remove_all(PartRoot(Data));
  Split(Name, Data);
  const std::string Out = (BenchDir() / "merged").string() + "/";
  const std::string Folder = PartRoot(Data) + fs::path(Name).stem().string() + "/";
  for (auto _ : State) {
    State.PauseTiming();
    fs::remove_all(Out);
    State.ResumeTiming();
    if (!TWzlMerge(Folder).SaveToDir(Out, nullptr)) State.SkipWithError("the parts were not merged");
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(fs::file_size(Name)));
}

void BM_Command(benchmark::State& State, bool Data, const char* Command) {
  const std::string Name = Library(Data);
  const std::string Line = std::string(Command) + " '" + Name + "'" +
                           (std::string(Command) == "cp" ? " '" + (BenchDir() / "copy").string() + "'" : " > /dev/null");
  for (auto _ : State)
    if (std::system(Line.c_str()) != 0) State.SkipWithError("the command failed");
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(fs::file_size(Name)));
}

BENCHMARK_CAPTURE(BM_Split, wzl, false, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Split, wzl_again, false, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Merge, wzl, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Command, wzl_cp, false, "cp")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Command, wzl_md5sum, false, "md5sum")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Split, data_v2, true, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Split, data_v2_again, true, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Merge, data_v2, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Command, data_cp, true, "cp")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Command, data_md5sum, true, "md5sum")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(BenchDir());
  return 0;
}
