// Runs a fuzz target over saved inputs without libFuzzer: every file named on
// the command line, and every file in the folders named there (in name
// order). A fault of the reader ends the program as it would end the fuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
  return 0;
}
