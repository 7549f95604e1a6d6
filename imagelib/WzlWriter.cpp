/*
 * Builds a WZL library. The constructor reserves a zeroed header, and AddImage encodes an image as
 * raw, compressed or alpha-plus-colour before passing it to AddRecord. AddRecord appends the
 * record and remembers its position as the next index entry. Commit writes the title and count
 * into both headers, commits the .wzl and then writes the .wzx.
 */
#include "imagelib/WzlWriter.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"

#include <cstring>

TWzlWriter::TWzlWriter(const std::string& FileName, std::string_view Title)
    : FFileName(FileName), FWzl(FileName), FTitle(Title) {
  // Placeholder bytes, overwritten at position 0 by Commit.
  const std::string Header(WzlHeaderSize, '\0');
  FWzl.WriteBuffer(Header);
}

int32_t TWzlWriter::AddImage(const TSourceImage& Image, TWzlStorage Storage) {
  TWZLImageInfo Info{};
  Info.Format = WzlFormatOfBits(Image.Bits);
  if (Info.Format == 0) throw EOrvoError("WZL images have 8, 16, 24 or 32 bits per pixel");
  // Width and Height are stored as int16, hence the 32767 limit.
  if (Image.Width > INT16_MAX || Image.Height > INT16_MAX) throw EOrvoError("WZL images are at most 32767 pixels wide and high");
  Info.Width = static_cast<int16_t>(Image.Width);
  Info.Height = static_cast<int16_t>(Image.Height);
  Info.Px = Image.Px;
  Info.Py = Image.Py;
  // Raw rows are unpadded and Length stays 0, which is how readers tell raw records from
  // compressed ones.
  if (Storage == TWzlStorage::wsRaw) return AddRecord(Info, Image.Rows(true, 1));
  std::string Payload;
  if (Storage == TWzlStorage::wsAlpha16) {
    if (Image.Bits != 16) throw EOrvoError("An alpha plane goes with 16-bit images");
    Info.ColorVariant = WzlAlphaVariant;
    // The colour rows come first and the alpha plane follows, both in one compressed stream.
    Payload = CompressBytes(Image.Rows(true, 1) + Image.AlphaPlane());
  } else {
    Payload = CompressBytes(Image.Rows(true, 4));
  }
  // Length is the compressed size, so a reader knows how many bytes follow the record header.
  Info.Length = static_cast<uint32_t>(Payload.size());
  return AddRecord(Info, Payload);
}

int32_t TWzlWriter::AddRecord(const TWZLImageInfo& Info, std::string_view Payload) {
  const int64_t Position = FWzl.Position();
  // Entries are int32, so the record and its payload must end by INT32_MAX.
  if (Position > INT32_MAX - int64_t{sizeof Info} - static_cast<int64_t>(Payload.size()))
    throw EOrvoError("WZL library would exceed 2 GiB: " + FFileName);
  FWzl.WriteValue(Info);
  FWzl.WriteBuffer(Payload);
  FEntries.push_back(static_cast<int32_t>(Position));
  return ImageCount() - 1;
}

int32_t TWzlWriter::AddEntry(int32_t Entry) {
  FEntries.push_back(Entry);
  return ImageCount() - 1;
}

void TWzlWriter::Commit() {
  uint8_t Header[WzlHeaderSize] = {};
  PutShortString(Header, 44, FTitle);
  const int32_t Count = ImageCount();
  std::memcpy(Header + 44, &Count, sizeof Count);
  FWzl.SetPosition(0);
  FWzl.WriteBuffer(Header, sizeof Header);

  std::string Index(WzxHeaderSize, '\0');
  PutShortString(reinterpret_cast<uint8_t*>(Index.data()), 44, FTitle);
  std::memcpy(Index.data() + 44, &Count, sizeof Count);
  Index.append(reinterpret_cast<const char*>(FEntries.data()), FEntries.size() * sizeof(int32_t));
  FWzl.Commit();
  // The index is written only after the .wzl has been committed.
  WriteFileAtomic(ChangeFileExt(FFileName, ".wzx"), Index);
}
