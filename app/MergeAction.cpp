/*
 * Merges one library folder's parts back into a library file. Both folders must be given, and the
 * part folder gets a trailing separator before TWzlMerge reads it. A false result from SaveToDir
 * is raised naming the MiniData description path expected for that folder.
 */
#include "app/MergeAction.h"

#include "parts/WzlMerge.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"

void MergePartFolder(const std::string& PartDir, const std::string& OutDir, const std::vector<int>* Parts) {
  if (PartDir.empty()) throw EOrvoError("文件夹不存在无法合并");
  if (OutDir.empty()) throw EOrvoError("合并需要保存到的文件夹没有设置");
  const std::string Dir = IncludeTrailingBackslash(PartDir);
  TWzlMerge Merger(Dir);
  if (!Merger.SaveToDir(IncludeTrailingBackslash(OutDir), Parts))
    throw EOrvoError("没有可以合并的 MiniData 描述 : " + DisplayPath(MiniDataFilePath(Dir, LibraryNameOfFolder(Dir))));
}
