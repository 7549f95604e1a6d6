// A .wil library with its .wix index. Input: the .wil as a section, then the
// .wix (an empty .wix section means no index file).
#include "tests/fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const auto Files = SplitSections(Data, Size, 2);
  const std::string Wil = PutScratchFile("Lib.wil", Files[0]);
  if (Files[1].empty())
    RemoveScratchFile("Lib.wix");
  else
    PutScratchFile("Lib.wix", Files[1]);
  TourLibrary(Wil);
  return 0;
}
