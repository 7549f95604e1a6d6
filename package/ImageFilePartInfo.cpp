/*
 * Holds the part table of one library and manages its local placeholder files. LoadFromStream
 * fills the per-image and per-part tables from a description, and every getter and setter checks
 * its number against the image or part count. Description rebuilds a description from the tables:
 * BuildEmptyFile keeps a copy beside a new placeholder, and LocalLibraryMatches compares the
 * tables with that kept copy. BuildEmptyFile leaves any existing library alone, so a stale one is
 * replaced only after DropStaleLocalLibrary removes it.
 */
#include "package/ImageFilePartInfo.h"

#include "imagelib/ImageRecords.h"
#include "package/DataPlaceholder.h"
#include "package/PreparationPath.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/Platform.h"

#include <algorithm>
#include <cstring>

namespace {

const char* const PlaceholderTitle = "OrvoGameEngineMiniResource";
const int64_t CountOffset = 44;

// A header of Size zero bytes with the image count at offset 44.
std::string CountedHeader(int64_t Size, int32_t ImageCount) {
  std::string Header(static_cast<std::size_t>(Size), '\0');
  // The image count goes at offset 44; the rest of the header stays zero.
  std::memcpy(Header.data() + CountOffset, &ImageCount, sizeof ImageCount);
  return Header;
}

// Count entries of -1: no image of the library is present yet.
std::string AbsentEntries(int32_t Count) {
  const std::vector<int32_t> Entries(static_cast<std::size_t>(Count), -1);
  return std::string(reinterpret_cast<const char*>(Entries.data()), Entries.size() * sizeof(int32_t));
}

}  // namespace

void TImageFilePartInfo::LoadFromStream(TStream& Stream) {
  // A stream without a description magic leaves every field as it was.
  if (PeekMiniDataFormat(Stream) == wNone) return;
  const TMiniDataDescription D = ReadMiniData(Stream);
  const std::size_t Parts = D.PartEnds.size();
  std::vector<int32_t> ImagePart(static_cast<std::size_t>(D.ImageCount), 0);
  std::vector<TPartStartEnd> StartEnd(Parts);
  int32_t Next = 0;
  for (std::size_t P = 0; P < Parts; ++P) {
    const int32_t End = D.PartEnds[P];
    // Each part covers the run after the previous part's end: ends 2 and 5 give images 0-2 to part
    // 0 and 3-5 to part 1.
    std::fill(ImagePart.begin() + Next, ImagePart.begin() + End + 1, static_cast<int32_t>(P));
    StartEnd[P] = {Next, End};
    Next = End + 1;
  }
  // Fields change only after the whole description has been read, so a raise from ReadMiniData
  // leaves them as they were.
  FImageIndexPart = std::move(ImagePart);
  FPartStartEnd = std::move(StartEnd);
  // Download states and request ticks start fresh on every load.
  FPartDownState.assign(Parts, psEmpty);
  FPartRequestTime.assign(Parts, 0);
  FPartCount = static_cast<int32_t>(Parts);
  FImageCount = D.ImageCount;
  FMD5 = D.MD5;
  FFormat = D.Format;
  FDataHeader = D.DataHeader;
}

int32_t TImageFilePartInfo::GetIndexPart(int32_t Index) const {
  if (Index < 0 || Index >= FImageCount) return 0;
  return FImageIndexPart[static_cast<std::size_t>(Index)];
}

bool TImageFilePartInfo::GetPartIndex(int32_t Part, int32_t& StartIndex, int32_t& EndIndex) const {
  if (Part < 0 || Part >= FPartCount) return false;
  StartIndex = FPartStartEnd[static_cast<std::size_t>(Part)].StartIndex;
  EndIndex = FPartStartEnd[static_cast<std::size_t>(Part)].EndIndex;
  return true;
}

TPartState TImageFilePartInfo::GetPartState(int32_t Index) const {
  if (Index < 0 || Index >= FPartCount) return psError;
  return FPartDownState[static_cast<std::size_t>(Index)];
}

void TImageFilePartInfo::SetPartStat(int32_t Index, TPartState Value) {
  if (Index >= 0 && Index < FPartCount) FPartDownState[static_cast<std::size_t>(Index)] = Value;
}

uint32_t TImageFilePartInfo::GetPartRequestTime(uint16_t PartIndex) const {
  if (PartIndex >= FPartCount) return GetTickCount32();
  return FPartRequestTime[PartIndex];
}

void TImageFilePartInfo::SetPartRequestTime(uint16_t PartIndex, uint32_t Time) {
  if (PartIndex < FPartCount) FPartRequestTime[PartIndex] = Time;
}

void TImageFilePartInfo::SetPartCount(int32_t Value) {
  // Clamped to the tables' length, so the accessors, which test against FPartCount, stay inside
  // the state and tick tables.
  FPartCount = std::clamp<int32_t>(Value, 0, static_cast<int32_t>(FPartStartEnd.size()));
}

void TImageFilePartInfo::writeDataHeader(TStream& Stream) const {
  Stream.SetPosition(0);
  Stream.WriteBuffer(FDataHeader.data(), DataHeaderBlockSize);
}

TMiniDataDescription TImageFilePartInfo::Description() const {
  TMiniDataDescription D;
  D.Format = FFormat;
  D.MD5 = FMD5;
  D.ImageCount = FImageCount;
  // A description keeps only the part ends; each start follows from the previous end.
  for (const TPartStartEnd& Part : FPartStartEnd) D.PartEnds.push_back(Part.EndIndex);
  D.DataHeader = FDataHeader;
  return D;
}

std::string TImageFilePartInfo::KeptDescriptionPath() const { return FFileName + ".MiniData"; }

bool TImageFilePartInfo::LocalLibraryMatches() const {
  if (FFormat == wNone) return false;
  try {
    TMemoryStream Bytes(ReadWholeFile(KeptDescriptionPath()));
    const TMiniDataDescription Kept = ReadMiniData(Bytes);
    const TMiniDataDescription Own = Description();
    // The header block is not compared.
    return Kept.Format == Own.Format && Kept.MD5 == Own.MD5 && Kept.ImageCount == Own.ImageCount &&
           Kept.PartEnds == Own.PartEnds;
  } catch (const EOrvoError&) {
    return false;  // missing or damaged
  }
}

std::string TImageFilePartInfo::DropStaleLocalLibrary() const {
  if (FFormat == wNone) return {};
  CheckPreparationPath(FFileName);
  const std::string Library = FFileName + PartExtension(FFormat);
  const std::string Index = FFileName + ".wzx";
  if (!FileExists(Library)) return {};
  std::string Why;
  // Checked in order: a .wzl needs its .wzx, then a kept description decides by comparison. With
  // no description kept, a library whose MD5 matches gets one written and is kept, and any other
  // library is dropped.
  if (FFormat == wWZL && !FileExists(Index))
    Why = "its index " + Index + " is missing";
  else if (FileExists(KeptDescriptionPath()))
    Why = LocalLibraryMatches() ? "" : "it was made from another description of the library";
  else if (GetFileMD5(Library) == FMD5)
    WriteFileAtomic(KeptDescriptionPath(), MiniDataBytes(Description()));  // the described library itself
  else
    Why = "no description of the library is kept beside it";
  if (Why.empty()) return {};
  // The description goes first: a library without one is never taken for a current one.
  std::vector<std::string> Files = {KeptDescriptionPath(), Library};
  if (FFormat == wWZL) Files.push_back(Index);
  for (const std::string& Path : Files)
    if (FileExists(Path) && !DeleteFileAt(Path)) throw EOrvoError("Cannot remove " + Path);
  return Library + ": " + Why;
}

void TImageFilePartInfo::BuildEmptyFile() const {
  if (FFormat == wNone) return;
  CheckPreparationPath(FFileName);
  const std::string Library = FFileName + PartExtension(FFormat);
  // An existing library is kept whatever its contents.
  if (FileExists(Library)) return;
  if (FFormat == wWZL) {
    // The index first: a library file without its index is never left behind.
    // It is named after the whole library name (Items.old.wzx beside Items.old.wzl),
    // where the library looks for it.
    WriteFileAtomic(FFileName + ".wzx", CountedHeader(WzxHeaderSize, FImageCount) + AbsentEntries(FImageCount));
    std::string Header = CountedHeader(WzlHeaderSize, FImageCount);
    // The .wzl header gets the title as well as the count; the .wzx header carries only the count.
    PutShortString(reinterpret_cast<uint8_t*>(Header.data()), CountOffset, PlaceholderTitle);
    WriteFileAtomic(Library, Header);
  } else {
    WriteFileAtomic(Library, DataPlaceholderBytes(FDataHeader.data(), FImageCount));
  }
  // Written last. If this step does not happen, the next DropStaleLocalLibrary finds no
  // description and removes the placeholder unless its MD5 matches.
  WriteFileAtomic(KeptDescriptionPath(), MiniDataBytes(Description()));
}
