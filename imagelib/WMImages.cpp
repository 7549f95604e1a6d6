/*
 * Implements the shared library machinery. SetFileName registers the library, Initialize runs the
 * format's header and index reading, and SetIndexList sizes the cache slots to the index.
 * GetCachedImage then fills a slot on first use through the format's LoadImageTexture, or asks the
 * registry to download a missing part. ClearCache, FreeOldTextures and Finalize free slots with
 * matching memory accounting.
 */
#include "imagelib/WMImages.h"

#include "imagelib/ImageLibState.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <algorithm>
#include <cstdio>

namespace {

// The tick differences below are unsigned, so elapsed times stay right across a 32-bit tick wrap.
constexpr uint32_t RequestInterval = 10000;
constexpr uint32_t IdleTextureAge = 16000;

}  // namespace

TWMImages::TWMImages() : FLastCheckFreeTick(GetTickCount32()) {}

TWMImages::~TWMImages() {
  Finalize();
  if (ImageLibManager != nullptr) ImageLibManager->UnregisterLib(this);
}

void TWMImages::SetFileName(const std::string& Value) {
  FFileName = StringReplaceAll(Value, "\\\\", "\\");
  const std::string Upper = UpperCase(FFileName);
  // For example, "DATA\HUM.DATA" registers as "DATA\HUM", while "DATA\HUM.WIL" is kept whole.
  const std::string Key = ExtractFileExt(Upper) == ".DATA" ? ChangeFileExt(Upper, "") : Upper;
  ImageLibManager->RegisterLib(Key, this);
}

void TWMImages::Initialize() { InitializeBase(false); }

void TWMImages::InitializeBase(bool MissingFileAllowed) {
  if (FFileName.empty()) throw EOrvoError("FileName not assigned..");
  if (!MissingFileAllowed && !FileExists(FFileName)) throw EOrvoError("File not found:" + FFileName);
  // Part info is looked up by the upper-case name; a library made from a micro-client description
  // cannot go on without it.
  m_PartInfo = ImageLibManager->PartInfoOf(UpperCase(FFileName));
  if (!m_PartInfo && m_boMiniCreate) throw EOrvoError("通过微端建立还没有找到微端信息描述 :" + FFileName);
}

bool TWMImages::OpenDownloadableFile() {
  if (!m_FileStream) m_FileStream = OpenLibraryFile(FFileName);
  // The request names image 0 of the library.
  if (!m_FileStream && m_boMiniCreate) ImageLibManager->AddDownloadImage(FFileName, 0, m_boImportantDown);
  return m_FileStream != nullptr;
}

std::unique_ptr<TStream> TWMImages::OpenLibraryFile(const std::string& FileName) {
  // The name is matched on the disk once (an index is asked for as ".WZX"):
  // the check and the open then take the name found.
  const std::string Native = NativePath(FileName);
  if (!FileExists(Native)) return nullptr;
  try {
    return std::make_unique<TFileStream>(Native, TFileMode::fmOpenRead);
  } catch (const EOrvoError&) {
    ReportFileAccessError(FileName);
    return nullptr;
  }
}

void TWMImages::FreeEntry(std::unique_ptr<TDXImage>& Slot) {
  Slot.reset();
  // Balances the AddMemSize in GetCachedImage that counted this entry.
  DecMemSize(sizeof(TDXImage));
}

void TWMImages::ResizeCacheSlots(std::size_t Count) {
  // Entries past the new size are freed before the vector shrinks. The slot array's own bytes are
  // subtracted and then re-added at the new size.
  for (std::size_t I = Count; I < m_ImgArr.size(); ++I)
    if (m_ImgArr[I]) FreeEntry(m_ImgArr[I]);
  DecMemSize(m_ImgArr.size() * sizeof(m_ImgArr[0]));
  m_ImgArr.resize(Count);
  AddMemSize(m_ImgArr.size() * sizeof(m_ImgArr[0]));
}

std::optional<std::vector<int32_t>> TWMImages::LoadIndexFile(const std::string& IndexFileName, int64_t HeaderSize,
                                                            int32_t Count) {
  std::unique_ptr<TStream> Stream = OpenLibraryFile(IndexFileName);
  if (!Stream) return std::nullopt;
  if (Stream->Size() < HeaderSize) throw EOrvoError("Index file is shorter than its header: " + IndexFileName);
  return ReadIndexEntries(*Stream, HeaderSize, Count);
}

std::vector<int32_t> TWMImages::ReadIndexEntries(TStream& Stream, int64_t Start, int32_t Count) {
  // Counts whole 4-byte entries after Start: a 62-byte file with Start 52 holds 2. The result is
  // capped at Count, and a negative Count reads none.
  const int64_t Available = std::max<int64_t>(0, (Stream.Size() - Start) / 4);
  std::vector<int32_t> Entries(static_cast<std::size_t>(std::clamp<int64_t>(Available, 0, std::max(Count, 0))));
  if (Entries.empty()) return Entries;
  Stream.SetPosition(Start);
  Stream.ReadBuffer(Entries.data(), static_cast<int64_t>(Entries.size() * sizeof(int32_t)));
  return Entries;
}

void TWMImages::SetIndexList(std::vector<int32_t> Entries, bool Loaded) {
  m_IndexList = std::move(Entries);
  FIndexLoaded = Loaded;
  ResizeCacheSlots(m_IndexList.size());
}

void TWMImages::Finalize() {
  m_IndexList.clear();
  FIndexLoaded = false;
  ResizeCacheSlots(0);
  // shrink_to_fit returns the slot array's memory, and FImageCount is left as it is.
  m_ImgArr.shrink_to_fit();
  m_FileStream.reset();
}

void TWMImages::RaiseArgumentOutOfRange() { throw EOrvoError("Argument out of range"); }

int32_t TWMImages::StoredEntry(int32_t Index) const {
  return Index >= 0 && static_cast<std::size_t>(Index) < m_IndexList.size() ? m_IndexList[Index] : 0;
}

int32_t TWMImages::GetIndex(int32_t Index) const {
  // The range check comes first, so an out-of-range index returns 0 even when no index data was
  // read.
  if (Index < 0 || Index >= FImageCount) return 0;
  if (!FIndexLoaded) RaiseArgumentOutOfRange();
  return StoredEntry(Index);
}

void TWMImages::ReadImageSize(int32_t Position, int32_t& Width, int32_t& Height) {
  int32_t Px, Py;
  ReadImageSizeAndOffset(Position, Width, Height, Px, Py);
}

void TWMImages::ReadImageSizeAndOffset(int32_t Position, int32_t& Width, int32_t& Height, int32_t& Px,
                                       int32_t& Py) {}

bool TWMImages::GetImgSize(int32_t Index, int32_t& AWidth, int32_t& AHeight) {
  const int32_t Length = FIndexLoaded ? std::max(FImageCount, 0) : 0;
  if (Index < 0 || Index >= Length) return false;
  const int32_t Entry = StoredEntry(Index);
  // Between the stored entries and ImageCount, StoredEntry gives 0, so the outputs are zeroed.
  if (Entry > 0) {
    ReadImageSize(Entry, AWidth, AHeight);
    return true;
  }
  AWidth = AHeight = 0;
  return false;
}

bool TWMImages::GetImgSize(int32_t Index, int32_t& AWidth, int32_t& AHeight, int32_t& m_wPx, int32_t& m_wPy) {
  if (Index < 0 || Index >= FImageCount) return false;
  const int32_t Entry = StoredEntry(Index);
  if (Entry > 0) {
    ReadImageSizeAndOffset(Entry, AWidth, AHeight, m_wPx, m_wPy);
    return true;
  }
  AWidth = AHeight = m_wPx = m_wPy = 0;
  return false;
}

TTexture* TWMImages::GetCachedImage(int32_t Index, int32_t& m_wPx, int32_t& m_wPy) {
  // Images past the stored index have entry 0 and no slot.
  if (Index < 0 || Index >= FImageCount || static_cast<std::size_t>(Index) >= m_ImgArr.size()) return nullptr;
  const uint32_t Now = GetTickCount32();
  try {
    std::unique_ptr<TDXImage>& Slot = m_ImgArr[Index];
    if (!Slot) {
      // Slots are made lazily and counted. A slot whose decoding failed stays without a texture,
      // and the next call tries again.
      Slot = std::make_unique<TDXImage>();
      AddMemSize(sizeof(TDXImage));
    }
    if (Slot->Surface) {
      Slot->dwLatestTime = GetTickCount32();
      m_wPx = Slot->nPx;
      m_wPy = Slot->nPy;
      return Slot->Surface.get();
    }
    // Index is below m_ImgArr.size(), which equals the index size, so this subscript stays inside.
    const int32_t Entry = m_IndexList[Index];
    if (Entry > 0) {
      LoadImageTexture(Index, Entry, *Slot);
      // Set even when decoding fails, so that ClearCache does not skip this library.
      FHasData = true;
      Slot->dwLatestTime = Now;
      if (!Slot->Surface) return nullptr;
      m_wPx = Slot->nPx;
      m_wPy = Slot->nPy;
      return Slot->Surface.get();
    }
    // MiniOpend is tested first, so the part lookup, which raises for an image without a part,
    // runs only when downloads are possible. The tick is stored before the request is added.
    if (Entry == -1 && ImageLibManager->MiniOpend() && Now - GetLastRequestTime(Index) > RequestInterval) {
      SetLastRequestTime(Index, Now);
      ImageLibManager->AddDownloadImage(FFileName, Index, m_boImportantDown);
    }
    return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

TTexture* TWMImages::GetImageSurface(int32_t Index) {
  int32_t Px, Py;
  return GetCachedImage(Index, Px, Py);
}

void TWMImages::ClearCache() {
  if (!FHasData) return;
  for (std::unique_ptr<TDXImage>& Slot : m_ImgArr)
    if (Slot && Slot->Surface) FreeEntry(Slot);
  FHasData = false;
}

void TWMImages::FreeOldTextures() {
  const uint32_t Now = GetTickCount32();
  for (std::unique_ptr<TDXImage>& Slot : m_ImgArr)
    if (Slot && Slot->Surface && Now - Slot->dwLatestTime > IdleTextureAge) FreeEntry(Slot);
}

int32_t TWMImages::PartOf(int32_t Index) const {
  if (Index < 0 || !m_PartInfo || static_cast<std::size_t>(Index) >= m_PartInfo->FPartIndex.size()) return -1;
  return m_PartInfo->FPartIndex[Index];
}

uint32_t TWMImages::GetLastRequestTime(int32_t Index) const {
  const int32_t Part = PartOf(Index);
  char Text[96];
  if (Part == -1) {
    std::snprintf(Text, sizeof Text, "TWMImages.GetLastRequestTime Part Less Then Zero , ImageIndex : %d", Index);
    throw EOrvoError(Text);
  }
  if (static_cast<std::size_t>(Part) >= m_PartInfo->FPartRequestTick.size()) {
    std::snprintf(Text, sizeof Text, "TWMImages.GetLastRequestTime Part Out Of Range , ImageIndex : %d", Index);
    throw EOrvoError(Text);
  }
  return m_PartInfo->FPartRequestTick[Part];
}

void TWMImages::SetLastRequestTime(int32_t Index, uint32_t Tick) {
  const int32_t Part = PartOf(Index);
  // A missing part or tick is ignored here, while the getter raises.
  if (Part != -1 && static_cast<std::size_t>(Part) < m_PartInfo->FPartRequestTick.size())
    m_PartInfo->FPartRequestTick[Part] = Tick;
}

std::string ReadStoredRecord(TWMImages& Library, int32_t Index) {
  // GetIndex raises when the index data was never read.
  const int32_t Offset = Library.GetIndex(Index);
  const int32_t Size = Offset > 0 ? Library.GetImgDataSize(Index) : 0;
  if (Size <= 0) return {};
  TStream& File = *Library.FileStream();
  // A claimed length is checked against the file before anything is set aside for it.
  if (int64_t{Offset} + Size > File.Size())
    throw EOrvoError("The record of image " + std::to_string(Index) + " runs past the end of " + Library.FileName());
  std::string Record(static_cast<std::size_t>(Size), '\0');
  File.SetPosition(Offset);
  File.ReadBuffer(Record.data(), Size);
  return Record;
}
