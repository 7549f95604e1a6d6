#include "app/CompressStep.h"

#include "app/ZFile.h"
#include "support/MD5Text.h"
#include "support/Platform.h"

TCompressResult CompressOneFile(const std::string& Source, const std::string& ZPath, const std::string& Label,
                                const std::function<void(const std::string&)>& Log) {
  Log("[处理" + Label + "文件:] " + Source);
  const std::string MD5 = GetFileMD5(Source);
  if (ZFileUpToDate(ZPath, MD5)) {
    Log("[" + Label + "无需更新:] " + Source);
    return TCompressResult::crUpToDate;
  }
  const std::string Folder = ExtractFilePath(ZPath);
  if (!Folder.empty() && !DirectoryExists(Folder)) ForceDirectories(Folder);
  WriteZFile(Source, ZPath, MD5);
  return TCompressResult::crWritten;
}
