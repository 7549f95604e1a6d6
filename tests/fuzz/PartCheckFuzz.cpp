// The micro-client's check of a downloaded part file. Input: format kind
// (1 byte), first image and last image (32-bit each), the record version of
// a .data library (16-bit), then the part file. A part the check accepts is
// merged, as the client merges it, into the placeholder of a library whose
// part it is; then every image of its range is there, holds the record the
// part carried, and can be read and drawn.
#include "client/MicroClientPartCheck.h"
#include "imagelib/OpenImageLibrary.h"
#include "imagelib/PackageImages.h"
#include "package/ImageFilePartInfo.h"
#include "parts/MergePart.h"
#include "parts/PartFile.h"
#include "support/EOrvoError.h"
#include "tests/fuzz/FuzzCommon.h"

#include <cstring>
#include <filesystem>

namespace {

// Placeholders are made for libraries of at most this many images: the
// placeholder's index has an entry per image.
constexpr int32_t PlaceholderImages = 4096;

// The part table of a library of End + 1 images whose part Start..End is the
// last one.
TImageFilePartInfo PartTable(const TExpectedPart& Spec) {
  TMiniDataDescription D;
  D.Format = Spec.Format;
  D.MD5 = std::string(32, '0');
  D.ImageCount = Spec.EndIndex + 1;
  if (Spec.StartIndex > 0) D.PartEnds.push_back(Spec.StartIndex - 1);
  D.PartEnds.push_back(Spec.EndIndex);
  if (Spec.Format == wDATA) {
    TPackDataHeader Header{};
    PutShortString(Header.Title, sizeof Header.Title, "Lib");
    Header.ImageCount = D.ImageCount;
    Header.XVersion = Spec.XVersion;
    TMemoryStream Block;
    TWMPackageImages::WriteHeader(Block, Header);
    std::memcpy(D.DataHeader.data(), Block.Bytes().data(), D.DataHeader.size());
  }
  TImageFilePartInfo Info;
  TMemoryStream Description(MiniDataBytes(D));
  Info.LoadFromStream(Description);
  Info.SetFileName("Lib");
  return Info;
}

// Makes the placeholder in a fresh folder of the scratch folder; answers the
// library's path.
std::string BuildPlaceholder(const TImageFilePartInfo& Info) {
  namespace fs = std::filesystem;
  const fs::path Folder = fs::path(ScratchDir()) / "client";
  std::error_code Ec;
  fs::remove_all(Folder, Ec);
  fs::create_directories(Folder);
  const fs::path Old = fs::current_path();
  fs::current_path(Folder);
  try {
    Info.BuildEmptyFile();
  } catch (const EOrvoError& E) {
    Fail(std::string("no placeholder: ") + E.what());
  }
  fs::current_path(Old);
  return (Folder / ("Lib" + PartExtension(Info.Format()))).string();
}

void MergeAndRead(std::string_view Part, const TExpectedPart& Spec) {
  const TImageFilePartInfo Info = PartTable(Spec);
  const std::string Library = BuildPlaceholder(Info);
  LimitTextures();
  std::unique_ptr<TWMImages> Lib;
  try {
    TMemoryStream Header(std::string(reinterpret_cast<const char*>(Info.DataHeader().data()), DataHeaderBlockSize));
    MergePart(Library, Spec.StartIndex, Spec.EndIndex, Info.ImageCount(), Spec.Format, Part, Header);
    Lib = OpenImageLibrary(Library);
  } catch (const EOrvoError& E) {
    Fail(std::string("an accepted part does not merge: ") + E.what());
  }
  const std::vector<TPartImage> Images = ReadPartFile(Part, Spec.StartIndex, Spec.EndIndex);
  for (int32_t I = Spec.StartIndex; I <= Spec.EndIndex; ++I) {
    const TPartImage& Image = Images[static_cast<std::size_t>(I - Spec.StartIndex)];
    if (Lib->GetIndex(I) == -1) Fail("image " + std::to_string(I) + " is still missing after the merge");
    try {
      if (ReadStoredRecord(*Lib, I) != Part.substr(static_cast<std::size_t>(Image.Offset), Image.Length))
        Fail("image " + std::to_string(I) + " holds another record than the part carried");
      int32_t Width = 0, Height = 0, Px = 0, Py = 0;
      Lib->GetImgSize(I, Width, Height, Px, Py);
      (void)Lib->GetCachedImage(I, Px, Py);
    } catch (const EOrvoError& E) {
      Fail("image " + std::to_string(I) + " of an accepted part cannot be read: " + E.what());
    }
  }
}

}  // namespace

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
  if (Spec.Format != wNone && Spec.StartIndex >= 0 && Spec.StartIndex <= Spec.EndIndex &&
      Spec.EndIndex < PlaceholderImages)
    MergeAndRead(Part, Spec);
  return 0;
}
