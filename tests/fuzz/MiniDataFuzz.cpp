// A .MiniData description, read as the splitter, the merger and the part
// table read it. A description that reads gives its own bytes back.
#include "package/ImageFilePartInfo.h"
#include "parts/MiniDataFormat.h"
#include "support/EOrvoError.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  TMemoryStream Stream(Bytes);
  try {
    const TMiniDataDescription D = ReadMiniData(Stream);
    const std::string Written = MiniDataBytes(D);
    // Only a prefix is compared, so bytes past what the description writes back may differ.
    if (Bytes.compare(0, Written.size(), Written) != 0) std::abort();
  } catch (const EOrvoError&) {
  }
  TImageFilePartInfo Info;
  try {
    // The stream is rewound so that the part info reads the same bytes from the start.
    Stream.SetPosition(0);
    Info.LoadFromStream(Stream);
  } catch (const EOrvoError&) {
    return 0;
  }
  int32_t Start = 0, End = 0;
  // Part runs from -1 to PartCount, testing one index outside each end. The break after part 65
  // caps the loop at 67 rounds however large the count is.
  for (int32_t Part = -1; Part <= Info.PartCount(); ++Part) {
    // A part that gives a range must map both its first and last image back to itself.
    if (Info.GetPartIndex(Part, Start, End) && (Info.GetIndexPart(Start) != Part || Info.GetIndexPart(End) != Part))
      std::abort();
    Info.SetPartStat(Part, PsOk);
    (void)Info.GetPartState(Part);
    Info.SetPartRequestTime(static_cast<uint16_t>(Part), 1);
    (void)Info.GetPartRequestTime(static_cast<uint16_t>(Part));
    if (Part > 64) break;
  }
  // The images tested are the ones just outside the range and the two at its ends.
  for (int32_t Image : {-1, 0, Info.ImageCount() - 1, Info.ImageCount()}) (void)Info.GetIndexPart(Image);
  return 0;
}
