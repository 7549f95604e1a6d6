// A .data library of any record version, read from its open form (DataForm.h).
#include "tests/fuzz/DataForm.h"
#include "tests/fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string File = SealDataLibrary(std::string_view(reinterpret_cast<const char*>(Data), Size));
  if (File.empty()) return 0;
  TourLibrary(PutScratchFile("Lib.data", File));
  return 0;
}
