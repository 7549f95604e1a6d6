#pragma once
// TMiniResFilePackage: writer and reader of the micro-client package
// MiniVer.OrvoVer (layout in PackageBody.h). Loaded, it holds one part table
// per library, keyed by the upper-cased library name (Data\Items is DATA\ITEMS,
// Data\Items.old is DATA\ITEMS.OLD), and an MD5 per file: each .z file under
// its upper-cased name (MAP\0.MAP) and each library under its name as stored
// (Data\Items). It owns its part tables.
//
// A library name is the library file's relative path without the file's
// extension, and may hold dots of its own; lookups by a library file name
// (Data\Items.old.wzl) drop that one extension.
// Lookups never raise; before a successful load they all answer negatively.
#include "package/ImageFilePartInfo.h"
#include "support/Streams.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum TSoundFormat : uint8_t { sfNone, sfWav, sfMp3, sfOgg };

using TEnumImagePartProc = std::function<void(const std::string& Name, TImageFilePartInfo& PartInfo)>;
using TEnumFileName = std::function<void(const std::string& FileName, const std::string& MD5)>;
// Receives one line per listed file that had to be left out of a package.
using TPackageWarning = std::function<void(const std::string& Text)>;

// The lookup key of a library file name: separators as backslashes, the last
// extension of the file name removed, upper-cased (data/items.wzl: DATA\ITEMS).
std::string GetPartInfoKey(const std::string& Name);

class TMiniResFilePackage {
public:
  // The folder text removed from full paths (with its trailing separator).
  void SetRoot(const std::string& Path) { FRoot = Path; }

  // Writes the package of the listed .MiniData and .z files (other paths are
  // not looked at) to DstFileName by temporary file and rename, once every file
  // it names is on the disk; it is there too when this returns. A listed file
  // that does not exist is left out; one that cannot be read, is not a valid
  // description or .z file, or is a description outside a library folder is
  // left out with a warning. Raises EOrvoError when the package cannot be
  // written. Answers true when written.
  bool BuildPackage(const std::vector<std::string>& FileList, const std::string& DstFileName,
                    const std::string& Password);
  void SetOnWarning(TPackageWarning OnWarning) { FOnWarning = std::move(OnWarning); }

  // A missing file loads nothing and raises nothing.
  void LoadPackageFromFile(const std::string& FileName, const std::string& Password);
  // Reads a package from the stream's position to its end, replacing what
  // the object held. A damaged package raises EOrvoError and changes nothing;
  // a wrong password (while CheckPassword) leaves both tables empty and
  // Inited false.
  void LoadPackageFromStream(TStream& Stream, const std::string& Password);
  bool PasswordMatches(const std::string& Password) const;

  void EachImage(const TEnumImagePartProc& Proc) const;
  void EachFileMD5(const TEnumFileName& Proc) const;
  // FileName with the root removed, upper-cased, looked up among the MD5s.
  bool IncludeFile(const std::string& FileName) const;
  // The format of the library of FileName (root removed), or wNone.
  TWZLDATAFormat IncludeImageFile(const std::string& FileName) const;
  // The first of FileName's .WAV, .MP3 and .OGG forms that the package holds.
  TSoundFormat IncludeSoundFile(const std::string& SoudFileName) const;
  // FileName is relative to the client folder (Data\Items.wzl). The part
  // table stays owned by the package.
  bool TryGetImagePartInfo(const std::string& FileName, TImageFilePartInfo*& PartInfo) const;
  // Creates, under the current folder, every library's folder and its empty
  // placeholder library. Every name is checked before anything is created: a
  // name that could leave the current folder raises EOrvoError.
  void BuildAllMiniResourceEmptyFile() const;

  bool Inited() const { return FInited; }
  bool CheckPassword() const { return FCheckPassword; }
  void SetCheckPassword(bool Value) { FCheckPassword = Value; }

private:
  // Path with separators as backslashes and every occurrence of the root removed.
  std::string RelativeName(const std::string& Path) const;
  void Warn(const std::string& Path, const std::string& Why) const;

  std::string FRoot;
  std::map<std::string, std::unique_ptr<TImageFilePartInfo>> FImagePartHash;
  std::map<std::string, std::string> FFileMD5;
  std::string FPassWordMD5;
  bool FInited = false;
  bool FCheckPassword = true;
  TPackageWarning FOnWarning;
};
