#include "tests/fuzz/FuzzCommon.h"

#include "imagelib/OpenImageLibrary.h"
#include "imagelib/Texture.h"
#include "imagelib/WMImages.h"
#include "parts/WzlMerge.h"
#include "parts/WzlSpliter.h"
#include "support/EOrvoError.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Images a tour visits at most: enough for every record a small input can hold.
constexpr int32_t TourImages = 64;
// Libraries a tour cuts have at most this many images. The cut visits every
// image, and a count of millions costs seconds without reaching new code (the
// splitter's own limit on counts is tested with the parts).
constexpr int32_t TourCutImages = 4096;
// Textures decoded a second time hold at most this many texels.
constexpr int64_t SmallTexture = 256 * 256;

// The scratch folder, in memory where the system offers a folder there (the
// readers write and sync files on every input), removed with the process's
// static objects.
struct TScratch {
  std::string Dir;
  TScratch() {
    std::error_code Ec;
    const std::filesystem::path Base =
        std::filesystem::is_directory("/dev/shm", Ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    const std::filesystem::path Path = Base / ("microres-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Path);
    Dir = Path.string() + "/";
  }
  ~TScratch() {
    std::error_code Ec;
    std::filesystem::remove_all(Dir, Ec);
  }
};

template <class TQuestion>
void Ask(TQuestion Question) {
  try {
    Question();
  } catch (const EOrvoError&) {
  }
}

// Cuts Library into parts; when the cut succeeds, merges them into a new
// library and checks that it holds every stored record the library holds.
void CutAndMerge(TWMImages& Library) {
  const std::string Out = ScratchDir() + "cut/";
  std::error_code Ec;
  std::filesystem::remove_all(Out, Ec);
  try {
    if (TWzlSpliter(Library).SaveToDir(Out) != 0) return;
  } catch (const EOrvoError&) {
    return;
  }
  // A second cut finds the description of the first, which records this library.
  try {
    if (TWzlSpliter(Library).SaveToDir(Out) != srUpToDate) Fail("a library cut twice is not up to date");
  } catch (const EOrvoError& E) {
    Fail(std::string("a library cut once does not cut again: ") + E.what());
  }
  const std::string Folder = Out + "Lib\\";
  std::unique_ptr<TWMImages> Merged;
  try {
    TWzlMerge Merge(Folder);
    if (!Merge.SaveToDir(Folder, nullptr)) Fail("the parts of a cut are not merged");
    Merged = OpenImageLibrary(Out + "Lib/Lib" + (LibraryFormatName(Library) == "WZL" ? ".wzl" : ".Data"));
  } catch (const EOrvoError& E) {
    Fail(std::string("the parts of a cut do not merge: ") + E.what());
  }
  if (Merged->ImageCount() != Library.ImageCount()) Fail("the merged library has another image count");
  for (int32_t I = 0; I < Library.ImageCount(); ++I) {
    std::string Record;
    try {
      Record = ReadStoredRecord(Library, I);
    } catch (const EOrvoError&) {
      continue;
    }
    std::string Again;
    try {
      Again = ReadStoredRecord(*Merged, I);
    } catch (const EOrvoError& E) {
      Fail("image " + std::to_string(I) + " of the merged library cannot be read: " + E.what());
    }
    if (Again != Record) Fail("image " + std::to_string(I) + " of the merged library differs");
  }
}

// The client's texture cache: a decoded image is handed out again without
// decoding, and a small one is decoded again to the same sizes once the cache
// is cleared (a large one costs much and reaches no other code).
void CheckCache(TWMImages& Library, int32_t Last) {
  int32_t First = -1, Width = 0, Height = 0;
  for (int32_t I = 0; I < Last; ++I) {
    int32_t Px = 0, Py = 0;
    const TTexture* Texture = Library.GetCachedImage(I, Px, Py);
    if (Texture == nullptr) continue;
    if (Library.GetImageSurface(I) != Texture) Fail("a cached image is decoded again");
    if (First < 0 && int64_t{Texture->Width()} * Texture->Height() <= SmallTexture) {
      First = I;
      Width = Texture->Width();
      Height = Texture->Height();
    }
  }
  Library.FreeOldTextures();
  Library.ClearCache();
  if (First < 0) return;
  const TTexture* Again = Library.GetImageSurface(First);
  if (Again == nullptr || Again->Width() != Width || Again->Height() != Height)
    Fail("an image decodes otherwise once the cache is cleared");
}

}  // namespace

void LimitTextures() {
  static const bool Limited = [] {
    SetTextureMemoryLimit(int64_t{64} << 20);
    return true;
  }();
  (void)Limited;
}

void Fail(const std::string& Why) {
  std::fprintf(stderr, "Oracle: %s\n", Why.c_str());
  std::abort();
}

std::vector<std::string_view> SplitSections(const uint8_t* Data, std::size_t Size, std::size_t Count) {
  std::string_view Rest(reinterpret_cast<const char*>(Data), Size);
  std::vector<std::string_view> Sections;
  while (Sections.size() + 1 < Count) {
    uint32_t Length = 0;
    std::memcpy(&Length, Rest.data(), std::min<std::size_t>(Rest.size(), 4));
    Rest.remove_prefix(std::min<std::size_t>(Rest.size(), 4));
    const std::size_t Taken = std::min<std::size_t>(Rest.size(), Length);
    Sections.push_back(Rest.substr(0, Taken));
    Rest.remove_prefix(Taken);
  }
  Sections.push_back(Rest);
  return Sections;
}

std::string JoinSections(const std::vector<std::string>& Sections) {
  std::string Out;
  for (std::size_t I = 0; I < Sections.size(); ++I) {
    if (I + 1 < Sections.size()) {
      const auto Length = static_cast<uint32_t>(Sections[I].size());
      Out.append(reinterpret_cast<const char*>(&Length), 4);
    }
    Out += Sections[I];
  }
  return Out;
}

const std::string& ScratchDir() {
  static const TScratch Scratch;
  return Scratch.Dir;
}

std::string PutScratchFile(const std::string& Name, std::string_view Bytes) {
  const std::string Path = ScratchDir() + Name;
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!Out.flush()) std::abort();
  return Path;
}

void RemoveScratchFile(const std::string& Name) {
  std::error_code Ec;
  std::filesystem::remove(ScratchDir() + Name, Ec);
}

void TourLibrary(const std::string& FileName) {
  LimitTextures();
  std::unique_ptr<TWMImages> Library;
  try {
    Library = OpenImageLibrary(FileName);
  } catch (const EOrvoError&) {
    return;
  }
  const int32_t Last = std::min(Library->ImageCount(), TourImages);
  for (int32_t I = -1; I <= Last; ++I) {
    // Without an index every image within the count is refused the same way:
    // the first and last ones stand for the others.
    if (!Library->IndexLoaded() && I > 0 && I < Last - 1) continue;
    int32_t Width = 0, Height = 0, Px = 0, Py = 0;
    Ask([&] { Library->GetImgSize(I, Width, Height); });
    Ask([&] { Library->GetImgSize(I, Width, Height, Px, Py); });
    Ask([&] { Library->GetImgDataSize(I); });
    Ask([&] { ReadStoredRecord(*Library, I); });
    Ask([&] {
      const std::string Payload = Library->Extract(I, Width, Height);
      if (!Payload.empty()) (void)Payload[Payload.size() - 1];
    });
    Ask([&] {
      const TTexture* Texture = Library->GetCachedImage(I, Px, Py);
      if (Texture == nullptr) return;
      // Both corners: a texture smaller than it says shows up here.
      (void)Texture->Texel(0, 0);
      (void)Texture->Texel(Texture->Width() - 1, Texture->Height() - 1);
    });
  }
  CheckCache(*Library, Last);
  if (Library->FileStream() != nullptr) (void)ReadPlainTitle(*Library->FileStream());
  // The build's reading: the library cut into parts, which merge back into
  // a library of the same records.
  if (LibraryFormatName(*Library) != "WIL" && Library->ImageCount() <= TourCutImages) CutAndMerge(*Library);
  Ask([&] { Library->ReLoad(); });
  Ask([&] { Library->GetImgDataSize(0); });
}
