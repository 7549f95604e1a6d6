// Image libraries: decode rate of 8-, 16- and 32-bit WZL images (megapixels per
// second, through GetCachedImage) beside zlib's inflate alone of the same
// records; the time to open (header + index) and size every image
// (GetImgDataSize) of a 50,000-image WZL library and of a version-2 .data
// library; and the cut of 100,000 small .data records (size and read each
// stored record, as the splitter does) in version 2 beside version 0.
// Paired figures are taken in the same iterations, alternating, in thread CPU
// time, so their ratio holds on a shared machine.
#include "imagelib/DataWriter.h"
#include "imagelib/PackageImages.h"
#include "imagelib/WZLImages.h"
#include "imagelib/WzlWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>
#include <algorithm>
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

double ThreadCpuSeconds() {
  timespec Now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
  return double(Now.tv_sec) + double(Now.tv_nsec) * 1e-9;
}

// Per iteration: zlib's inflate alone of every record's payload (into a buffer
// made beforehand), then the decoding of every image through GetCachedImage.
void BM_DecodeWzlBesideInflate(benchmark::State& State) {
  const int32_t Bits = static_cast<int32_t>(State.range(0));
  TWZLImages Lib;
  Lib.SetFileName(DecodeLibrary(Bits));
  Lib.Initialize();
  std::vector<std::string> Payloads;
  std::vector<uLongf> Inflated;
  for (int32_t I = 0; I < DecodeImages; ++I) {
    Payloads.push_back(ReadStoredRecord(Lib, I).substr(sizeof(TWZLImageInfo)));
    int32_t Width = 0, Height = 0;
    Inflated.push_back(static_cast<uLongf>(Lib.Extract(I, Width, Height).size()));
  }
  std::string Output(*std::max_element(Inflated.begin(), Inflated.end()), '\0');
  double InflateSeconds = 0, DecodeSeconds = 0;
  for (auto _ : State) {
    const double Start = ThreadCpuSeconds();
    for (int32_t I = 0; I < DecodeImages; ++I) {
      uLongf Size = static_cast<uLongf>(Output.size());
      if (uncompress(reinterpret_cast<Bytef*>(Output.data()), &Size, reinterpret_cast<const Bytef*>(Payloads[I].data()),
                     static_cast<uLong>(Payloads[I].size())) != Z_OK ||
          Size != Inflated[I])
        State.SkipWithError("zlib cannot inflate a record");
    }
    const double Inflating = ThreadCpuSeconds();
    for (int32_t I = 0; I < DecodeImages; ++I)
      if (Lib.GetImageSurface(I) == nullptr) State.SkipWithError("an image does not decode");
    const double Decoding = ThreadCpuSeconds();
    InflateSeconds += Inflating - Start;
    DecodeSeconds += Decoding - Inflating;
    State.PauseTiming();
    Lib.ClearCache();
    State.ResumeTiming();
  }
  const double Pixels = double(DecodeImages) * DecodeSide * DecodeSide * double(State.iterations());
  State.counters["decode_Mpix_s"] = Pixels / DecodeSeconds / 1e6;
  State.counters["zlib_inflate_Mpix_s"] = Pixels / InflateSeconds / 1e6;
  State.counters["decode_vs_inflate"] = DecodeSeconds / InflateSeconds;
}
BENCHMARK(BM_DecodeWzlBesideInflate)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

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
    int32_t Sized = 0;
    for (int32_t I = 0; I < Lib.ImageCount(); ++I) {
      const int32_t Size = Lib.GetImgDataSize(I);
      Total += Size;
      Sized += Size > 0;
    }
    if (Sized != LargeCount) State.SkipWithError("not every image was sized");
    benchmark::DoNotOptimize(Total);
  }
  State.counters["images"] = LargeCount;
}

void BM_OpenAndSizeWzl50k(benchmark::State& State) { OpenAndSizeAll<TWZLImages>(State, false); }
BENCHMARK(BM_OpenAndSizeWzl50k)->Unit(benchmark::kMillisecond);

void BM_OpenAndSizeDataV2_50k(benchmark::State& State) { OpenAndSizeAll<TWMPackageImages>(State, true); }
BENCHMARK(BM_OpenAndSizeDataV2_50k)->Unit(benchmark::kMillisecond);

constexpr int32_t CutCount = 100000;

// 100,000 small records (12 x 12 at 8 bits) in a record version.
std::string CutLibrary(uint16_t Version) {
  const std::string Name = Folder + "Cut" + std::to_string(Version) + ".data";
  if (FirstUse(Name)) {
    TDataWriter Writer(Name, Version);
    for (int32_t I = 0; I < CutCount; ++I)
      Writer.AddImage(BenchImage(12, 12, 8, static_cast<uint32_t>(I)), TDataPayload::dpZlib);
    Writer.Commit();
  }
  return Name;
}

// Opens the library and reads every image's stored record; the bytes read.
int64_t CutAll(const std::string& Name) {
  TWMPackageImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  int64_t Bytes = 0;
  for (int32_t I = 0; I < Lib.ImageCount(); ++I) Bytes += static_cast<int64_t>(ReadStoredRecord(Lib, I).size());
  return Bytes;
}

void BM_CutDataV2BesideV0(benchmark::State& State) {
  const std::string V0 = CutLibrary(0), V2 = CutLibrary(2);
  double Seconds0 = 0, Seconds2 = 0;
  for (auto _ : State) {
    const double Start = ThreadCpuSeconds();
    const int64_t Bytes0 = CutAll(V0);
    const double Middle = ThreadCpuSeconds();
    const int64_t Bytes2 = CutAll(V2);
    const double End = ThreadCpuSeconds();
    // Version 2 stores 8 more bytes per record.
    if (Bytes0 <= 0 || Bytes2 != Bytes0 + int64_t{8} * CutCount) State.SkipWithError("records were not all read");
    Seconds0 += Middle - Start;
    Seconds2 += End - Middle;
  }
  const double Iterations = double(State.iterations());
  State.counters["v0_ms"] = Seconds0 / Iterations * 1e3;
  State.counters["v2_ms"] = Seconds2 / Iterations * 1e3;
  State.counters["v2_vs_v0"] = Seconds2 / Seconds0;
}
BENCHMARK(BM_CutDataV2BesideV0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
