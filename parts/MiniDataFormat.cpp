/*
 * Converts the .MiniData description to bytes and back, and builds the names of a cut library's
 * folder, part files and description. ReadMiniData takes the format kind from the magic, reads
 * that kind's fixed header and then the part ends, checking each count against the stream length
 * before allocating. MiniDataBytes puts the same fields at the same offsets, copying integers byte
 * for byte.
 */
#include "parts/MiniDataFormat.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"

#include <cstring>

namespace {

// Every check in ReadMiniData fails through here, so a damaged description surfaces as EOrvoError
// with the reason appended.
void Damaged(const std::string& Why) { throw EOrvoError("MiniData 描述文件损坏 : " + Why); }

int32_t Int32At(const uint8_t* Bytes) {
  int32_t Value;
  std::memcpy(&Value, Bytes, sizeof Value);
  return Value;
}

void PutInt32(std::string& Into, int64_t Offset, int32_t Value) { std::memcpy(Into.data() + Offset, &Value, sizeof Value); }

}  // namespace

int64_t MiniDataHeaderSize(TWZLDATAFormat Format) {
  switch (Format) {
    case wWZL: return MiniDataHeaderSizeWzl;
    case wDATA: return MiniDataHeaderSizeData;
    default: return 0;
  }
}

uint32_t MiniDataMagic(TWZLDATAFormat Format) {
  switch (Format) {
    case wWZL: return MiniDataMagicWzl;
    case wDATA: return MiniDataMagicData;
    default: return 0;
  }
}

// Rewinds before reading, and an EOrvoError from the stream becomes wNone; the position is left
// after the bytes read.
TWZLDATAFormat PeekMiniDataFormat(TStream& Stream) {
  try {
    uint32_t Magic = 0;
    Stream.SetPosition(0);
    if (Stream.Read(&Magic, sizeof Magic) != sizeof Magic) return wNone;
    if (Magic == MiniDataMagicWzl) return wWZL;
    if (Magic == MiniDataMagicData) return wDATA;
  } catch (const EOrvoError&) {
  }
  return wNone;
}

TMiniDataDescription ReadMiniData(TStream& Stream) {
  TMiniDataDescription D;
  D.Format = PeekMiniDataFormat(Stream);
  if (D.Format == wNone) Damaged("文件标识不对");
  const int64_t HeaderSize = MiniDataHeaderSize(D.Format);
  const int64_t Size = Stream.Size();
  if (Size < HeaderSize) Damaged("文件头不完整");

  // Sized for the larger header so either kind fits; only HeaderSize bytes are filled, which
  // leaves the stream at the part list.
  uint8_t Header[MiniDataHeaderSizeData] = {};
  Stream.SetPosition(0);
  Stream.ReadBuffer(Header, HeaderSize);
  D.MD5.assign(reinterpret_cast<const char*>(Header + MiniDataMD5Offset), MiniDataMD5Size);
  // The image count sits after the 32-byte MD5 field that starts at 4, and the part count follows
  // at 40.
  D.ImageCount = Int32At(Header + 36);
  const int32_t PartCount = Int32At(Header + 40);
  if (D.Format == wDATA) std::memcpy(D.DataHeader.data(), Header + MiniDataHeaderSizeWzl, DataHeaderBlockSize);

  if (D.ImageCount < 0 || D.ImageCount > MaxMiniDataImageCount)
    Damaged("图片数量 " + std::to_string(D.ImageCount) + " 超出范围");
  if (PartCount < 0) Damaged("部件数量为负 " + std::to_string(PartCount));
  // Checked before the vector is made: each end takes 4 bytes, so a 50-byte wWZL file has 6 bytes
  // after its 44-byte header and allows one part at most.
  if (static_cast<int64_t>(PartCount) * 4 > Size - HeaderSize)
    Damaged("部件数量 " + std::to_string(PartCount) + " 超出文件长度 " + std::to_string(Size));
  if ((D.ImageCount == 0) != (PartCount == 0))
    Damaged("图片数量 " + std::to_string(D.ImageCount) + " 与部件数量 " + std::to_string(PartCount) + " 不符");

  std::vector<int32_t> Ends(static_cast<std::size_t>(PartCount));
  Stream.ReadBuffer(Ends.data(), static_cast<int64_t>(PartCount) * 4);
  int32_t Previous = -1;
  // Each end must exceed the previous one and stay below ImageCount; with ImageCount 10, ends 3
  // and 9 give parts 0..3 and 4..9.
  for (std::size_t P = 0; P < Ends.size(); ++P) {
    if (Ends[P] <= Previous || Ends[P] >= D.ImageCount)
      Damaged("部件 " + std::to_string(P) + " 的结尾 " + std::to_string(Ends[P]) + " 不在 " + std::to_string(Previous + 1) +
              " 到 " + std::to_string(D.ImageCount - 1) + " 之间");
    Previous = Ends[P];
  }
  // For an empty library the loop does not run and Previous stays -1, which equals ImageCount - 1.
  if (Previous != D.ImageCount - 1)
    Damaged("最后一个部件结束于 " + std::to_string(Previous) + " 而不是 " + std::to_string(D.ImageCount - 1));
  D.PartEnds = std::move(Ends);
  return D;
}

std::string MiniDataBytes(const TMiniDataDescription& D) {
  const int64_t HeaderSize = MiniDataHeaderSize(D.Format);
  if (HeaderSize == 0) throw EOrvoError("MiniData 描述没有格式");
  // Zero-filled, so an MD5 shorter than 32 bytes is padded with zeros; the copy below cuts a
  // longer one at 32.
  std::string Bytes(static_cast<std::size_t>(HeaderSize + 4 * static_cast<int64_t>(D.PartEnds.size())), '\0');
  const uint32_t Magic = MiniDataMagic(D.Format);
  std::memcpy(Bytes.data(), &Magic, sizeof Magic);
  std::memcpy(Bytes.data() + MiniDataMD5Offset, D.MD5.data(), std::min<std::size_t>(D.MD5.size(), MiniDataMD5Size));
  PutInt32(Bytes, 36, D.ImageCount);
  PutInt32(Bytes, 40, static_cast<int32_t>(D.PartEnds.size()));
  // A wWZL header ends before this block, so DataHeader is not written for it.
  if (D.Format == wDATA) std::memcpy(Bytes.data() + MiniDataHeaderSizeWzl, D.DataHeader.data(), DataHeaderBlockSize);
  if (!D.PartEnds.empty()) std::memcpy(Bytes.data() + HeaderSize, D.PartEnds.data(), 4 * D.PartEnds.size());
  return Bytes;
}

// ---- layout ----

std::string LibraryName(std::string_view LibraryFileName) { return ExtractFileNameNoExt(LibraryFileName); }

std::string LibraryNameOfFolder(std::string_view LibraryFolder) {
  // Drops the trailing separator so ExtractFileName returns the last folder's name whole, dots
  // included.
  if (LibraryFolder.empty() || !IsPathDelimiter(LibraryFolder.back())) return {};
  return ExtractFileName(LibraryFolder.substr(0, LibraryFolder.size() - 1));
}

std::string PartExtension(TWZLDATAFormat Format) { return Format == wDATA ? ".data" : ".wzl"; }

std::string LibraryFolderPath(std::string_view OutDir, std::string_view Name) {
  return std::string(OutDir) + std::string(Name) + "\\";
}

std::string PartFilePath(std::string_view LibraryFolder, std::string_view Name, TWZLDATAFormat Format, int32_t Part) {
  // Folder F\Items\, name Items, wDATA and part 3 give F\Items\Items.data3.
  return std::string(LibraryFolder) + std::string(Name) + PartExtension(Format) + std::to_string(Part);
}

std::string MiniDataFilePath(std::string_view LibraryFolder, std::string_view Name) {
  return std::string(LibraryFolder) + std::string(Name) + ".MiniData";
}
