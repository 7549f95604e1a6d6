/*
 * Writes a .data library in one pass. The constructor reserves a zero-filled header block.
 * AddImage and AddRecord append an info record and its payload and remember the record's file
 * offset, and AddEntry remembers a bare value instead. Commit writes the offset table, fills in
 * the header and commits the atomic stream. Each add returns the new entry's index in that table.
 */
#include "imagelib/DataWriter.h"

#include "imagelib/PackageImages.h"
#include "imagelib/PngCodec.h"
#include "support/EOrvoError.h"
#include "support/PasswordCodec.h"

#include <climits>

TDataWriter::TDataWriter(const std::string& FileName, uint16_t XVersion, std::string_view Title,
                         std::string_view Password)
    : FFileName(FileName), FFile(FileName) {
  PutShortString(FHeader.Title, sizeof FHeader.Title, Title);
  PutShortString(FHeader.Password, sizeof FHeader.Password, Password);
  FHeader.XVersion = XVersion;
  // Placeholder for the header block; Commit writes the real header once the index offset and
  // image count are known.
  FFile.WriteBuffer(std::string(DataHeaderBlockSize, '\0'));
}

int32_t TDataWriter::AddImage(const TSourceImage& Image, TDataPayload Payload) {
  if (Image.Width > UINT16_MAX || Image.Height > UINT16_MAX)
    throw EOrvoError("DATA images are at most 65535 pixels wide and high");
  TDataImageInfo Info{};
  Info.Width = static_cast<uint16_t>(Image.Width);
  Info.Height = static_cast<uint16_t>(Image.Height);
  Info.BitCount = static_cast<uint8_t>(Image.Bits);
  Info.Px = Image.Px;
  Info.Py = Image.Py;
  std::string Bytes;
  switch (Payload) {
    case TDataPayload::dpPng: {
      if (Image.Bits != 24 && Image.Bits != 32) throw EOrvoError("PNG payloads are written from 24- or 32-bit images");
      const std::string Texels = Image.Texels();
      Bytes = EncodePng(reinterpret_cast<const uint8_t*>(Texels.data()), Image.Width, Image.Height,
                        Image.Width * 4, Image.Bits == 32);
      Info.PayloadType = DataPayloadPng;
      break;
    }
    case TDataPayload::dpZlib:
      Bytes = CompressBytes(Image.Rows(false, Image.Bits == 32 ? 1 : 4));
      Info.PayloadType = DataPayloadZlib;
      break;
    case TDataPayload::dpZlibOther:
      Bytes = CompressBytes(Image.Rows(false, 4));
      Info.PayloadType = 0;
      break;
  }
  Info.Length = static_cast<uint32_t>(Bytes.size());
  return AddRecord(Info, Bytes);
}

int32_t TDataWriter::AddRecord(const TDataImageInfo& Info, std::string_view Payload) {
  const int64_t Position = FFile.Position();
  // Checked before writing, so no record starts past what an int32 entry can hold; the bound also
  // leaves room for the payload and 22 further bytes.
  if (Position > INT32_MAX - 22 - static_cast<int64_t>(Payload.size()))
    throw EOrvoError("DATA library would exceed 2 GiB: " + FFileName);
  // Versions 1 and 2 encrypt each info record with their own fixed record password; any other
  // version writes the record plain.
  if (FHeader.XVersion == 1 || FHeader.XVersion == 2)
    FFile.WriteBuffer(EncryptBuffer(&Info, sizeof Info,
                                    FHeader.XVersion == 1 ? DataRecordPasswordV1 : DataRecordPasswordV2));
  else
    FFile.WriteValue(Info);
  FFile.WriteBuffer(Payload);
  // The entry is the record's start offset, taken before the info record was written.
  FEntries.push_back(static_cast<int32_t>(Position));
  return ImageCount() - 1;
}

int32_t TDataWriter::AddEntry(int32_t Entry) {
  FEntries.push_back(Entry);
  return ImageCount() - 1;
}

void TDataWriter::Commit() {
  const int64_t IndexOffSet = FFile.Position();
  // The table's offset goes into an int32 header field, so the table must start within that range.
  if (IndexOffSet > INT32_MAX) throw EOrvoError("DATA library would exceed 2 GiB: " + FFileName);
  FFile.WriteBuffer(FEntries.data(), static_cast<int64_t>(FEntries.size() * sizeof(int32_t)));
  FHeader.ImageCount = ImageCount();
  FHeader.IndexOffSet = static_cast<int32_t>(IndexOffSet);
  TWMPackageImages::WriteHeader(FFile, FHeader);
  FFile.Commit();
}
