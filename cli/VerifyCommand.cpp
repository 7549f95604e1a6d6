// microres verify: checks a built target folder against the client folder of
// the settings before it is published, and prints every problem found.
#include "app/FileHelpers.h"
#include "app/ImageStep.h"
#include "app/WebConfig.h"
#include "cli/Commands.h"
#include "cli/InspectPackageKinds.h"
#include "cli/Settings.h"
#include "package/MiniResFilePackage.h"
#include "package/PackageBody.h"
#include "parts/MiniDataFormat.h"
#include "parts/PartFile.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <map>
#include <memory>
#include <set>

namespace {

const uint32_t ProgressEvery = 2000;  // ms between progress lines

std::string WithBackslashes(std::string_view Path) { return StringReplaceAll(Path, "/", "\\"); }

// Lists the target's descriptions and .z files once, at construction. Run then checks the listed
// libraries, stray descriptions, listed sources, .z files, the package and web.config, in that
// order. It counts every problem rather than stopping at the first, and later steps read what
// earlier ones recorded.
class TVerifier {
public:
  TVerifier(const TCliSettings& Settings, std::ostream& Out, std::ostream& Err)
      : FClient(Settings.Inputs.ClientPath), FTarget(Settings.Inputs.TargetText), FPassword(Settings.Inputs.Password),
        FList(Settings.Config.FileList), FOut(Out), FErr(Err) {
    if (FTarget.empty()) throw EOrvoError("目标文件夹没有设置");
    FTarget = IncludeTrailingBackslash(FTarget);
    FClient = IncludeTrailingBackslash(FClient);
    FRoot = FTarget.substr(0, FTarget.size() - 1);
    // Both searches recurse, and a match can be a folder, so later checks test FileExists on each
    // path.
    FindFiles(FRoot, "*.MiniData", FDescriptions, true);
    FindFiles(FRoot, "*.z", FZFiles, true);
  }

  int Run() {
    // FTotal is counted before any check so progress lines can show a total: each listed .wzl or
    // .data entry, in any letter case, plus each .z file found.
    for (const std::string& E : FList) {
      const std::string Ext = UpperCase(ExtractFileExt(E));
      if (Ext == ".WZL" || Ext == ".DATA") ++FTotal;
    }
    FTotal += static_cast<int>(FZFiles.size());
    for (const std::string& E : FList) {
      const std::string Ext = UpperCase(ExtractFileExt(E));
      // Each library is guarded alone, so one that cannot be read is one problem and the rest
      // still run.
      if (Ext == ".WZL" || Ext == ".DATA") Guarded(E, [&] { CheckLibrary(E); });
    }
    // Runs after every library, so FListedDescriptions holds each description the list accounts
    // for; paths are compared in native form.
    for (const std::string& D : FDescriptions)
      if (FileExists(D) && !FListedDescriptions.contains(NativePath(D)))
        Problem(DisplayPath(D) + ": a stale description: no library of the list has it" +
                ", and the package still publishes it (remove its folder from the target)");
    // Must precede the .z checks, which compare against the source MD5s noted here.
    NoteSources();
    // Fills FZRecorded and FZDamaged, which CheckPackage compares with the package's digests.
    for (const std::string& Z : FZFiles) Guarded(Z, [&] { CheckZFile(Z); });
    Guarded(FTarget + "MiniVer.OrvoVer", [&] { CheckPackage(); });
    Guarded(FTarget + "web.config", [&] { CheckWebConfig(); });
    FOut << "verify: " << FLibraries << " libraries (" << FParts << " part files), " << FZFiles.size()
         << " .z files, the package and web.config checked: " << FProblems << (FProblems == 1 ? " problem" : " problems")
         << "\n";
    return FProblems == 0 ? 0 : 1;
  }

private:
  void Problem(const std::string& Text) {
    ++FProblems;
    FOut << "problem: " << Text << "\n" << std::flush;
  }
  // Only EOrvoError becomes a problem named by Path; any other exception propagates out of Run.
  template <class F> void Guarded(const std::string& Path, F Check) {
    try {
      Check();
    } catch (const EOrvoError& E) {
      Problem(DisplayPath(Path) + ": " + E.what());
    }
  }
  void Progress() {
    ++FDone;
    if (GetTickCount32() - FLastProgress < ProgressEvery) return;
    FLastProgress = GetTickCount32();
    FErr << "verify: " << FDone << " of " << FTotal << " libraries and .z files checked\n" << std::flush;
  }
  // The relative name of a path under the target, with backslashes.
  std::string Relative(const std::string& Path) const {
    // Removes the backslashed root and the separator after it, e.g. C:/t/Data/a/x.MiniData with
    // root C:\t gives Data\a\x.MiniData.
    return StringReplaceAll(WithBackslashes(Path), WithBackslashes(FRoot) + "\\", "");
  }

  void CheckLibrary(const std::string& Entry);
  void CheckParts(TWMImages& Library, const std::string& Folder, const std::string& Name,
                  const TMiniDataDescription& D);
  void NoteSources();
  void CheckZFile(const std::string& Path);
  void CheckPackage();
  void CheckWebConfig();

  std::string FClient, FTarget, FRoot, FPassword;
  // FList is the stored file list; FDescriptions and FZFiles hold the .MiniData and .z paths found
  // under FRoot.
  std::vector<std::string> FList, FDescriptions, FZFiles;
  std::map<std::string, std::pair<std::string, std::string>> FZSources;  // native .z path: source, its MD5
  std::map<std::string, std::string> FZRecorded;                          // relative name: recorded MD5
  std::set<std::string> FZDamaged;                                        // relative names of unreadable .z files
  std::set<std::string> FListedDescriptions;  // native description paths of the listed libraries
  std::ostream& FOut;
  std::ostream& FErr;
  int FProblems = 0, FLibraries = 0, FParts = 0, FTotal = 0, FDone = 0;
  uint32_t FLastProgress = GetTickCount32();
};

// Resolves the entry to its library file and to the folder and description a build writes for it.
// It then requires the description's MD5, format and image count to match before comparing the
// parts.
void TVerifier::CheckLibrary(const std::string& Entry) {
  Progress();
  const TListedLibrary Listed = ListedLibraryFile(FClient, Entry);
  const std::string& L = Listed.Path;
  const bool IsData = Listed.IsData;
  const std::string Name = LibraryName(L);
  const std::string Folder = LibraryFolderPath(FTarget + ExtractFilePath(Entry), Name);
  const std::string MiniData = MiniDataFilePath(Folder, Name);
  // Noted before any early return, so a leftover description of a missing or empty library is
  // reported here, once, and skipped by Run's stray-description loop.
  FListedDescriptions.insert(NativePath(MiniData));
  // A build writes nothing for a library that is missing or has no images, so
  // a description left from an earlier build goes on being published.
  const auto Stale = [&](const std::string& Why) {
    if (FileExists(MiniData))
      Problem(DisplayPath(MiniData) + ": a stale description: " + Why +
              ", and the package still publishes it (remove its folder from the target)");
  };
  if (!FileExists(L)) {
    Problem(DisplayPath(L) + ": the listed library is missing");
    // A missing library is one problem; its leftover description, if any, is a second.
    return Stale("its library " + DisplayPath(L) + " is missing");
  }
  const std::unique_ptr<TWMImages> Library = CreateListedLibrary(Listed);
  Library->Initialize();
  ++FLibraries;

  if (Library->ImageCount() <= 0) return Stale("its library " + DisplayPath(L) + " has no images");
  if (!FileExists(MiniData)) return Problem(DisplayPath(MiniData) + ": no description of " + DisplayPath(L));
  TMemoryStream Bytes(ReadWholeFile(MiniData));
  const TMiniDataDescription D = ReadMiniData(Bytes);
  // Checked before format and count, so a library changed since the build is reported as such
  // whatever else differs.
  if (D.MD5 != GetFileMD5(L))
    return Problem(DisplayPath(MiniData) + ": records MD5 " + D.MD5 + ", the library " + DisplayPath(L) +
                   " is not that file any more: a stale description (build again)");
  // A .data library must be described as wDATA, and a .wzl one as wWZL.
  if (D.Format != (IsData ? wDATA : wWZL) || D.ImageCount != Library->ImageCount())
    return Problem(DisplayPath(MiniData) + ": describes another kind or count of images than " + DisplayPath(L));
  CheckParts(*Library, Folder, Name, D);
}

// PartEnds holds each part's last image index, inclusive, so ends {9, 19} give parts 0..9 and
// 10..19. Each part is guarded alone and stops at its first differing image.
void TVerifier::CheckParts(TWMImages& Library, const std::string& Folder, const std::string& Name,
                           const TMiniDataDescription& D) {
  int32_t Start = 0;
  for (std::size_t P = 0; P < D.PartEnds.size(); ++P) {
    const int32_t End = D.PartEnds[P];
    const std::string Path = PartFilePath(Folder, Name, D.Format, static_cast<int32_t>(P));
    ++FParts;
    Guarded(Path, [&] {
      // Returns from the lambda only; Start still advances below, so later parts keep their own
      // ranges.
      if (!FileExists(Path)) return Problem(DisplayPath(Path) + ": the part file is missing");
      const std::string Part = ReadWholeFile(Path);
      const std::vector<TPartImage> Images = ReadPartFile(Part, Start, End);
      for (int32_t I = Start; I <= End; ++I) {
        const TPartImage& Image = Images[static_cast<std::size_t>(I - Start)];
        const std::string Record = ReadStoredRecord(Library, I);
        // The part's bytes at Offset, Length long, must equal the library's stored record exactly.
        if (std::string_view(Part).substr(static_cast<std::size_t>(Image.Offset), static_cast<std::size_t>(Image.Length)) !=
            Record)
          return Problem(DisplayPath(Path) + ": image " + std::to_string(I) +
                         " differs from the library's record (" + std::to_string(Image.Length) + " bytes in the part, " +
                         std::to_string(Record.size()) + " in the library)");
      }
    });
    Start = End + 1;
  }
}

void TVerifier::NoteSources() {
  for (const std::string& E : FList) {
    const std::string Ext = UpperCase(ExtractFileExt(E));
    if (Ext == ".WZL" || Ext == ".DATA") continue;
    const std::string S = FClient + E;
    const std::string Z = Ext == ".MAP"                                        ? FTarget + "Map\\" + ExtractFileName(S) + ".z"
                          : Ext == ".WAV" || Ext == ".OGG" || Ext == ".MP3" ? FTarget + "Wav\\" + ExtractFileName(S) + ".z"
                                                                              : FTarget + E + ".z";
    if (!FileExists(S)) {
      Problem(DisplayPath(S) + ": the listed file is missing");
      continue;
    }
    if (!FileExists(Z)) {
      Problem(DisplayPath(Z) + ": no .z file of " + DisplayPath(S));
      continue;
    }
    FZSources[NativePath(Z)] = {S, GetFileMD5(S)};  // a later entry with the same output wins, as in the build
  }
}

// Checks the magic, that the content inflates to the MD5 its header records, and that this MD5 is
// its source's current one when NoteSources found the source.
void TVerifier::CheckZFile(const std::string& Path) {
  Progress();
  if (!FileExists(Path)) return;  // a folder named like a .z file
  // The relative name without .z, e.g. Map\0.map.z gives Map\0.map; the package's digests are
  // matched by this name.
  const std::string Name = Relative(Path).substr(0, Relative(Path).size() - 2);
  // Stays in FZDamaged when ReadZFileContent throws, so CheckPackage does not also report the
  // package's digest for it as naming an absent file.
  FZDamaged.insert(Name);  // until it has been read whole
  const TZFileContent Z = ReadZFileContent(Path);
  FZDamaged.erase(Name);
  FZRecorded[Name] = Z.RecordedMD5;
  if (!Z.MagicOk) Problem(DisplayPath(Path) + ": does not start with DD EE FF CC");
  if (Z.InflatedMD5 != Z.RecordedMD5)
    Problem(DisplayPath(Path) + ": inflates to MD5 " + Z.InflatedMD5 + ", the header records " + Z.RecordedMD5);
  const auto Source = FZSources.find(NativePath(Path));
  if (Source != FZSources.end() && Source->second.second != Z.RecordedMD5)
    Problem(DisplayPath(Path) + ": records MD5 " + Z.RecordedMD5 + ", its source " + DisplayPath(Source->second.first) +
            " has " + Source->second.second + " (build again)");
}

// Reports a package the password does not open, then compares its body twice. First the
// descriptions present under the target are compared with those it holds, then the .z MD5s
// recorded earlier with the digests it lists.
void TVerifier::CheckPackage() {
  const std::string Path = FTarget + "MiniVer.OrvoVer";
  if (!FileExists(Path)) return Problem(DisplayPath(Path) + ": the package is missing");
  TMiniResFilePackage Package;
  Package.LoadPackageFromFile(Path, FPassword);
  if (!Package.Inited()) Problem(DisplayPath(Path) + ": does not open with the configured password");
  const TPackageBody Body = ReadPackageBody(InflatePackage(ReadWholeFile(Path)));

  std::map<std::string, std::string> Present, Listed;
  for (const std::string& D : FDescriptions)
    if (FileExists(D)) Present[ExtractFilePath(Relative(D)).substr(0, ExtractFilePath(Relative(D)).size() - 1)] = ReadWholeFile(D);
  for (const TPackageEntry& E : Body.Descriptions) Listed[E.Name] = E.Content;
  // First reports each name the target has that the package lacks or holds with other content.
  // Then it reports each name the package lists that the target lacks, except .z files whose
  // reading failed.
  const auto Compare = [&](const char* Kind, const std::map<std::string, std::string>& Have,
                           const std::map<std::string, std::string>& Holds) {
    for (const auto& [Name, Content] : Have) {
      const auto Found = Holds.find(Name);
      if (Found == Holds.end())
        Problem(DisplayPath(Path) + ": does not list the " + Kind + " " + Name);
      else if (Found->second != Content)
        Problem(DisplayPath(Path) + ": holds an older " + Kind + " of " + Name);
    }
    for (const auto& [Name, Content] : Holds)
      if (Have.count(Name) == 0 && FZDamaged.count(Name) == 0) Problem(DisplayPath(Path) + ": lists the " + Kind + " " + Name + ", which is not there");
  };
  Compare("description", Present, Listed);
  Listed.clear();
  for (const TPackageEntry& E : Body.Digests) Listed[E.Name] = E.Content;
  Compare(".z file", FZRecorded, Listed);
}

// Reports each extension declared twice, compared without letter case. It then reports each
// extension that WebConfigExtensions derives from the target's files but that is not declared.
void TVerifier::CheckWebConfig() {
  const std::string Path = FTarget + "web.config";
  if (!FileExists(Path)) return Problem(DisplayPath(Path) + ": web.config is missing");
  const std::string Text = ReadWholeFile(Path);
  std::set<std::string> Declared;
  const std::string Key = "fileExtension=\"";
  for (std::size_t Pos = Text.find(Key); Pos != std::string::npos; Pos = Text.find(Key, Pos + 1)) {
    const std::size_t Start = Pos + Key.size();
    // With no closing quote, find gives npos and the value runs to the end of the text.
    const std::string Ext = Text.substr(Start, Text.find('"', Start) - Start);
    if (!Declared.insert(UpperCase(Ext)).second)
      Problem(DisplayPath(Path) + ": declares " + Ext + " twice (IIS then refuses every download)");
  }
  std::vector<std::string> All, Published;
  FindFiles(FRoot, "*.*", All, true);
  for (const std::string& P : All)
    if (NativePath(P) != NativePath(Path)) Published.push_back(P);
  for (const std::string& Ext : WebConfigExtensions(Published).Declared)
    if (Declared.count(UpperCase(Ext)) == 0) Problem(DisplayPath(Path) + ": does not declare " + Ext);
}

}  // namespace

int RunVerify(TCommandLine& Cmd) {
  Cmd.ExpectPositional(0, 0);
  return TVerifier(LoadSettings(Cmd), Cmd.Out(), Cmd.Err()).Run();
}
