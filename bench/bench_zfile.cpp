// .z file throughput: compressing a 64 MiB source into its .z bytes, and the
// whole per-file step (MD5 text, up-to-date test, write) on a fresh target.
#include "app/ZFile.h"
#include "support/MD5Text.h"
#include "support/Platform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// 64u << 20 is 67,108,864 bytes, the size of every generated source.
const std::size_t SourceSize = 64u << 20;

// Map-like contents: runs of small values mixed with noise.
std::string SourceBytes() {
  // Seed 7 makes every run build the same bytes. Each run repeats one value 1 to 64 times; about
  // one run in seven takes a full random byte, the rest a value below 16. The std::min clips the
  // last run, so the result is exactly SourceSize bytes.
  std::mt19937 Rng(7);
  std::string Bytes;
  Bytes.reserve(SourceSize);
  while (Bytes.size() < SourceSize) {
    const std::size_t Run = 1 + Rng() % 64;
    Bytes.append(std::min(Run, SourceSize - Bytes.size()), static_cast<char>(Rng() % 7 == 0 ? Rng() : Rng() % 16));
  }
  return Bytes;
}

void BM_BuildZFileBytes(benchmark::State& State) {
  const std::string Source = SourceBytes();
  // Computed once outside the loop, so the timed part is only building the .z bytes.
  const std::string MD5 = MD5OfBytes(Source.data(), Source.size());
  for (auto _ : State)
    benchmark::DoNotOptimize(
        BuildZFileBytes(reinterpret_cast<const unsigned char*>(Source.data()), Source.size(), MD5));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * SourceSize));
}
BENCHMARK(BM_BuildZFileBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WriteZFile(benchmark::State& State) {
  const auto Dir = std::filesystem::temp_directory_path() / "microres-bench-zfile";
  std::filesystem::create_directories(Dir);
  const std::string Source = (Dir / "0.map").string(), Z = (Dir / "0.map.z").string();
  const std::string Bytes = SourceBytes();
  std::ofstream(Source, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  for (auto _ : State) {
    // The timed step is the whole per-file path: hashing the source, the up-to-date test, then the
    // write when the test says the target is out of date.
    const std::string MD5 = GetFileMD5(Source);
    // The test is handed a text that differs from the source's MD5, so the existing .z is not
    // taken as matching it.
    if (!ZFileUpToDate(Z, MD5 + "x")) WriteZFile(Source, Z, MD5);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * SourceSize));
  // Removes the folder with the source and the .z written into it.
  std::filesystem::remove_all(Dir);
}
BENCHMARK(BM_WriteZFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
