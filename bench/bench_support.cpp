// MD5-text throughput over a 64 MiB file.
#include "support/MD5Text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// Fills Size bytes from a generator seeded with 1, each byte 0 to 63, so every run hashes the same
// content, and writes them under one fixed name in the temp folder.
std::string MakeFile(std::size_t Size) {
  const std::string Path = (std::filesystem::temp_directory_path() / "microres-bench-md5.bin").string();
  std::string Bytes(Size, '\0');
  std::mt19937 Rng(1);
  for (std::size_t I = 0; I < Size; ++I) Bytes[I] = static_cast<char>(Rng() % 64);
  std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  return Path;
}

void BM_GetFileMD5(benchmark::State& State) {
  const std::size_t Size = 64u << 20;
  const std::string Path = MakeFile(Size);
  for (auto _ : State) benchmark::DoNotOptimize(GetFileMD5(Path));
  // 64u << 20 is 67,108,864 bytes per call; multiplied by the run count, this gives the reported
  // throughput.
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Size));
  std::remove(Path.c_str());
}
BENCHMARK(BM_GetFileMD5)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
