/*
 * Builds a WIL library in a temporary file. The constructor reserves room for the header and
 * writes the palette. AddImage appends records with their entries, and AddEntry appends entries
 * alone. Commit fills in the header, writes the .wix index and puts both files in place. The image
 * count is the number of entries collected in FEntries.
 */
#include "imagelib/WilWriter.h"

#include "imagelib/ColorTables.h"
#include "imagelib/WILImages.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"

#include <climits>
#include <cstring>

namespace {

constexpr const char* Title = "Orvo image library";

}  // namespace

TWilWriter::TWilWriter(const std::string& FileName, int32_t Bits, bool OldLayout)
    : FFileName(FileName), FBits(Bits), FOldLayout(OldLayout), FFile(FileName) {
  if (Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32) throw EOrvoError("WIL libraries have 8, 16, 24 or 32 bits");
  // Zeros hold the header's place until Commit overwrites it at position 0.
  FFile.WriteBuffer(std::string(OldLayout ? WilOldHeaderSize : WilHeaderSize, '\0'));
  // The top byte of each palette colour is cleared before it is written.
  for (uint32_t Colour : Palette32) FFile.WriteValue<uint32_t>(Colour & 0x00FFFFFFu);
}

int32_t TWilWriter::AddImage(const TSourceImage& Image) {
  if (Image.Bits != FBits) throw EOrvoError("WIL images must have the depth of their library");
  if (Image.Width > UINT16_MAX || Image.Height > UINT16_MAX)
    throw EOrvoError("WIL images are at most 65535 pixels wide and high");
  const int64_t Position = FFile.Position();
  const std::string Rows = Image.Rows(true, 4);
  // Records are addressed by int32 entries, so the record must end by INT32_MAX; 12 bytes are
  // allowed for its header.
  if (Position > INT32_MAX - 12 - static_cast<int64_t>(Rows.size()))
    throw EOrvoError("WIL library would exceed 2 GiB: " + FFileName);
  TWMImageInfo Info{};
  Info.Width = static_cast<uint16_t>(Image.Width);
  Info.Height = static_cast<uint16_t>(Image.Height);
  Info.Px = Image.Px;
  Info.Py = Image.Py;
  // The old layout writes only the first 8 bytes of the record header.
  FFile.WriteBuffer(&Info, FOldLayout ? 8 : sizeof Info);
  FFile.WriteBuffer(Rows);
  FEntries.push_back(static_cast<int32_t>(Position));
  return ImageCount() - 1;
}

int32_t TWilWriter::AddEntry(int32_t Entry) {
  FEntries.push_back(Entry);
  return ImageCount() - 1;
}

void TWilWriter::Commit() {
  uint8_t Header[WilHeaderSize] = {};
  PutShortString(Header, 44, Title);
  // The fields are the image count, the colour count, 0 and 1; the old layout writes only the
  // first three.
  const int32_t Fields[4] = {ImageCount(), TWILImages::ColorCountOfBits(FBits), 0, 1};
  std::memcpy(Header + 44, Fields, FOldLayout ? 12 : 16);
  FFile.SetPosition(0);
  FFile.WriteBuffer(Header, FOldLayout ? WilOldHeaderSize : WilHeaderSize);

  std::string Index(FOldLayout ? WixOldHeaderSize : WixHeaderSize, '\0');
  PutShortString(reinterpret_cast<uint8_t*>(Index.data()), 44, Title);
  const int32_t Count = ImageCount();
  std::memcpy(Index.data() + 44, &Count, sizeof Count);
  Index.append(reinterpret_cast<const char*>(FEntries.data()), FEntries.size() * sizeof(int32_t));
  // The .wil is committed first, and the .wix is written after it.
  FFile.Commit();
  WriteFileAtomic(ChangeFileExt(FFileName, ".wix"), Index);
}
