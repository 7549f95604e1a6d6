// Package throughput on a client of 2,000 libraries and 20,000 .z files:
// writing MiniVer.OrvoVer from the files on disk, and loading it back with
// the password check.
#include "package/MiniResFilePackage.h"
#include "package/PackageBody.h"
#include "parts/MiniDataFormat.h"
#include "support/Platform.h"
#include "support/Streams.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const int Libraries = 2000;
const int ZFiles = 20000;

// A target folder with the descriptions and .z headers, made once.
struct TTarget {
  std::string Root;
  std::vector<std::string> Files;

  TTarget() {
    Root = (std::filesystem::temp_directory_path() / "microres-bench-package").string() + "/";
    std::filesystem::remove_all(Root);
    TMiniDataDescription D;
    D.Format = wWZL;
    D.MD5 = "0123456789ABCDEF0123456789ABCDEF";
    D.ImageCount = 3000;
    // Part ends 99, 199, …, 2999 split the 3,000 images into 30 parts of 100 images, the last
    // ending on the final image.
    for (int32_t End = 99; End < 3000; End += 100) D.PartEnds.push_back(End);
    for (int L = 0; L < Libraries; ++L) {
      const std::string Name = "Lib" + std::to_string(L);
      const std::string Folder = Root + "Data/" + Name + "/";
      ForceDirectories(Folder);
      Files.push_back(Folder + Name + ".MiniData");
      // All 2,000 libraries get the same description bytes; only their folder and file names
      // differ.
      WriteFileAtomic(Files.back(), MiniDataBytes(D));
    }
    ForceDirectories(Root + "Map/");
    // Each .z file holds only this 36-byte header: 4 fixed bytes followed by the same 32-character
    // MD5 text.
    const std::string Header = std::string("\xDD\xEE\xFF\xCC", 4) + D.MD5;
    for (int Z = 0; Z < ZFiles; ++Z) {
      Files.push_back(Root + "Map/" + std::to_string(Z) + ".map.z");
      WriteFileAtomic(Files.back(), Header);
    }
  }
  ~TTarget() { std::filesystem::remove_all(Root); }
};

TTarget& Target() {
  // Built on the first call, which comes before either timing loop, so the 22,000 writes are never
  // timed and both benchmarks share one folder.
  static TTarget T;
  return T;
}

void BM_BuildPackage(benchmark::State& State) {
  TTarget& T = Target();
  for (auto _ : State) {
    TMiniResFilePackage Package;
    Package.SetRoot(T.Root);
    // Every iteration writes the package over the same path, replacing the previous one.
    Package.BuildPackage(T.Files, T.Root + "MiniVer.OrvoVer", "password");
  }
  // Each iteration handles 22,000 entries: 2,000 descriptions plus 20,000 .z files.
  State.SetItemsProcessed(State.iterations() * (Libraries + ZFiles));
}
BENCHMARK(BM_BuildPackage)->Unit(benchmark::kMillisecond);

void BM_LoadPackage(benchmark::State& State) {
  TTarget& T = Target();
  TMiniResFilePackage Writer;
  Writer.SetRoot(T.Root);
  // Built and read once outside the loop, so iterations time only parsing and the password check
  // from memory, with no disk reads.
  Writer.BuildPackage(T.Files, T.Root + "MiniVer.OrvoVer", "password");
  const std::string Packed = ReadWholeFile(T.Root + "MiniVer.OrvoVer");
  for (auto _ : State) {
    TMiniResFilePackage Package;
    TMemoryStream Stream(Packed);
    Package.LoadPackageFromStream(Stream, "password");
    benchmark::DoNotOptimize(Package.Inited());
  }
  State.SetItemsProcessed(State.iterations() * (Libraries + ZFiles));
}
BENCHMARK(BM_LoadPackage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
