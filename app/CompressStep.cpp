/*
 * Builds one .z file from one source. It takes the source MD5 from the given lookup, or reads the
 * file when no lookup is given. If the existing .z already records that MD5, it reports the whole
 * source size as done and writes nothing. Otherwise it rejects a folder source, creates the output
 * folder and writes the file.
 */
#include "app/CompressStep.h"

#include "app/ZFile.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/Platform.h"

TCompressResult CompressOneFile(const std::string& Source, const std::string& ZPath, const std::string& Label,
                                const std::function<void(const std::string&)>& Log,
                                const std::function<void(int64_t)>& Progress,
                                const TFileMD5Source& SourceMD5) {
  Log("[处理" + Label + "文件:] " + Source);
  const std::string MD5 = SourceMD5 ? SourceMD5(Source, {}) : GetFileMD5(Source);
  if (ZFileUpToDate(ZPath, MD5)) {
    Log("[" + Label + "无需更新:] " + Source);
    if (Progress) Progress(FileSizeOf(Source) > 0 ? FileSizeOf(Source) : 0);
    return TCompressResult::crUpToDate;
  }
  if (DirectoryExists(Source))
    throw EOrvoError("Cannot compress \"" + DisplayPath(Source) + "\": it is a folder, not a file");
  const std::string Folder = ExtractFilePath(ZPath);
  if (!Folder.empty() && !DirectoryExists(Folder)) ForceDirectories(Folder);
  WriteZFile(Source, ZPath, MD5, Progress);
  return TCompressResult::crWritten;
}
