// Password codec throughput on the small blocks the image libraries use
// (14-byte image records, 72-byte headers) and the package's encoded password
// digest: calls per second through the password (its key set up once and then
// shared), and through a key the caller holds, as a .data library does.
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
  for (auto _ : State) {
    const std::string Plain = DecryptBuffer(Block.data(), 22, RecordPassword);
    if (Plain != Record) State.SkipWithError("the record does not decrypt to its plaintext");
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}
BENCHMARK(BM_DecryptRecord22)->Unit(benchmark::kMicrosecond);

// A key the caller holds, decrypting into its own buffer (the .data reader's way).
void BM_DecryptRecord22HeldKey(benchmark::State& State) {
  const TPasswordKey Key(RecordPassword);
  const std::string Record(14, '\x5A');
  const std::string Block = Key.Encrypt(Record.data(), 14);
  char Plain[14];
  for (auto _ : State) {
    Key.DecryptInto(Block.data(), 22, Plain);
    benchmark::DoNotOptimize(Plain);
  }
  if (std::string(Plain, 14) != Record) State.SkipWithError("the record does not decrypt to its plaintext");
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}
BENCHMARK(BM_DecryptRecord22HeldKey)->Unit(benchmark::kMicrosecond);

// What every call paid before keys were shared: the key set up for one record.
void BM_KeySetUpAndDecryptRecord22(benchmark::State& State) {
  const std::string Record(14, '\x5A');
  const std::string Block = EncryptBuffer(Record.data(), 14, RecordPassword);
  for (auto _ : State) benchmark::DoNotOptimize(TPasswordKey(RecordPassword).Decrypt(Block.data(), 22));
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}
BENCHMARK(BM_KeySetUpAndDecryptRecord22)->Unit(benchmark::kMicrosecond);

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
