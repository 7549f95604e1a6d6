// Runs a fuzz target over saved inputs without libFuzzer: every file named on
// the command line, and every file in the folders named there (in name
// order). A fault of the reader ends the program as it would end the fuzzer,
// and so does one allocation larger than the fuzzer's limit (512 MiB): no
// saved input is large enough to need one. A run that finds no input at all
// fails: it would check nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {
constexpr std::size_t MaxAllocation = std::size_t{512} << 20;

void* Allocate(std::size_t Size) noexcept {
  if (Size > MaxAllocation) {
    std::fprintf(stderr, "One allocation of %zu bytes, beyond %zu: the reader trusts a claimed size\n", Size,
                 MaxAllocation);
    std::abort();
  }
  return std::malloc(Size == 0 ? 1 : Size);
}

}  // namespace

void* operator new(std::size_t Size) {
  if (void* Block = Allocate(Size)) return Block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size) { return operator new(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void operator delete(void* Block) noexcept { std::free(Block); }
void operator delete[](void* Block) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t) noexcept { std::free(Block); }
void operator delete[](void* Block, std::size_t) noexcept { std::free(Block); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* Argc, char*** Argv);

int main(int Argc, char** Argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&Argc, &Argv);
  std::vector<std::filesystem::path> Inputs;
  for (int I = 1; I < Argc; ++I) {
    const std::filesystem::path Path(Argv[I]);
    if (std::filesystem::is_directory(Path)) {
      for (const auto& Entry : std::filesystem::directory_iterator(Path))
        if (Entry.is_regular_file()) Inputs.push_back(Entry.path());
    } else if (std::filesystem::exists(Path)) {
      Inputs.push_back(Path);
    }
  }
  std::sort(Inputs.begin(), Inputs.end());
  for (const std::filesystem::path& Path : Inputs) {
    std::ifstream In(Path, std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::printf("Running %s (%zu bytes)\n", Path.string().c_str(), Bytes.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  }
  std::printf("%zu inputs ran\n", Inputs.size());
  if (Inputs.empty()) {
    std::fprintf(stderr, "No inputs: a run over nothing proves nothing\n");
    return 1;
  }
  return 0;
}
