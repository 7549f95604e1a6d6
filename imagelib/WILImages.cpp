/*
 * Reads the .wil/.wix pair. Initialize parses the header fields at offset 44 to choose depth and
 * layout, then loads the index. LoadImageTexture reads the record at an index entry and the pixel
 * block right after it, and builds a texture through FillGeneric.
 */
#include "imagelib/WILImages.h"

#include "imagelib/ImageLibState.h"
#include "imagelib/PixelFill.h"
#include "imagelib/StreamHelpers.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <cstring>

namespace {

constexpr int32_t WisImageCount = 300000;

}  // namespace

// Any other count, 0 included, gives depth 0, which makes PixelBlockSize 0 and leaves every image
// unfilled.
uint8_t TWILImages::BitsOfColorCount(int32_t ColorCount) {
  if (ColorCount == 256) return 8;
  if (ColorCount == 65536) return 16;
  if (ColorCount == 16777216) return 24;
  if (ColorCount > 16777216) return 32;
  return 0;
}

int32_t TWILImages::ColorCountOfBits(int32_t Bits) {
  switch (Bits) {
    case 8: return 256;
    case 16: return 65536;
    case 24: return 16777216;
    // Any other depth stores twice 16777216, which BitsOfColorCount reads back as 32.
    default: return 16777216 * 2;
  }
}

int64_t TWILImages::PixelBlockSize(int32_t Width, int32_t Height, int32_t Bits) {
  // Rows are rounded up to 32-bit multiples: width 3 takes 4 bytes a row at 8 bits and 8 bytes at
  // 16 bits, so two such 16-bit rows take 16.
  return int64_t{Height} * ((int64_t{Width} * Bits + 31) / 32) * 4;
}

void TWILImages::Initialize() {
  InitializeBase(false);
  if (FImageCount != -1) {
    TraceMessage("WIL 图库资源文件重复初始化:" + FFileName);
    return;
  }
  if (!m_FileStream) m_FileStream = OpenLibraryFile(FFileName);
  // Without an open stream, ImageCount stays -1.
  if (!m_FileStream) return;
  if (UpperCase(ExtractFileExt(FFileName)) == ".WIS") {
    FBitCount = 8;
    FImageCount = WisImageCount;
    // The index is empty and marked not loaded, so there are no cache slots and GetCachedImage
    // finds no image.
    SetIndexList({}, false);
    return;
  }
  const int64_t Size = m_FileStream->Size();
  if (Size < WilOldHeaderSize) throw EOrvoError("WIL library is shorter than its header: " + FFileName);
  int32_t Fields[4] = {};
  m_FileStream->SetPosition(44);
  // The old 56-byte header holds only three fields past offset 44. Fields starts zeroed, so there
  // Fields[3] stays 0 and the old layout is chosen.
  m_FileStream->ReadBuffer(Fields, Size >= WilHeaderSize ? 16 : 12);
  const int32_t Count = std::max(Fields[0], 0);
  btVersion = Fields[3] == 0 ? 1 : 0;
  FBitCount = BitsOfColorCount(Fields[1]);
  std::optional<std::vector<int32_t>> Entries =
      LoadIndexFile(ExtractFilePath(FFileName) + ExtractFileNameNoExt(FFileName) + ".WIX",
                    btVersion == 1 ? WixOldHeaderSize : WixHeaderSize, Count);
  // ImageCount is set even when the .wix is missing; the index is then empty and marked not
  // loaded.
  FImageCount = Count;
  SetIndexList(Entries ? std::move(*Entries) : std::vector<int32_t>(), Entries.has_value());
}

void TWILImages::CreateNewFile(const std::string& FileName, int32_t BitCount) {
  std::string Index(WixHeaderSize, '\0');
  PutShortString(reinterpret_cast<uint8_t*>(Index.data()), 44, "Orvo image library");
  std::string Library(WilHeaderSize, '\0');
  PutShortString(reinterpret_cast<uint8_t*>(Library.data()), 44, "Orvo image library");
  // Zero images, the colour count of the depth, and a non-zero flag that marks the current layout.
  const int32_t Fields[4] = {0, ColorCountOfBits(BitCount), 0, 1};
  std::memcpy(Library.data() + 44, Fields, sizeof Fields);
  WriteFileAtomic(ChangeFileExt(FileName, ".wix"), Index);
  WriteFileAtomic(FileName, Library);
}

bool TWILImages::ReadRecord(int64_t Position, TWMImageInfo& Info) {
  // The full current-size record must fit in the file even for an 8-byte old one. Zeroing Info
  // first leaves the fields past 8 bytes at 0 there.
  if (!m_FileStream || Position <= 0 || Position + int64_t{sizeof(TWMImageInfo)} > m_FileStream->Size()) return false;
  Info = {};
  m_FileStream->SetPosition(Position);
  // Leaves the stream right after the record, which is where LoadImageTexture reads the pixel
  // block.
  m_FileStream->ReadBuffer(&Info, RecordSize());
  return true;
}

void TWILImages::LoadImageTexture(int32_t Index, int32_t Position, TDXImage& Entry) {
  TWMImageInfo Info;
  if (!ReadRecord(Position, Info) || Info.Width == 0 || Info.Height == 0) return;
  // The offsets are kept even when no texture is made below.
  Entry.nPx = Info.Px;
  Entry.nPy = Info.Py;
  if (!TextureFitsLimit(Info.Width, Info.Height)) return;
  const int64_t Size = PixelBlockSize(Info.Width, Info.Height, FBitCount);
  // A library without a depth stores no pixels: its images stay unfilled, and
  // nothing is set aside for a size that no bytes back.
  if (Size == 0 || Position + RecordSize() + Size > m_FileStream->Size()) return;
  const std::string Pixels = ReadBytes(*m_FileStream, Size);
  auto Texture = std::make_unique<TTexture>();
  if (FillGeneric(*Texture, reinterpret_cast<const uint8_t*>(Pixels.data()), Size, FBitCount, Info.Width,
                  Info.Height, false, true))
    Entry.Surface = std::move(Texture);
}

void TWILImages::ReadImageSizeAndOffset(int32_t Position, int32_t& Width, int32_t& Height, int32_t& Px,
                                        int32_t& Py) {
  SizeAndOffsetOf<TWMImageInfo>([&](auto& Info) { return ReadRecord(Position, Info); }, Width, Height, Px, Py);
}
