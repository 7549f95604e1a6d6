// A .wzl library with its .wzx index. Input: the .wzl as a section, then the
// .wzx (an empty .wzx section means no index file).
#include "tests/fuzz/FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const auto Files = SplitSections(Data, Size, 2);
  const std::string Wzl = PutScratchFile("Lib.wzl", Files[0]);
  if (Files[1].empty())
    RemoveScratchFile("Lib.wzx");
  else
    PutScratchFile("Lib.wzx", Files[1]);
  TourLibrary(Wzl);
  return 0;
}
