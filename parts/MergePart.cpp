#include "parts/MergePart.h"

#include "imagelib/ImageRecords.h"
#include "imagelib/PackageImages.h"
#include "parts/PartFile.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The library file and its index table while one part is merged.
struct TOpenLibrary {
  std::unique_ptr<TFileStream> File;
  std::unique_ptr<TFileStream> IndexFile;  // the .wzx of a WZL library
  std::vector<int32_t> Entries;
  bool IsNew = false;           // a .data library whose index is appended after the first part
  bool Created = false;         // the library or its index got a new name in the folder
  TPackDataHeader DataHeader{};  // the .data library's header
};

// Count entries from Start on; entries the stream does not hold are 0.
std::vector<int32_t> ReadEntries(TStream& Stream, int64_t Start, int32_t Count) {
  std::vector<int32_t> Entries(static_cast<std::size_t>(Count), 0);
  const int64_t Held = std::clamp<int64_t>((Stream.Size() - Start) / 4, 0, Count);
  Stream.SetPosition(Start);
  Stream.ReadBuffer(Entries.data(), Held * 4);
  return Entries;
}

void WriteEntries(TStream& Stream, int64_t Start, const std::vector<int32_t>& Entries) {
  Stream.SetPosition(Start);
  Stream.WriteBuffer(Entries.data(), static_cast<int64_t>(Entries.size()) * 4);
}

std::unique_ptr<TFileStream> OpenOrCreate(const std::string& FileName, bool& Existed) {
  Existed = FileExists(FileName);
  return std::make_unique<TFileStream>(FileName, Existed ? TFileMode::fmOpenReadWrite : TFileMode::fmCreate);
}

// A .wzl shorter than its header (or new) gets the title header; a missing
// .wzx makes the library new: its index is created with every entry -1.
TOpenLibrary OpenWzl(const std::string& FileName, int32_t ImageCount) {
  TOpenLibrary L;
  bool Existed = false;
  L.File = OpenOrCreate(FileName, Existed);
  L.Created = !Existed;
  if (L.File->Size() < WzlHeaderSize) {
    std::string Header(WzlHeaderSize, '\0');
    Header[0] = static_cast<char>(MiniResourceTitle.size());
    std::memcpy(Header.data() + 1, MiniResourceTitle.data(), MiniResourceTitle.size());
    std::memcpy(Header.data() + 44, &ImageCount, 4);
    L.File->SetSize(0);
    L.File->WriteBuffer(Header);
    Existed = false;
  }
  const std::string IndexName = ChangeFileExt(FileName, ".wzx");
  if (Existed && FileExists(IndexName)) {
    L.IndexFile = std::make_unique<TFileStream>(IndexName, TFileMode::fmOpenReadWrite);
    L.Entries = ReadEntries(*L.IndexFile, WzxHeaderSize, ImageCount);
    return L;
  }
  L.Entries.assign(static_cast<std::size_t>(ImageCount), -1);
  std::string Header(WzxHeaderSize, '\0');
  std::memcpy(Header.data() + 44, &ImageCount, 4);
  L.Created = L.Created || !FileExists(IndexName);
  L.IndexFile = std::make_unique<TFileStream>(IndexName, TFileMode::fmCreate);
  L.IndexFile->WriteBuffer(Header);
  WriteEntries(*L.IndexFile, WzxHeaderSize, L.Entries);
  return L;
}

// An existing .data library keeps its index when the file holds all of it
// behind the header block; otherwise it starts again from its header block
// (or, when it has none, from the one handed in).
TOpenLibrary OpenData(const std::string& FileName, int32_t ImageCount, TStream& Header) {
  TOpenLibrary L;
  bool Existed = false;
  L.File = OpenOrCreate(FileName, Existed);
  L.Created = !Existed;
  if (Existed && L.File->Size() >= DataHeaderBlockSize) {
    L.DataHeader = TWMPackageImages::ReadFileHeader(*L.File);
    const int64_t IndexOffSet = L.DataHeader.IndexOffSet;
    if (IndexOffSet >= DataHeaderBlockSize && IndexOffSet + int64_t{ImageCount} * 4 <= L.File->Size()) {
      L.Entries = ReadEntries(*L.File, IndexOffSet, ImageCount);
      return L;
    }
  } else {
    L.DataHeader = TWMPackageImages::ReadFileHeader(Header);
  }
  // Until the first part is in, the header names no index: a merge that
  // never finished is started again instead of reading entries from images.
  L.DataHeader.IndexOffSet = 0;
  L.File->SetSize(0);
  TWMPackageImages::WriteHeader(*L.File, L.DataHeader);
  L.Entries.assign(static_cast<std::size_t>(ImageCount), -1);
  L.IsNew = true;
  return L;
}

// The merge journal beside a library: the library's size before the part now
// being merged. It is on the disk, name and all, before the library or its
// index change, and removed once the part is on the disk too; finding one
// means a merge was killed part-way or cut off by a power cut.
std::string JournalPath(const std::string& FileName) { return NativePath(FileName) + ".~orvo-merge"; }

void WriteJournal(const std::string& FileName, int64_t SizeBefore) {
  TFileStream Journal(JournalPath(FileName), TFileMode::fmCreate);
  Journal.WriteValue(SizeBefore);
  Journal.Flush();
  FlushFolder(ExtractFilePath(JournalPath(FileName)));
}

void RemoveJournal(const std::string& FileName) { DeleteFileAt(JournalPath(FileName)); }

// The size a killed merge recorded, or -1 without a (complete) journal. The
// library is cut back to that size, so the bytes of the unfinished part go.
int64_t UndoKilledMerge(const std::string& FileName) {
  const std::string Path = JournalPath(FileName);
  if (!FileExists(Path)) return -1;
  int64_t SizeBefore = -1;
  {
    TFileStream Journal(Path, TFileMode::fmOpenRead);
    if (Journal.Read(&SizeBefore, 8) != 8 || SizeBefore < 0) SizeBefore = -1;
  }
  if (SizeBefore >= 0 && FileSizeOf(FileName) > SizeBefore) {
    TFileStream Library(FileName, TFileMode::fmOpenReadWrite);
    Library.SetSize(SizeBefore);
  }
  return SizeBefore;
}

// After a killed merge: entries that point at bytes that were cut away name
// images that are not there (-1), and the index says so at once.
void ForgetCutImages(TOpenLibrary& L, TWZLDATAFormat Format, int64_t SizeBefore) {
  bool Changed = false;
  for (int32_t& Entry : L.Entries)
    if (Entry > 0 && Entry >= SizeBefore) {
      Entry = -1;
      Changed = true;
    }
  if (!Changed) return;
  if (Format == wWZL)
    WriteEntries(*L.IndexFile, WzxHeaderSize, L.Entries);
  else if (!L.IsNew)
    WriteEntries(*L.File, L.DataHeader.IndexOffSet, L.Entries);
}

}  // namespace

// ---- TMergeRun ----

TMergeRun::TMergeRun(std::string FileName) : FFileName(std::move(FileName)) {}

TMergeRun::~TMergeRun() {
  if (FFinished || !FWhole) return;
  try {
    Finish();
  } catch (const EOrvoError&) {
    // The journal stays: the next merge undoes this run.
  }
}

bool TMergeRun::Merge(int32_t StartIndex, int32_t EndIndex, int32_t ImageCount, TWZLDATAFormat Format,
                      std::string_view Part, TStream& Header) {
  const std::string& FileName = FFileName;
  if (Format != wWZL && Format != wDATA) throw EOrvoError("合并失败 : 未知的图片库格式 " + FileName);
  if (ImageCount < 1 || ImageCount > MaxMiniDataImageCount || StartIndex < 0 || StartIndex > EndIndex ||
      EndIndex >= ImageCount)
    throw EOrvoError("合并失败 : 部件范围 " + std::to_string(StartIndex) + " - " + std::to_string(EndIndex) +
                     " 不在图片数量 " + std::to_string(ImageCount) + " 之内");
  const std::vector<TPartImage> Images = ReadPartFile(Part, StartIndex, EndIndex);

  if (!FJournaled) {
    const std::string Folder = ExtractFilePath(FileName);
    if (!Folder.empty() && !DirectoryExists(Folder)) ForceDirectories(Folder);
    FKilled = UndoKilledMerge(FileName);
    WriteJournal(FileName, std::max<int64_t>(FileSizeOf(FileName), 0));
    FJournaled = true;
  }
  FFormat = Format;
  TOpenLibrary L = Format == wWZL ? OpenWzl(FileName, ImageCount) : OpenData(FileName, ImageCount, Header);
  FCreated = FCreated || L.Created;
  if (FKilled >= 0) {
    ForgetCutImages(L, Format, FKilled);
    FKilled = -1;
  }
  for (int32_t I = StartIndex; I <= EndIndex; ++I)
    if (L.Entries[I] > 0) return true;

  const int64_t OldSize = L.File->Size();
  int64_t Appended = 0;
  for (const TPartImage& Image : Images) Appended += Image.Length;
  const int64_t IndexBytes = L.IsNew ? int64_t{ImageCount} * 4 : 0;
  if (OldSize + Appended + IndexBytes > INT32_MAX) throw EOrvoError("合并失败 : 图片库超过 2GB : " + FileName);

  try {
    std::string Bytes;
    Bytes.reserve(static_cast<std::size_t>(Appended));
    for (int32_t I = StartIndex; I <= EndIndex; ++I) {
      const TPartImage& Image = Images[I - StartIndex];
      L.Entries[I] = Image.Length == 0 ? 0 : static_cast<int32_t>(OldSize + static_cast<int64_t>(Bytes.size()));
      Bytes.append(Part.substr(static_cast<std::size_t>(Image.Offset), static_cast<std::size_t>(Image.Length)));
    }
    L.File->SetPosition(OldSize);
    L.File->WriteBuffer(Bytes);
    if (Format == wWZL) {
      WriteEntries(*L.IndexFile, WzxHeaderSize, L.Entries);
    } else if (L.IsNew) {
      L.DataHeader.IndexOffSet = static_cast<int32_t>(OldSize + Appended);
      WriteEntries(*L.File, L.DataHeader.IndexOffSet, L.Entries);
      TWMPackageImages::WriteHeader(*L.File, L.DataHeader);
    } else {
      WriteEntries(*L.File, L.DataHeader.IndexOffSet, L.Entries);
    }
  } catch (...) {
    // Cut back to the length before the part. The index may hold entries of
    // the part: the journal stays, and the next merge undoes the whole run.
    FWhole = false;
    try {
      L.File->SetSize(OldSize);
    } catch (const EOrvoError&) {
    }
    throw;
  }
  return true;
}

void TMergeRun::Finish() {
  if (FFinished) return;
  if (FJournaled) {
    // The run is on the disk before the journal that would undo it goes.
    TFileStream(FFileName, TFileMode::fmOpenReadWrite).Flush();
    if (FFormat == wWZL) TFileStream(ChangeFileExt(FFileName, ".wzx"), TFileMode::fmOpenReadWrite).Flush();
    if (FCreated) FlushFolder(ExtractFilePath(FFileName));
    RemoveJournal(FFileName);
  }
  FFinished = true;
}

bool MergePart(const std::string& FileName, int32_t StartIndex, int32_t EndIndex, int32_t ImageCount,
               TWZLDATAFormat Format, std::string_view Part, TStream& Header) {
  TMergeRun Run(FileName);
  const bool Merged = Run.Merge(StartIndex, EndIndex, ImageCount, Format, Part, Header);
  Run.Finish();
  return Merged;
}
