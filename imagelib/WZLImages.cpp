/*
 * Reads WZL image libraries. Initialize takes the image count from the .wzl header and loads the
 * entry table from the .wzx beside it. Every per-image method maps an image number to a file
 * position through EntryForRecord and then reads the record header there. GetImgDataSize and
 * RecordSizer work out record sizes without inflating anything, Extract returns the inflated
 * payload, and LoadImageTexture decodes a compressed or raw record into a texture. All reads go
 * through m_FileStream, which ReLoad replaces; ReadRecord moves its position, while GetImgDataSize
 * reads at a fixed offset.
 */
#include "imagelib/WZLImages.h"

#include "imagelib/InflateBuffer.h"
#include "imagelib/PixelFill.h"
#include "imagelib/StreamHelpers.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"

#include <algorithm>
#include <memory>

namespace {

// Bytes the rows of a compressed record need at least, and the size they
// usually take (rows padded to 4 bytes). The alpha variant holds 16-bit colours
// whatever the record's format code says.
int64_t NeededPayloadBytes(const TWZLImageInfo& Info) {
  // For the alpha variant the format code is not consulted: Alpha16Bytes sizes the record from
  // Width and Height alone.
  if (Info.ColorVariant == WzlAlphaVariant) return Alpha16Bytes(Info.Width, Info.Height);
  if (Info.Width <= 0 || Info.Height <= 0) return 0;
  // Unpadded rows: 10 x 3 pixels at 16 bits need 10 * 2 * 3 = 60 bytes. UsualPayloadBytes adds row
  // padding to this, so this value is the minimum that LoadImageTexture accepts.
  return int64_t{Info.Width} * (WzlBitsOfFormat(Info.Format) / 8) * Info.Height;
}

int64_t UsualPayloadBytes(const TWZLImageInfo& Info) {
  if (Info.ColorVariant == WzlAlphaVariant) return Alpha16Bytes(Info.Width, Info.Height);
  // Handed to InflatePixels as the expected inflated size of the payload.
  return MaxPixelBytes(Info.Width, Info.Height, WzlBitsOfFormat(Info.Format), false);
}

// What GetImgDataSize answers for the record at Entry with header Info in a
// file of FileSize bytes.
int32_t StoredRecordSize(int64_t Entry, const TWZLImageInfo& Info, int64_t FileSize) {
  // A compressed record counts its header plus Length, with no check that those bytes lie inside
  // the file; ToSize narrows the 64-bit sum.
  if (Info.Length > 0) return ToSize(int64_t{Info.Length} + sizeof Info);
  const int32_t Bits = WzlBitsOfFormat(Info.Format);
  // Unknown formats (Bits 0) and negative dimensions give 0. Zero dimensions pass and yield the
  // bare header size.
  if (Bits == 0 || Info.Width < 0 || Info.Height < 0) return 0;
  const int64_t Size = int64_t{Info.Width} * Info.Height * (Bits / 8);
  // Raw pixels must end inside the file. Entry 100, a 16-byte header and 4 x 4 pixels at 8 bits
  // reach byte 132, so a 131-byte file gives 0.
  if (Entry + int64_t{sizeof Info} + Size > FileSize) return 0;
  return ToSize(Size + sizeof Info);
}

}  // namespace

std::string TWZLImages::IndexFileName() const {
  // The index sits in the library's folder, with the library's base name and the .WZX extension.
  return ExtractFilePath(FFileName) + ExtractFileNameNoExt(FFileName) + ".WZX";
}

void TWZLImages::Initialize() {
  InitializeBase(true);
  // Any count other than -1 means the header was already read, so nothing more is done.
  if (FImageCount != -1) return;
  if (!OpenDownloadableFile()) return;
  if (m_FileStream->Size() < WzlHeaderSize) throw EOrvoError("WZL library is shorter than its header: " + FFileName);
  // The image count is the int32 at offset 44 of the header; a negative value is taken as 0.
  m_FileStream->SetPosition(44);
  const int32_t Count = std::max(m_FileStream->ReadValue<int32_t>(), 0);
  // Without an index the optional is empty. SetIndexList is told whether an index was loaded, and
  // EntryForRecord checks that through IndexLoaded.
  std::optional<std::vector<int32_t>> Entries = LoadIndexFile(IndexFileName(), WzxHeaderSize, Count);
  FImageCount = Count;
  SetIndexList(Entries ? std::move(*Entries) : std::vector<int32_t>(), Entries.has_value());
}

void TWZLImages::ReLoad() {
  if (FImageCount == -1) {
    Initialize();
    return;
  }
  // Re-reads the index for the count already known rather than the header's count. It then
  // releases the old stream before reopening the file.
  std::optional<std::vector<int32_t>> Entries = LoadIndexFile(IndexFileName(), WzxHeaderSize, FImageCount);
  SetIndexList(Entries ? std::move(*Entries) : std::vector<int32_t>(), Entries.has_value());
  m_FileStream.reset();
  m_FileStream = OpenLibraryFile(FFileName);
}

int32_t TWZLImages::EntryForRecord(int32_t Index) const {
  // Raises for an image outside 0..FImageCount-1 or when no index was loaded. Stored entries of 0
  // or -1 are returned as they are, and callers treat any entry at or below 0 as having no record.
  if (Index < 0 || Index >= FImageCount || !IndexLoaded()) RaiseArgumentOutOfRange();
  return StoredEntry(Index);
}

bool TWZLImages::ReadRecord(int64_t Position, TWZLImageInfo& Info) {
  // Entries at or below 0 mean there is no record, and position 0 is the library header, so both
  // are refused.
  if (!m_FileStream || Position <= 0 || Position + int64_t{sizeof Info} > m_FileStream->Size()) return false;
  m_FileStream->SetPosition(Position);
  m_FileStream->ReadBuffer(&Info, sizeof Info);
  return true;
}

int32_t TWZLImages::GetImgDataSize(int32_t Index) {
  const int32_t Entry = EntryForRecord(Index);
  if (Entry <= 0 || !m_FileStream) return 0;
  // One positional read of the header: the stream's position is not touched.
  const int64_t FileSize = m_FileStream->Size();
  TWZLImageInfo Info;
  // Checked before reading, so the header read stays inside the file.
  if (Entry + int64_t{sizeof Info} > FileSize) return 0;
  m_FileStream->ReadBufferAt(Entry, &Info, sizeof Info);
  return StoredRecordSize(Entry, Info, FileSize);
}

std::function<int32_t(int32_t)> TWZLImages::RecordSizer() {
  if (!m_FileStream) return TWMImages::RecordSizer();
  // The shared pointer keeps the window alive as long as the returned function. FileSize is taken
  // once, here. The function also captures this, so the library must outlive it.
  auto Window = std::make_shared<TReadWindow>(*m_FileStream);
  const int64_t FileSize = m_FileStream->Size();
  return [this, Window, FileSize](int32_t Index) -> int32_t {
    const int32_t Entry = EntryForRecord(Index);
    TWZLImageInfo Info;
    if (Entry <= 0 || Entry + int64_t{sizeof Info} > FileSize) return 0;
    // A failed window read raises, whereas an entry that lies outside the file only gives 0.
    if (!Window->Read(Entry, &Info, sizeof Info)) throw EOrvoError("Stream read error");
    return StoredRecordSize(Entry, Info, FileSize);
  };
}

std::string TWZLImages::Extract(int32_t Index, int32_t& AWidth, int32_t& AHeight) {
  const int32_t Entry = EntryForRecord(Index);
  TWZLImageInfo Info;
  // With no record, both dimensions are 0 and the result is empty.
  if (Entry <= 0 || !ReadRecord(Entry, Info)) {
    AWidth = AHeight = 0;
    return {};
  }
  AWidth = Info.Width;
  AHeight = Info.Height;
  const int64_t PayloadStart = Entry + int64_t{sizeof Info};
  // Raw records (Length 0) and payloads that run past the end give an empty string, though the
  // dimensions are still reported.
  if (Info.Length == 0 || PayloadStart + Info.Length > m_FileStream->Size()) return {};
  const std::string Payload = ReadBytes(*m_FileStream, Info.Length);
  // Grows as inflated bytes arrive: nothing is set aside for the claimed size.
  return InflateBuffer(Payload.data(), static_cast<int64_t>(Payload.size()), 0, PayloadInflateLimit(Info.Length));
}

void TWZLImages::LoadImageTexture(int32_t Index, int32_t Position, TDXImage& Entry) {
  try {
    TWZLImageInfo Info;
    // Every early return leaves Entry.Surface untouched, and the catch below swallows exceptions,
    // so a damaged record just yields no texture.
    if (!ReadRecord(Position, Info)) return;
    const int32_t Bits = WzlBitsOfFormat(Info.Format);
    if (Bits == 0 || Info.Width <= 0 || Info.Height <= 0) return;
    // The offsets are stored before the size checks, so a record refused below still reports its
    // Px and Py.
    Entry.nPx = Info.Px;
    Entry.nPy = Info.Py;
    // A claimed size beyond the texture limit, or beyond what the payload can
    // hold, is refused before anything is read or allocated for it.
    if (!TextureFitsLimit(Info.Width, Info.Height)) return;
    const int64_t PayloadStart = Position + int64_t{sizeof Info};
    auto Texture = std::make_unique<TTexture>();
    bool Filled = false;
    if (Info.Length > 0) {
      // The payload must lie in the file, and the rows' minimum size must not exceed what that
      // Length may inflate to, so a small payload cannot claim large dimensions.
      if (PayloadStart + Info.Length > m_FileStream->Size() || NeededPayloadBytes(Info) > MaxInflatedSize(Info.Length))
        return;
      const std::string Payload = ReadBytes(*m_FileStream, Info.Length);
      const TPixelBytes Pixels = InflatePixels(Payload.data(), static_cast<int64_t>(Payload.size()),
                                               UsualPayloadBytes(Info), PayloadInflateLimit(Info.Length));
      // The alpha variant is filled from its own layout. Other formats go through FillGeneric at
      // the format's depth.
      Filled = Info.ColorVariant == WzlAlphaVariant
                   ? FillAlpha16(*Texture, Pixels.Data.get(), Pixels.Size, Info.Width, Info.Height)
                   : FillGeneric(*Texture, Pixels.Data.get(), Pixels.Size, Bits, Info.Width, Info.Height, false, true);
    } else {
      // Raw rows are unpadded: 5 x 2 pixels at 24 bits read 5 * 2 * 3 = 30 bytes.
      const int64_t Size = int64_t{Info.Width} * Info.Height * (Bits / 8);
      if (PayloadStart + Size > m_FileStream->Size()) return;
      const std::string Pixels = ReadBytes(*m_FileStream, Size);
      Filled = FillGeneric(*Texture, reinterpret_cast<const uint8_t*>(Pixels.data()), Size, Bits, Info.Width,
                           Info.Height, false, true);
    }
    // Only a successful fill replaces the surface; otherwise the new texture is released when it
    // goes out of scope.
    if (Filled) Entry.Surface = std::move(Texture);
  } catch (const std::exception&) {
  }
}

void TWZLImages::ReadImageSizeAndOffset(int32_t Position, int32_t& Width, int32_t& Height, int32_t& Px,
                                        int32_t& Py) {
  // The header comes from ReadRecord, so an entry outside the file fails here the same way as in
  // the other readers.
  SizeAndOffsetOf<TWZLImageInfo>([&](auto& Info) { return ReadRecord(Position, Info); }, Width, Height, Px, Py);
}
