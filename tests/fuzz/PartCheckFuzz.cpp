// The micro-client's check of a downloaded part file. Input: format kind
// (1 byte), first image and last image (32-bit each), the record version of
// a .data library (16-bit), then the part file. A part the check accepts is
// one the merger reads whole.
#include "client/MicroClientPartCheck.h"
#include "parts/PartFile.h"
#include "support/EOrvoError.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 11) return 0;
  TExpectedPart Spec;
  Spec.Format = static_cast<TWZLDATAFormat>(Data[0] % 3);
  std::memcpy(&Spec.StartIndex, Data + 1, 4);
  std::memcpy(&Spec.EndIndex, Data + 5, 4);
  std::memcpy(&Spec.XVersion, Data + 9, 2);
  const std::string_view Part(reinterpret_cast<const char*>(Data + 11), Size - 11);
  try {
    CheckPartBytes(Part, Spec);
  } catch (const EOrvoError&) {
    return 0;
  }
  try {
    ReadPartFile(Part, Spec.StartIndex, Spec.EndIndex);
  } catch (const EOrvoError&) {
    std::abort();
  }
  return 0;
}
