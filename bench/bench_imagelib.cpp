// Image libraries: decode rate of 8-, 16- and 32-bit WZL images (megapixels per
// second, through GetCachedImage), and the time to open (header + index) and
// size every image (GetImgDataSize) of a 50,000-image WZL library and of a
// version-2 .data library.
#include "imagelib/DataWriter.h"
#include "imagelib/PackageImages.h"
#include "imagelib/WZLImages.h"
#include "imagelib/WzlWriter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

const std::string Folder = (std::filesystem::temp_directory_path() / "microres-bench-imagelib/").string();

// True the first time a library is asked for in this run (it is then written afresh).
bool FirstUse(const std::string& Name) {
  static std::set<std::string> Written;
  if (!Written.insert(Name).second) return false;
  std::filesystem::create_directories(Folder);
  return true;
}

TSourceImage BenchImage(int32_t Width, int32_t Height, int32_t Bits, uint32_t Seed) {
  TSourceImage Image;
  Image.Width = Width;
  Image.Height = Height;
  Image.Bits = Bits;
  Image.Pixels.resize(static_cast<std::size_t>(Width) * Height * (Bits / 8));
  uint32_t State = Seed, Value = 0;
  for (std::size_t I = 0; I < Image.Pixels.size(); ++I) {
    State = State * 1664525u + 1013904223u;
    if (State >> 29 == 0) Value = State >> 8;  // runs, as in drawn sprites
    Image.Pixels[I] = static_cast<char>(Value + I % (Bits / 8));
  }
  return Image;
}

constexpr int32_t DecodeImages = 16;
constexpr int32_t DecodeSide = 256;

std::string DecodeLibrary(int32_t Bits) {
  const std::string Name = Folder + "Decode" + std::to_string(Bits) + ".wzl";
  if (FirstUse(Name)) {
    TWzlWriter Writer(Name);
    for (int32_t I = 0; I < DecodeImages; ++I)
      Writer.AddImage(BenchImage(DecodeSide, DecodeSide, Bits, static_cast<uint32_t>(I + 1)), TWzlStorage::wsCompressed);
    Writer.Commit();
  }
  return Name;
}

void BM_DecodeWzl(benchmark::State& State) {
  const int32_t Bits = static_cast<int32_t>(State.range(0));
  TWZLImages Lib;
  Lib.SetFileName(DecodeLibrary(Bits));
  Lib.Initialize();
  for (auto _ : State) {
    for (int32_t I = 0; I < DecodeImages; ++I) benchmark::DoNotOptimize(Lib.GetImageSurface(I));
    State.PauseTiming();
    Lib.ClearCache();
    State.ResumeTiming();
  }
  const double Pixels = double(DecodeImages) * DecodeSide * DecodeSide;
  State.counters["Mpixels"] = benchmark::Counter(Pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeWzl)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

constexpr int32_t LargeCount = 50000;

std::string LargeLibrary(bool Data) {
  const std::string Name = Folder + (Data ? "Large.data" : "Large.wzl");
  if (FirstUse(Name)) {
    if (Data) {
      TDataWriter Writer(Name, 2);
      for (int32_t I = 0; I < LargeCount; ++I)
        Writer.AddImage(BenchImage(12, 12, 16, static_cast<uint32_t>(I)), TDataPayload::dpZlib);
      Writer.Commit();
    } else {
      TWzlWriter Writer(Name);
      for (int32_t I = 0; I < LargeCount; ++I)
        Writer.AddImage(BenchImage(12, 12, 16, static_cast<uint32_t>(I)), TWzlStorage::wsCompressed);
      Writer.Commit();
    }
  }
  return Name;
}

template <class TLibrary>
void OpenAndSizeAll(benchmark::State& State, bool Data) {
  const std::string Name = LargeLibrary(Data);
  for (auto _ : State) {
    TLibrary Lib;
    Lib.SetFileName(Name);
    Lib.Initialize();
    int64_t Total = 0;
    for (int32_t I = 0; I < Lib.ImageCount(); ++I) Total += Lib.GetImgDataSize(I);
    benchmark::DoNotOptimize(Total);
  }
  State.counters["images"] = LargeCount;
}

void BM_OpenAndSizeWzl50k(benchmark::State& State) { OpenAndSizeAll<TWZLImages>(State, false); }
BENCHMARK(BM_OpenAndSizeWzl50k)->Unit(benchmark::kMillisecond);

void BM_OpenAndSizeDataV2_50k(benchmark::State& State) { OpenAndSizeAll<TWMPackageImages>(State, true); }
BENCHMARK(BM_OpenAndSizeDataV2_50k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
