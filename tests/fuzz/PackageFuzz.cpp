// The micro-client package MiniVer.OrvoVer, loaded and asked about what it
// holds. Input: a mode byte, then the package. Mode bit 0 set: what follows
// is the inflated body, compressed here (so the fuzzer works on the body's
// fields); bit 1 set: the password is not checked.
#include "package/MiniResFilePackage.h"
#include "package/PackageBody.h"
#include "support/EOrvoError.h"
#include "tests/fuzz/FuzzCommon.h"

// The password the seeds are made with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const std::string_view Rest(reinterpret_cast<const char*>(Data + 1), Size - 1);
  std::string Packed;
  if (Data[0] & 1) {
    try {
      ReadPackageBody(Rest);
    } catch (const EOrvoError&) {
    }
    Packed = CompressPackageBody(Rest);
  } else {
    Packed = Rest;
  }
  TMiniResFilePackage Package;
  Package.SetCheckPassword((Data[0] & 2) == 0);
  TMemoryStream Stream(Packed);
  try {
    Package.LoadPackageFromStream(Stream, FuzzPackagePassword);
  } catch (const EOrvoError&) {
    return 0;
  }
  std::vector<std::string> Names;
  Package.EachImage([&](const std::string& Name, TImageFilePartInfo& Info) {
    Names.push_back(Name);
    int32_t Start = 0, End = 0;
    Info.GetPartIndex(Info.PartCount() - 1, Start, End);
    (void)Info.GetIndexPart(Info.ImageCount() - 1);
  });
  Package.EachFileMD5([&](const std::string& Name, const std::string&) { Names.push_back(Name); });
  for (const std::string& Name : Names) {
    TImageFilePartInfo* Info = nullptr;
    Package.TryGetImagePartInfo(Name + ".wzl", Info);
    (void)Package.IncludeFile(Name);
    (void)Package.IncludeImageFile(Name + ".data");
    (void)Package.IncludeSoundFile(Name);
  }
  return 0;
}
