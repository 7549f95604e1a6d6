/*
 * Reads a library folder's description, then merges the listed part files in list order into one
 * library file named after the folder, through a single TMergeRun.
 */
#include "parts/WzlMerge.h"

#include "parts/MergePart.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"

TWzlMerge::TWzlMerge(const std::string& sDir) : m_sDir(sDir) {
  if (!DirectoryExists(sDir)) throw EOrvoError("文件夹不存在无法合并");
}

bool TWzlMerge::LoadMiniData() {
  const std::string Name = LibraryNameOfFolder(m_sDir);
  if (Name.empty()) return false;
  const std::string Path = MiniDataFilePath(m_sDir, Name);
  if (!FileExists(Path)) return false;
  TFileStream File(Path, TFileMode::fmOpenRead);
  // A magic of neither kind makes SaveToDir return false; once the magic matches, any other damage
  // raises from ReadMiniData.
  if (PeekMiniDataFormat(File) == wNone) return false;
  TMiniDataDescription D = ReadMiniData(File);
  m_Format = D.Format;
  m_ImageCount = D.ImageCount;
  m_PartIndex = std::move(D.PartEnds);
  m_DataHeader = D.DataHeader;
  return true;
}

bool TWzlMerge::GetPartRange(int Part, int32_t& StartIndex, int32_t& EndIndex) const {
  if (Part < 0 || Part >= static_cast<int>(m_PartIndex.size())) return false;
  // With part ends 3 and 9, part 0 covers images 0..3 and part 1 covers images 4..9.
  StartIndex = Part == 0 ? 0 : m_PartIndex[Part - 1] + 1;
  EndIndex = m_PartIndex[Part];
  return true;
}

bool TWzlMerge::SaveToDir(const std::string& sDir, const std::vector<int>* MergePartList) {
  if (!LoadMiniData()) return false;
  // The description has been read by this point, so m_Format is wWZL or wDATA.
  MergeParts(sDir + LibraryNameOfFolder(m_sDir) + (m_Format == wWZL ? ".wzl" : ".Data"), MergePartList);
  return true;
}

void TWzlMerge::MergeParts(const std::string& sFileName, const std::vector<int>* MergePartList) {
  std::vector<int> All;
  if (MergePartList == nullptr) {
    for (int Part = 0; Part < static_cast<int>(m_PartIndex.size()); ++Part) All.push_back(Part);
    MergePartList = &All;
  }
  const std::string Name = LibraryNameOfFolder(m_sDir);
  // The header block from the description, all zeros for a WZL library, goes to every merge call.
  TMemoryStream Header(std::string(reinterpret_cast<const char*>(m_DataHeader.data()), m_DataHeader.size()));
  // All parts as one run: one flush to the disk at its end.
  TMergeRun Run(sFileName);
  for (int Part : *MergePartList) {
    const std::string Bytes = ReadWholeFile(PartFilePath(m_sDir, Name, m_Format, Part));
    int32_t StartIndex = 0, EndIndex = 0;
    // A listed part number that the description does not know is skipped.
    if (GetPartRange(Part, StartIndex, EndIndex))
      Run.Merge(StartIndex, EndIndex, m_ImageCount, m_Format, Bytes, Header);
  }
  Run.Finish();
}
