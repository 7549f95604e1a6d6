// A part file read for an image range. Input: first image (32-bit), last
// image (32-bit), then the part file.
#include "parts/PartFile.h"
#include "support/EOrvoError.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 8) return 0;
  int32_t Start = 0, End = 0;
  std::memcpy(&Start, Data, 4);
  std::memcpy(&End, Data + 4, 4);
  const std::string_view Part(reinterpret_cast<const char*>(Data + 8), Size - 8);
  try {
    const std::vector<TPartImage> Images = ReadPartFile(Part, Start, End);
    for (const TPartImage& Image : Images)
      if (Image.Offset < 8 || Image.Length < 0 || Image.Offset + Image.Length > static_cast<int64_t>(Part.size()))
        std::abort();
  } catch (const EOrvoError&) {
  }
  return 0;
}
