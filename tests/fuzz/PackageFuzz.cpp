// The micro-client package MiniVer.OrvoVer, loaded and asked about what it
// holds. Input: a mode byte, then the package. Mode bit 0 set: what follows
// is the inflated body, compressed here (so the fuzzer works on the body's
// fields); bit 1 set: the password is not checked. The placeholder libraries
// of a loaded package must stay inside the current folder.
#include "package/MiniResFilePackage.h"
#include "package/PackageBody.h"
#include "support/EOrvoError.h"
#include "tests/fuzz/FuzzCommon.h"

#include <cstdlib>
#include <filesystem>

namespace {

// Placeholders are made only for packages of at most this many images in all:
// a placeholder index has an entry per image.
constexpr int64_t PlaceholderImages = 65536;

// Makes the placeholder libraries in a folder two levels below the scratch
// folder, then checks that nothing appeared beside that folder.
void BuildPlaceholders(const TMiniResFilePackage& Package) {
  namespace fs = std::filesystem;
  const fs::path Outer = fs::path(ScratchDir()) / "pkg";
  const fs::path Inner = Outer / "in" / "cwd";
  std::error_code Ec;
  fs::remove_all(Outer, Ec);
  fs::create_directories(Inner);
  const fs::path Old = fs::current_path();
  fs::current_path(Inner);
  try {
    Package.BuildAllMiniResourceEmptyFile();
  } catch (const EOrvoError&) {
  }
  fs::current_path(Old);
  for (const fs::path& Folder : {Outer, Outer / "in"})
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
      if (Entry.path() != Outer / "in" && Entry.path() != Inner) std::abort();
}

}  // namespace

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
  int64_t Images = 0;
  Package.EachImage([&](const std::string& Name, TImageFilePartInfo& Info) {
    Names.push_back(Name);
    Images += Info.ImageCount();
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
  if (Images <= PlaceholderImages) BuildPlaceholders(Package);
  return 0;
}
