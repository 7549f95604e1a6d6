/*
 * A local folder destination. Its listing carries no MD5, so equal-sized files are settled through
 * ContentMD5, which hashes the destination copies. Place streams each file through
 * TAtomicFileStream and commits it; Stage and Finish do nothing.
 */
#include "app/PublishFolder.h"

#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/Platform.h"
#include "support/Streams.h"
#include "support/TextUtil.h"

#include <cerrno>
#include <cstring>

namespace {

void ListInto(const std::string& Folder, const std::string& Prefix, std::map<std::string, TDestFile>& Into) {
  for (const TDirEntry& E : ListDirectory(Folder)) {
    const std::string Name = Prefix + E.Name;
    if (E.IsDirectory)
      ListInto(Folder + E.Name + "\\", Name + "\\", Into);
    else
      Into[UpperCase(Name)] = {Name, std::max<int64_t>(FileSizeOf(Folder + E.Name), 0), ""};
  }
}

}  // namespace

TFolderDest::TFolderDest(const std::string& Folder) : FRoot(IncludeTrailingBackslash(Folder)) {
  if (!DirectoryExists(FRoot)) throw EOrvoError("The destination folder \"" + DisplayPath(Folder) + "\" does not exist");
}

std::map<std::string, TDestFile> TFolderDest::ListFiles() {
  std::map<std::string, TDestFile> Files;
  ListInto(FRoot, "", Files);
  return Files;
}

std::map<std::string, std::string> TFolderDest::ContentMD5(const std::vector<std::string>& Names) {
  std::map<std::string, std::string> Digests;
  for (const std::string& Name : Names) Digests[UpperCase(Name)] = GetFileMD5(FRoot + Name);
  return Digests;
}

void TFolderDest::Place(const std::string& Target, const std::vector<std::string>& Names) {
  for (const std::string& Name : Names) {
    const std::string To = FRoot + Name;
    const std::string Folder = ExtractFilePath(To);
    // Subfolders the target has and the destination lacks are created before writing.
    if (!DirectoryExists(Folder)) ForceDirectories(Folder);
    TAtomicFileStream Out(To);
    const bool Read = ReadFileBlocks(Target + Name, [&Out](const unsigned char* Data, std::size_t Size) {
      Out.WriteBuffer(Data, static_cast<int64_t>(Size));
    });
    // A read failure raises before Commit, leaving any files of the list not yet placed untouched.
    if (!Read) throw EOrvoError("Cannot read \"" + DisplayPath(Target + Name) + "\". " + std::strerror(errno));
    Out.Commit();
  }
}

void TFolderDest::Remove(const std::vector<std::string>& Names) {
  for (const std::string& Name : Names)
    if (!DeleteFileAt(FRoot + Name) && FileExists(FRoot + Name))
      throw EOrvoError("Cannot remove \"" + DisplayPath(FRoot + Name) + "\". " + std::strerror(errno));
}
