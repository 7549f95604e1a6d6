// Password codec throughput: every call pays for a full Blowfish key schedule,
// so the figure of interest is calls per second on the small blocks the image
// libraries use (14-byte image records, 72-byte headers) and the package's
// encoded password digest.
#include "support/PasswordCodec.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

const std::string RecordPassword = "3A9C64E2-0F5D-4B87-8E21-9D06C7B4A51E";  // 36 characters: hashed key

void BM_EncryptRecord14(benchmark::State& State) {
  const std::string Record(14, '\x5A');
  for (auto _ : State) benchmark::DoNotOptimize(EncryptBuffer(Record.data(), 14, RecordPassword));
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}
BENCHMARK(BM_EncryptRecord14)->Unit(benchmark::kMicrosecond);

void BM_DecryptRecord22(benchmark::State& State) {
  const std::string Record(14, '\x5A');
  const std::string Block = EncryptBuffer(Record.data(), 14, RecordPassword);
  for (auto _ : State) benchmark::DoNotOptimize(DecryptBuffer(Block.data(), 22, RecordPassword));
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}
BENCHMARK(BM_DecryptRecord22)->Unit(benchmark::kMicrosecond);

void BM_EncryptRecord14ShortKey(benchmark::State& State) {
  const std::string Record(14, '\x5A');
  for (auto _ : State) benchmark::DoNotOptimize(EncryptBuffer(Record.data(), 14, "orvo"));
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}
BENCHMARK(BM_EncryptRecord14ShortKey)->Unit(benchmark::kMicrosecond);

void BM_EncryptHeader72(benchmark::State& State) {
  const std::string Header(72, '\x11');
  for (auto _ : State) benchmark::DoNotOptimize(EncryptBuffer(Header.data(), 72, RecordPassword));
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}
BENCHMARK(BM_EncryptHeader72)->Unit(benchmark::kMicrosecond);

void BM_EncodeSourceMD5(benchmark::State& State) {
  const std::string Md5 = "D41D8CD98F00B204E9800998ECF8427E";
  for (auto _ : State) benchmark::DoNotOptimize(EncodeSource(Md5));
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}
BENCHMARK(BM_EncodeSourceMD5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
