/*
 * Reads .data libraries: an 80-byte encrypted block at offset 0 yields the header, whose
 * IndexOffSet locates the table of record positions and whose XVersion fixes the stored record
 * size and, for versions 1 and 2, the key that decrypts each record. LoadHeaderAndTable sets
 * FRecordKey, FDataHeader and FImageCount from one header, and every later record read depends on
 * them. Each record is followed by its payload, a zlib stream or a PNG file.
 */
#include "imagelib/PackageImages.h"

#include "imagelib/InflateBuffer.h"
#include "imagelib/PixelFill.h"
#include "imagelib/PngCodec.h"
#include "imagelib/StreamHelpers.h"
#include "support/EOrvoError.h"
#include "support/PasswordCodec.h"
#include "support/TextUtil.h"

#include <cstring>

namespace {

constexpr int32_t DefaultIndexOffSet = 72;

// Version 1 takes the first record password and any other version the second; LoadHeaderAndTable
// asks only for versions whose stored record is larger than the plain one.
std::string_view RecordPassword(uint16_t XVersion) {
  return XVersion == 1 ? DataRecordPasswordV1 : DataRecordPasswordV2;
}

}  // namespace

// A file shorter than the encrypted block raises; the header is the first 72 bytes of the
// decrypted block.
TPackDataHeader TWMPackageImages::ReadFileHeader(TStream& AStream) {
  TPackDataHeader Header{};
  char Block[DataHeaderBlockSize];
  AStream.SetPosition(0);
  if (AStream.Read(Block, sizeof Block) != DataHeaderBlockSize)
    throw EOrvoError("DATA library is shorter than its 80-byte header");
  const std::string Plain = DecryptBuffer(Block, sizeof Block, DataHeaderPassword);
  std::memcpy(&Header, Plain.data(), sizeof Header);
  return Header;
}

void TWMPackageImages::WriteHeader(TStream& AStream, const TPackDataHeader& AHeader) {
  const std::string Block = EncryptBuffer(&AHeader, sizeof AHeader, DataHeaderPassword);
  AStream.SetPosition(0);
  AStream.WriteBuffer(Block);
}

// A new library holds only its header: no images, record version 0, and the table placed right
// after the 80-byte block.
void TWMPackageImages::CreateNewFile(const std::string& FileName, int32_t BitCount) {
  TPackDataHeader Header{};
  PutShortString(Header.Title, sizeof Header.Title, "Orvo image library");
  Header.IndexOffSet = DataHeaderBlockSize;
  TMemoryStream Bytes;
  WriteHeader(Bytes, Header);
  WriteFileAtomic(FileName, Bytes.Bytes());
}

// Any other version gives 0, for which IsRecordInFile skips its bounds check and ReadDataImageInfo
// refuses the record, so no image of it loads.
int32_t TWMPackageImages::StoredInfoSize(uint16_t XVersion) {
  switch (XVersion) {
    case 0: return sizeof(TDataImageInfo);
    case 1:
    case 2: return sizeof(TDataImageInfo) + 8;
    default: return 0;
  }
}

// A count other than -1 after the base setup means nothing is left to do; a file that cannot be
// opened keeps -1.
void TWMPackageImages::Initialize() {
  InitializeBase(true);
  if (FImageCount != -1) return;
  if (!OpenDownloadableFile()) return;
  m_PassWord = ImageLibManager->PassWordOf(UpperCase(FFileName));
  LoadHeaderAndTable();
}

void TWMPackageImages::ReLoad() {
  if (FImageCount == -1) {
    Initialize();
    return;
  }
  m_FileStream.reset();
  m_FileStream = std::make_unique<TFileStream>(FFileName, TFileMode::fmOpenRead);
  LoadHeaderAndTable();
}

void TWMPackageImages::LoadHeaderAndTable() {
  TPackDataHeader Header = ReadFileHeader(*m_FileStream);
  // Example: ImageCount 500 with IndexOffSet 0 reads 500 entries starting at offset 72.
  if (Header.IndexOffSet == 0) Header.IndexOffSet = DefaultIndexOffSet;
  if (Header.IndexOffSet < 0 || Header.IndexOffSet > m_FileStream->Size())
    throw EOrvoError("DATA library offset table lies beyond the end of the file: " + FFileName);
  const int32_t Count = std::max(Header.ImageCount, 0);
  std::vector<int32_t> Entries = ReadIndexEntries(*m_FileStream, Header.IndexOffSet, Count);
  // Nothing is stored until header and table have been read, so a raise above leaves the previous
  // key, header and count.
  FRecordKey = StoredInfoSize(Header.XVersion) > static_cast<int32_t>(sizeof(TDataImageInfo))
                   ? SharedPasswordKey(RecordPassword(Header.XVersion))
                   : nullptr;
  FDataHeader = Header;
  FImageCount = Count;
  SetIndexList(std::move(Entries), true);
}

bool TWMPackageImages::IsRecordInFile(int64_t Position) {
  if (Position <= 0 || !m_FileStream) return false;
  const int32_t Size = StoredInfoSize(FDataHeader.XVersion);
  // Example: version 2, a file of 1000 bytes, a record at 980: 980 + 22 = 1002 lies past the end,
  // so false.
  return Size == 0 || Position + Size <= m_FileStream->Size();
}

bool TWMPackageImages::ReadDataImageInfo(int64_t Position, TDataImageInfo& Info, TReadWindow* Window) {
  const int32_t Size = StoredInfoSize(FDataHeader.XVersion);
  if (Size == 0) return false;
  uint8_t Stored[sizeof(TDataImageInfo) + 8];
  // Without a window the stream reads directly; a window that cannot supply the bytes raises.
  if (Window == nullptr)
    m_FileStream->ReadBufferAt(Position, Stored, Size);
  else if (!Window->Read(Position, Stored, Size))
    throw EOrvoError("Stream read error");
  if (FRecordKey) {
    uint8_t Plain[sizeof(TDataImageInfo)];
    // The stored 22 bytes decrypt to the 14 plain bytes of the record.
    FRecordKey->DecryptInto(Stored, static_cast<std::size_t>(Size), Plain);
    std::memcpy(&Info, Plain, sizeof Info);
  } else {
    std::memcpy(&Info, Stored, sizeof Info);
  }
  return true;
}

int32_t TWMPackageImages::GetImgDataSize(int32_t Index) { return StoredSize(Index, nullptr); }

int32_t TWMPackageImages::StoredSize(int32_t Index, TReadWindow* Window) {
  if (!m_FileStream || Index < 0 || Index >= FImageCount) return 0;
  const int32_t Entry = StoredEntry(Index);
  if (!IsRecordInFile(Entry)) return 0;
  TDataImageInfo Info;
  if (!ReadDataImageInfo(Entry, Info, Window)) return 0;
  // Record plus payload: a version 1 record with Length 1000 gives 1022.
  return ToSize(int64_t{Info.Length} + StoredInfoSize(FDataHeader.XVersion));
}

std::function<int32_t(int32_t)> TWMPackageImages::RecordSizer() {
  if (!m_FileStream) return TWMImages::RecordSizer();
  // One read window is shared by every call of the returned sizer, so sizing many images in a row
  // reuses its reads.
  auto Window = std::make_shared<TReadWindow>(*m_FileStream);
  return [this, Window](int32_t Index) { return StoredSize(Index, Window.get()); };
}

void TWMPackageImages::LoadImageTexture(int32_t Index, int32_t Position, TDXImage& Entry) {
  TDataImageInfo Info;
  if (!IsRecordInFile(Position) || !ReadDataImageInfo(Position, Info)) return;
  if (Info.Width == 0 || Info.Height == 0) return;
  // Offsets are set before any payload check, so an image whose pixels are refused still keeps
  // them.
  Entry.nPx = Info.Px;
  Entry.nPy = Info.Py;
  const int64_t PayloadStart = Position + int64_t{StoredInfoSize(FDataHeader.XVersion)};
  if (PayloadStart + Info.Length > m_FileStream->Size()) return;
  const bool Png = Info.PayloadType == DataPayloadPng;
  const bool Straight = Info.PayloadType == DataPayloadZlib && Info.BitCount == 32;
  // A claimed size beyond the texture limit, or beyond what the payload can
  // hold, is refused before anything is read or allocated for it.
  if (!Png) {
    const bool KnownDepth = Info.BitCount == 8 || Info.BitCount == 16 || Info.BitCount == 24 || Info.BitCount == 32;
    const int64_t Needed = KnownDepth ? int64_t{Info.Width} * (Info.BitCount / 8) * Info.Height : 0;
    // Example: 100 x 50 at 16 bits needs 10000 bytes, but a payload of Length 8 can inflate to at
    // most 8 * 1032 + 1024 = 9280, so it is refused. PNG payloads skip this check.
    if (!TextureFitsLimit(Info.Width, Info.Height) || Needed > MaxInflatedSize(Info.Length)) return;
  }
  m_FileStream->SetPosition(PayloadStart);
  const std::string Payload = ReadBytes(*m_FileStream, Info.Length);
  auto Texture = std::make_unique<TTexture>();
  bool Filled;
  if (Png) {
    Filled = FillPng(*Texture, DecodePng(Payload));
  } else {
    // Other depths take rows padded to 4 bytes: width 101 at 8 bits gives (808 + 31) / 32 * 4 =
    // 104 bytes per row.
    const int64_t Usual = Straight ? int64_t{Info.Width} * 4 * Info.Height
                                   : MaxPixelBytes(Info.Width, Info.Height, Info.BitCount, false);
    const TPixelBytes Pixels = InflatePixels(Payload.data(), static_cast<int64_t>(Payload.size()), Usual,
                                             PayloadInflateLimit(Info.Length));
    Filled = Straight ? FillStraight32(*Texture, Pixels.Data.get(), Pixels.Size, Info.Width, Info.Height)
                      : FillGeneric(*Texture, Pixels.Data.get(), Pixels.Size, Info.BitCount, Info.Width,
                                    Info.Height, false, false);
  }
  // A failed fill leaves the entry without a surface.
  if (Filled) Entry.Surface = std::move(Texture);
}

void TWMPackageImages::ReadImageSizeAndOffset(int32_t Position, int32_t& Width, int32_t& Height, int32_t& Px,
                                              int32_t& Py) {
  SizeAndOffsetOf<TDataImageInfo>(
      [&](auto& Info) { return IsRecordInFile(Position) && ReadDataImageInfo(Position, Info); }, Width, Height, Px, Py);
}
