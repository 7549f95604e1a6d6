// Part files merged into a library, which is then read. Input: the .MiniData
// as a section, then up to MergeParts part files (parts 0, 1, ...) as
// sections. The merged library is made afresh for every input.
#include "parts/WzlMerge.h"
#include "support/EOrvoError.h"
#include "tests/fuzz/FuzzCommon.h"

#include <filesystem>

namespace {
constexpr std::size_t MergeParts = 4;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const auto Files = SplitSections(Data, Size, 1 + MergeParts);
  std::error_code Ec;
  std::filesystem::remove_all(ScratchDir() + "Lib", Ec);
  PutScratchFile("Lib/Lib.MiniData", Files[0]);
  TMemoryStream Description{std::string(Files[0])};
  const TWZLDATAFormat Format = PeekMiniDataFormat(Description);
  const std::string Extension = Format == wDATA ? ".data" : ".wzl";
  for (std::size_t Part = 0; Part < MergeParts; ++Part)
    if (!Files[1 + Part].empty()) PutScratchFile("Lib/Lib" + Extension + std::to_string(Part), Files[1 + Part]);
  const std::string Folder = ScratchDir() + "Lib\\";
  try {
    TWzlMerge Merge(Folder);
    Merge.SaveToDir(Folder, nullptr);
  } catch (const EOrvoError&) {
  }
  const std::string Library = ScratchDir() + "Lib/Lib" + (Format == wDATA ? ".Data" : ".wzl");
  if (std::filesystem::exists(Library)) TourLibrary(Library);
  return 0;
}
