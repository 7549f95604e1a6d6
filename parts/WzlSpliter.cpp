#include "parts/WzlSpliter.h"

#include "imagelib/PackageImages.h"
#include "imagelib/WZLImages.h"
#include "parts/CutRule.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/Platform.h"

namespace {

TWZLDATAFormat FormatOf(TWMImages& Image) {
  if (dynamic_cast<TWZLImages*>(&Image) != nullptr) return wWZL;
  if (dynamic_cast<TWMPackageImages*>(&Image) != nullptr) return wDATA;
  throw EOrvoError("[异常] : 无法转换data wzl 格式之外的图片");
}

void AppendInt32(std::string& Buffer, int32_t Value) { Buffer.append(reinterpret_cast<const char*>(&Value), sizeof Value); }

}  // namespace

TWzlSpliter::TWzlSpliter(TWMImages& Image, TSpliterHooks Hooks)
    : m_Foramt(FormatOf(Image)), m_GameImage(Image), FHooks(std::move(Hooks)) {}

void TWzlSpliter::CalcPart() {
  // The sizes are kept for the cut: sizing a record of a .data library decrypts it.
  FSizes.clear();
  m_PartIndex = CalcPartEnds(m_GameImage.ImageCount(), [this](int32_t I) {
    FSizes.push_back(m_GameImage.GetImgDataSize(I));
    return FSizes.back();
  });
}

int TWzlSpliter::SaveToDir(const std::string& sPath) {
  if (sPath.empty()) return 2;
  const std::string MD5 = GetFileMD5(m_GameImage.FileName());
  const std::string Name = LibraryName(m_GameImage.FileName());
  const std::string Folder = LibraryFolderPath(sPath, Name);
  const std::string MiniDataPath = MiniDataFilePath(Folder, Name);
  if (!NeedUpdate(MiniDataPath, MD5)) return 1;
  if (m_GameImage.ImageCount() > MaxMiniDataImageCount)
    throw EOrvoError("图片数量 " + std::to_string(m_GameImage.ImageCount()) + " 超出可以分割的范围 : " +
                     m_GameImage.FileName());
  CalcPart();
  if (!DirectoryExists(Folder)) ForceDirectories(Folder);
  if (m_GameImage.ImageCount() <= 0) return 2;
  for (int32_t Part = 0; Part < static_cast<int32_t>(m_PartIndex.size()); ++Part) {
    std::string Buffer;
    Buffer.reserve(2 * PartSizeThreshold);
    AppendInt32(Buffer, static_cast<int32_t>(MiniFileMagic));
    BuildPart(Part, Buffer);
    WriteFileAtomic(PartFilePath(Folder, Name, m_Foramt, Part), Buffer);
    if (FHooks.ProcessMessages) FHooks.ProcessMessages();
  }
  SaveMiniData(MiniDataPath, MD5);
  return 0;
}

bool TWzlSpliter::NeedUpdate(const std::string& MiniDataPath, const std::string& MD5) {
  if (!FileExists(MiniDataPath)) return true;
  try {
    TFileStream File(MiniDataPath, TFileMode::fmOpenRead);
    const int64_t HeaderSize = MiniDataHeaderSize(m_Foramt);
    std::string Header(static_cast<std::size_t>(HeaderSize), '\0');
    if (File.Read(Header.data(), HeaderSize) < HeaderSize) return true;
    return Header.compare(MiniDataMD5Offset, MiniDataMD5Size, MD5) != 0;
  } catch (const EOrvoError&) {
    return true;
  }
}

void TWzlSpliter::BuildPart(int32_t Part, std::string& Buffer) {
  const int32_t StartIndex = Part == 0 ? 0 : m_PartIndex[Part - 1] + 1;
  for (int32_t I = StartIndex; I <= m_PartIndex[Part]; ++I)
    if (!WriteImage(I, Buffer)) throw EOrvoError("BuildPart Error !Part : " + std::to_string(Part));
}

bool TWzlSpliter::WriteImage(int32_t Index, std::string& Buffer) {
  if (Index < 0 || Index >= m_GameImage.ImageCount()) return false;
  const std::size_t Start = Buffer.size();
  try {
    const int32_t Offset = m_GameImage.GetIndex(Index);
    if (Offset < 1) {
      AppendInt32(Buffer, 0);
      return true;
    }
    const int32_t Size = Index < static_cast<int32_t>(FSizes.size()) ? FSizes[Index] : m_GameImage.GetImgDataSize(Index);
    AppendInt32(Buffer, Size);
    if (Size != 0) {
      TStream* File = m_GameImage.FileStream();
      // The record must lie inside the library before room is made for it.
      if (File == nullptr || Size < 0 || Offset + int64_t{Size} > File->Size()) throw EOrvoError("Stream read error");
      File->SetPosition(Offset);
      Buffer.resize(Buffer.size() + static_cast<std::size_t>(Size));
      File->ReadBuffer(Buffer.data() + Buffer.size() - Size, Size);
    }
    return true;
  } catch (const EOrvoError& E) {
    Buffer.resize(Start);
    if (FHooks.ShowErrorMessage) FHooks.ShowErrorMessage(std::string(E.what()) + " : nIndex : " + std::to_string(Index));
    return false;
  }
}

void TWzlSpliter::SaveMiniData(const std::string& MiniDataPath, const std::string& MD5) {
  TMiniDataDescription D;
  D.Format = m_Foramt;
  D.MD5 = MD5;
  D.ImageCount = m_GameImage.ImageCount();
  D.PartEnds = m_PartIndex;
  if (m_Foramt == wDATA) {
    // Bytes the library file does not hold stay zero.
    TStream& File = *m_GameImage.FileStream();
    File.SetPosition(0);
    File.Read(D.DataHeader.data(), DataHeaderBlockSize);
  }
  WriteFileAtomic(MiniDataPath, MiniDataBytes(D));
}
