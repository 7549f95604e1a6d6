// Part files merged into a library, which is then read. Input: the .MiniData
// as a section, then up to MergeParts part files (parts 0, 1, ...) as
// sections. The merged library is made afresh for every input.
//
// The library is read as the micro-client reads it, with the description's
// part table: an image not merged yet asks for its part once. A merge that
// took every part is then undone to a run killed part-way (its journal left
// behind the library's new bytes); the next merge must give the same bytes
// (but for the nonce of a .data header block).
#include "imagelib/ImageLibManager.h"
#include "imagelib/PackageImages.h"
#include "parts/WzlMerge.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/TextUtil.h"
#include "tests/fuzz/FuzzCommon.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <numeric>
#include <optional>

namespace {
constexpr std::size_t MergeParts = MergeFuzzParts;
// Part tables are given to the reading only for descriptions of at most this
// many images: the table has an entry per image.
constexpr int32_t TableImages = 65536;

const std::string& Folder() {
  static const std::string Path = ScratchDir() + "Lib\\";
  return Path;
}

// The library file and, for a .wzl, its index.
std::vector<std::string> LibraryFiles(TWZLDATAFormat Format) {
  if (Format == wDATA) return {ScratchDir() + "Lib/Lib.Data"};
  return {ScratchDir() + "Lib/Lib.wzl", ScratchDir() + "Lib/Lib.wzx"};
}

// The bytes of a library file as they compare: the header block of a .data
// library is encrypted with a nonce of its own each time it is written, so
// its plain header stands for it.
std::string FileBytes(const std::string& Path, TWZLDATAFormat Format) {
  std::string Bytes;
  try {
    Bytes = ReadWholeFile(Path);
  } catch (const EOrvoError&) {
    return "(none)";
  }
  if (Format != wDATA || Bytes.size() < DataHeaderBlockSize) return Bytes;
  TMemoryStream Stream(Bytes);
  const TPackDataHeader Header = TWMPackageImages::ReadFileHeader(Stream);
  return Bytes.replace(0, DataHeaderBlockSize, reinterpret_cast<const char*>(&Header), sizeof Header);
}

// Merges the parts 0..Last in one run; false when the merge fails.
bool MergeUpTo(int Last) {
  std::vector<int> Parts(static_cast<std::size_t>(Last + 1));
  std::iota(Parts.begin(), Parts.end(), 0);
  try {
    return TWzlMerge(Folder()).SaveToDir(Folder(), &Parts);
  } catch (const EOrvoError&) {
    return false;
  }
}

// Leaves the state of a run killed after its first part: the parts before
// it merged by a finished run, the run's part written, and the journal with
// the library's size before the run still there. The next merge of every
// part must give Merged again.
void CheckKilledRun(TWZLDATAFormat Format, std::size_t PartCount, const std::vector<std::string>& Merged) {
  const int Before = static_cast<int>(PartCount) / 2 - 1;
  const std::vector<std::string> Files = LibraryFiles(Format);
  for (const std::string& File : Files) DeleteFileAt(File);
  if (Before >= 0 && !MergeUpTo(Before)) Fail("parts that merged together do not merge alone");
  const int64_t SizeBefore = std::max<int64_t>(FileSizeOf(Files[0]), 0);
  if (!MergeUpTo(Before + 1)) Fail("parts that merged together do not merge alone");
  PutScratchFile("Lib/Lib" + std::string(Format == wDATA ? ".Data" : ".wzl") + ".~orvo-merge",
                 std::string_view(reinterpret_cast<const char*>(&SizeBefore), sizeof SizeBefore));
  try {
    TWzlMerge(Folder()).SaveToDir(Folder(), nullptr);
  } catch (const EOrvoError& E) {
    Fail(std::string("a killed merge is not completed: ") + E.what());
  }
  for (std::size_t I = 0; I < Files.size(); ++I)
    if (FileBytes(Files[I], Format) != Merged[I]) Fail("a killed merge completes to other bytes: " + Files[I]);
}

// Gives the library's part table to the registry, which then hears the
// requests for images not merged yet; answers the requested images.
std::map<int32_t, int>& ListenForRequests(const std::string& Library, const TMiniDataDescription& D) {
  static std::map<int32_t, int> Requests;
  Requests.clear();
  std::vector<uint16_t> PartOfImage(static_cast<std::size_t>(D.ImageCount));
  for (std::size_t Part = 0, Image = 0; Part < D.PartEnds.size(); ++Part)
    for (; Image <= static_cast<std::size_t>(D.PartEnds[Part]) && Image < PartOfImage.size(); ++Image)
      PartOfImage[Image] = static_cast<uint16_t>(Part);
  ImageLibManager->SetPartTable(Library, PartOfImage, static_cast<int32_t>(D.PartEnds.size()));
  ImageLibManager->SetMiniOpend(true);
  ImageLibManager->SetOnAddDownloadImage([Library, D](const std::string& FileName, int32_t Index, bool) {
    if (UpperCase(FileName) != UpperCase(Library) || Index < 0 || Index >= D.ImageCount)
      Fail("a request names another library or image");
    const auto Part = std::lower_bound(D.PartEnds.begin(), D.PartEnds.end(), Index) - D.PartEnds.begin();
    if (Requests[static_cast<int32_t>(Part)]++ > 0) Fail("a part is requested twice at once");
  });
  return Requests;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const auto Files = SplitSections(Data, Size, 1 + MergeParts);
  RecreateImageLibManager();
  std::error_code Ec;
  std::filesystem::remove_all(ScratchDir() + "Lib", Ec);
  PutScratchFile("Lib/Lib.MiniData", Files[0]);
  TMemoryStream Description{std::string(Files[0])};
  const TWZLDATAFormat Format = PeekMiniDataFormat(Description);
  const std::string Extension = Format == wDATA ? ".data" : ".wzl";
  std::size_t Given = 0;
  for (std::size_t Part = 0; Part < MergeParts; ++Part)
    if (!Files[1 + Part].empty()) {
      PutScratchFile("Lib/Lib" + Extension + std::to_string(Part), Files[1 + Part]);
      ++Given;
    }
  bool Whole = false;
  try {
    TWzlMerge Merge(Folder());
    Whole = Merge.SaveToDir(Folder(), nullptr);
  } catch (const EOrvoError&) {
  }
  const std::string Library = ScratchDir() + "Lib/Lib" + (Format == wDATA ? ".Data" : ".wzl");
  if (!std::filesystem::exists(Library)) return 0;
  std::vector<std::string> Merged;
  for (const std::string& File : LibraryFiles(Format)) Merged.push_back(FileBytes(File, Format));
  std::optional<TMiniDataDescription> D;
  try {
    Description.SetPosition(0);
    D = ReadMiniData(Description);
  } catch (const EOrvoError&) {
  }
  if (D && D->ImageCount <= TableImages) ListenForRequests(Library, *D);
  TourLibrary(Library);
  ImageLibManager->SetMiniOpend(false);
  ImageLibManager->SetOnAddDownloadImage(nullptr);
  // Every part of the description was given and merged.
  if (Whole && D && Given == D->PartEnds.size() && Given <= MergeParts) CheckKilledRun(Format, Given, Merged);
  return 0;
}
