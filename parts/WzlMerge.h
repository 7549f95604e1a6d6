#pragma once
// TWzlMerge puts the part files of one library folder back into a library
// file of the format they were cut from, all parts or the listed ones, one
// part at a time (MergePart). The folder is named after the library and holds
// Name.MiniData and the part files Name.wzl0, Name.wzl1, ... or Name.data0, ...
#include "parts/MiniDataFormat.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TWzlMerge {
public:
  // sDir is the library folder, ending with a backslash. Raises EOrvoError
  // "文件夹不存在无法合并" when no folder exists there.
  explicit TWzlMerge(const std::string& sDir);

  // Merges into sDir + Name + ".wzl" (WZL) or sDir + Name + ".Data" (.data; an
  // existing Name.data is the same file). MergePartList null: every part in
  // order. False, with nothing done, when the folder path does not end with a
  // backslash or holds no description of either kind. Raises EOrvoError for a
  // damaged description, a missing or damaged part file, and the file
  // system's errors; parts merged before the failure stay merged.
  bool SaveToDir(const std::string& sDir, const std::vector<int>* MergePartList);
  // The description's image count, part ends and format, once read.
  int32_t ImageCount() const { return m_ImageCount; }
  const std::vector<int32_t>& PartIndex() const { return m_PartIndex; }
  TWZLDATAFormat Format() const { return m_Format; }

private:
  bool LoadMiniData();
  bool GetPartRange(int Part, int32_t& StartIndex, int32_t& EndIndex) const;
  void MergeParts(const std::string& sFileName, const std::vector<int>* MergePartList);

  std::string m_sDir;
  std::vector<int32_t> m_PartIndex;
  int32_t m_ImageCount = 0;
  TWZLDATAFormat m_Format = wNone;
  std::array<uint8_t, DataHeaderBlockSize> m_DataHeader{};
};
