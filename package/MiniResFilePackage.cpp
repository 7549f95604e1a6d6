/*
 * Builds and loads micro-client packages. BuildPackage collects each listed .MiniData description
 * under its folder name and each .z file's recorded MD5 under its name without the extension. It
 * adds an encoded password digest and writes the compressed body. LoadPackageFromStream turns the
 * body back into two maps: part tables keyed by upper-case library name, and file names mapped to
 * MD5s. The Include queries strip the package root and look names up in those maps.
 */
#include "package/MiniResFilePackage.h"

#include "package/PackageBody.h"
#include "package/PreparationPath.h"
#include "parts/ZFileHeader.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/PasswordCodec.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <zlib.h>

#include <cstring>

namespace {

std::string WithBackslashes(std::string_view Path) { return StringReplaceAll(Path, "/", "\\"); }

std::string WithoutExtension(const std::string& Name) {
  // Drops only the last extension: Data\Items.old.wzl becomes Data\Items.old.
  return Name.substr(0, Name.size() - ExtractFileExt(Name).size());
}

// The .MiniData bytes of Path after checking that they form a description.
std::string ReadDescription(const std::string& Path) {
  std::string Bytes = ReadWholeFile(Path);
  TMemoryStream Stream(Bytes);
  // Parsed only so that a bad description raises; the bytes are returned unchanged.
  ReadMiniData(Stream);
  return Bytes;
}

// The MD5 text recorded in the header of the .z file at Path.
std::string ReadZDigest(const std::string& Path) {
  const std::optional<TZFileHeader> Header = ReadZFileHeader(Path);
  if (!Header) throw EOrvoError(".z 文件头不完整");
  if (!Header->MagicOk) throw EOrvoError(".z 文件标识不对");
  return Header->MD5;
}

}  // namespace

// Key for the part-table map: data/Items.wzl gives DATA\ITEMS.
std::string GetPartInfoKey(const std::string& Name) { return UpperCase(WithoutExtension(WithBackslashes(Name))); }

std::string TMiniResFilePackage::RelativeName(const std::string& Path) const {
  // Removes the root wherever it occurs in the path, not only at its start.
  return StringReplaceAll(WithBackslashes(Path), WithBackslashes(FRoot), "");
}

void TMiniResFilePackage::Warn(const std::string& Path, const std::string& Why) const {
  if (FOnWarning) FOnWarning("[警告] 未放入微端包 : " + Path + " (" + Why + ")");
}

bool TMiniResFilePackage::BuildPackage(const std::vector<std::string>& FileList, const std::string& DstFileName,
                                       const std::string& Password) {
  TPackageBody Body;
  for (const std::string& Path : FileList) {
    if (UpperCase(ExtractFileExt(Path)) != ".MINIDATA" || !FileExists(Path)) continue;
    const std::string Folder = ExtractFilePath(RelativeName(Path));
    // A description must sit in a folder below the root. The folder without its trailing separator
    // becomes the library name, so Data\Items\x.MiniData is stored as Data\Items.
    if (Folder.empty()) {
      Warn(Path, "描述文件不在库文件夹中");
      continue;
    }
    try {
      Body.Descriptions.push_back({Folder.substr(0, Folder.size() - 1), ReadDescription(Path)});
    } catch (const EOrvoError& E) {
      Warn(Path, E.what());
    }
  }
  for (const std::string& Path : FileList) {
    if (UpperCase(ExtractFileExt(Path)) != ".Z" || !FileExists(Path)) continue;
    const std::string Name = RelativeName(Path);
    try {
      // The name minus its 2-character .z extension.
      Body.Digests.push_back({Name.substr(0, Name.size() - 2), ReadZDigest(Path)});
    } catch (const EOrvoError& E) {
      Warn(Path, E.what());
    }
  }
  // Only an encoded digest of the password goes into the package.
  Body.PasswordBlock = EncodeSource(GetStrMD5(Password));
  // Every description and .z file it names reaches the disk first.
  WriteFileAtomic(DstFileName, CompressPackageBody(PackageBodyBytes(Body)), TCommitOrder::coNamesOthers);
  return true;
}

void TMiniResFilePackage::LoadPackageFromFile(const std::string& FileName, const std::string& Password) {
  if (!FileExists(FileName)) return;
  // A file larger than compressBound of the largest body cannot be a package, so it is refused
  // before it is read.
  if (FileSizeOf(FileName) > static_cast<int64_t>(compressBound(MaxPackageBodySize)))
    throw EOrvoError("微端包文件损坏 : " + FileName + " 大于任何微端包");
  TMemoryStream Stream(ReadWholeFile(FileName));
  LoadPackageFromStream(Stream, Password);
}

void TMiniResFilePackage::LoadPackageFromStream(TStream& Stream, const std::string& Password) {
  const int64_t Size = Stream.Size() - Stream.Position();
  if (Size > static_cast<int64_t>(compressBound(MaxPackageBodySize))) throw EOrvoError("微端包文件损坏 : 大于任何微端包");
  // Takes every byte left from the current position.
  std::string Packed(static_cast<std::size_t>(std::max<int64_t>(Size, 0)), '\0');
  Stream.ReadBuffer(Packed.data(), static_cast<int64_t>(Packed.size()));
  const TPackageBody Body = ReadPackageBody(InflatePackage(Packed));

  std::map<std::string, std::unique_ptr<TImageFilePartInfo>> Parts;
  for (const TPackageEntry& E : Body.Descriptions) {
    auto Info = std::make_unique<TImageFilePartInfo>();
    TMemoryStream Description(E.Content);
    try {
      // Without this check, an entry lacking the magic would load nothing and raise nothing.
      if (PeekMiniDataFormat(Description) == wNone) throw EOrvoError("不是 MiniData 描述");
      Info->LoadFromStream(Description);
    } catch (const EOrvoError& Error) {
      throw EOrvoError("微端包文件损坏 : 描述条目 " + E.Name + " : " + Error.what());
    }
    Info->SetFileName(E.Name);
    // A stored name is a library name already: its dots belong to it
    // (Data\Items.old), so nothing is dropped here.
    Parts[UpperCase(WithBackslashes(E.Name))] = std::move(Info);
  }
  std::map<std::string, std::string> Files;
  // File names are keyed in upper case, as IncludeFile looks them up.
  for (const TPackageEntry& E : Body.Digests) Files[UpperCase(E.Name)] = E.Content;
  // Each library is also listed among the files with its MD5, so a .z file of the same name makes
  // the package invalid.
  for (const auto& [Key, Info] : Parts)
    if (!Files.emplace(Info->FileName(), Info->MD5()).second)
      throw EOrvoError("微端包中的库 " + Info->FileName() + " 与一个 .z 文件同名");

  // The maps are installed before the password check and cleared again if it fails, so a wrong
  // password leaves the package empty and uninitialised.
  FImagePartHash = std::move(Parts);
  FFileMD5 = std::move(Files);
  FPassWordMD5 = DecodeSource(Body.PasswordBlock);
  FInited = true;
  if (!PasswordMatches(Password)) {
    FImagePartHash.clear();
    FFileMD5.clear();
    FInited = false;
  }
}

bool TMiniResFilePackage::PasswordMatches(const std::string& Password) const {
  // With checking turned off, any password passes.
  return !FCheckPassword || GetStrMD5(Password) == FPassWordMD5;
}

void TMiniResFilePackage::EachImage(const TEnumImagePartProc& Proc) const {
  for (const auto& [Key, Info] : FImagePartHash) Proc(Info->FileName(), *Info);
}

void TMiniResFilePackage::EachFileMD5(const TEnumFileName& Proc) const {
  for (const auto& [Name, MD5] : FFileMD5) Proc(Name, MD5);
}

bool TMiniResFilePackage::IncludeFile(const std::string& FileName) const {
  return FFileMD5.count(UpperCase(RelativeName(FileName))) > 0;
}

TWZLDATAFormat TMiniResFilePackage::IncludeImageFile(const std::string& FileName) const {
  const auto Found = FImagePartHash.find(GetPartInfoKey(RelativeName(FileName)));
  return Found == FImagePartHash.end() ? wNone : Found->second->Format();
}

TSoundFormat TMiniResFilePackage::IncludeSoundFile(const std::string& SoudFileName) const {
  const std::string Name = UpperCase(RelativeName(SoudFileName));
  const struct {
    const char* Ext;
    TSoundFormat Format;
  } Kinds[] = {{".WAV", sfWav}, {".MP3", sfMp3}, {".OGG", sfOgg}};
  for (const auto& Kind : Kinds)
    if (FFileMD5.count(ChangeFileExt(Name, Kind.Ext)) > 0) return Kind.Format;
  return sfNone;
}

bool TMiniResFilePackage::TryGetImagePartInfo(const std::string& FileName, TImageFilePartInfo*& PartInfo) const {
  // Unlike the Include queries, this lookup does not strip the package root from the name.
  const auto Found = FImagePartHash.find(GetPartInfoKey(FileName));
  if (Found == FImagePartHash.end()) return false;
  PartInfo = Found->second.get();
  return true;
}

void TMiniResFilePackage::BuildAllMiniResourceEmptyFile() const {
  // Every name is checked before any folder is made, so one bad name stops the build before
  // anything is created.
  for (const auto& [Key, Info] : FImagePartHash) CheckPreparationPath(Info->FileName());
  for (const auto& [Key, Info] : FImagePartHash) {
    const std::string Folder = ".\\" + ExtractFilePath(Info->FileName());
    if (DirectoryExists(Folder)) continue;
    try {
      ForceDirectories(Folder);
    } catch (const EOrvoError&) {
      // Any failure is reported with the name of the folder.
      throw EOrvoError("创建预备文件夹:" + Folder + " 失败");
    }
  }
  // BuildEmptyFile keeps libraries that already exist and creates only the missing ones.
  for (const auto& [Key, Info] : FImagePartHash) Info->BuildEmptyFile();
}
