/*
 * Plans, reports and carries out the publishing of a target folder to a TPublishDest. PlanPublish
 * walks the target, looks each file up in the destination's listing by upper-cased name and sorts
 * it into Changed, Kept or Stale. PublishReport turns that plan into the dry-run lines and groups
 * part files under the description of the same library. RunPublish takes the finished plan, stages
 * every changed file, places them one kind at a time in the order Changed was sorted into, and
 * then removes stale files when pruning.
 */
#include "app/Publish.h"

#include "parts/MiniDataFormat.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/Platform.h"
#include "support/Streams.h"
#include "support/TextUtil.h"

#include <algorithm>
#include <map>

namespace {

const char* const PackageName = "MiniVer.OrvoVer";
const char* const WebConfigName = "web.config";

// The number of a part file's extension (".wzl12": 12); -1 for any other extension.
int64_t PartNumber(const std::string& UpperExt) {
  // Only .WZL or .DATA followed by one to nine digits counts, which keeps the number within
  // stoll's range. For example, ".WZL12" has size 6, which is above 4 and at most 13, and a
  // matching prefix, so the result is 12. A bare ".WZL" is rejected by the size test, so stoll
  // never sees an empty string.
  for (const std::string Kind : {".WZL", ".DATA"}) {
    if (UpperExt.size() <= Kind.size() || UpperExt.size() > Kind.size() + 9 ||
        UpperExt.compare(0, Kind.size(), Kind) != 0)
      continue;
    if (std::all_of(UpperExt.begin() + static_cast<std::ptrdiff_t>(Kind.size()), UpperExt.end(),
                    [](char C) { return C >= '0' && C <= '9'; }))
      return std::stoll(UpperExt.substr(Kind.size()));
  }
  return -1;
}

// The number of parts a description names; -1 when it cannot be read.
int32_t DescribedParts(const std::string& Path) {
  try {
    TFileStream File(Path, TFileMode::fmOpenRead);
    // The part count is the size of PartEnds. An EOrvoError raised while opening or reading gives
    // -1; other exceptions pass through.
    return static_cast<int32_t>(ReadMiniData(File).PartEnds.size());
  } catch (const EOrvoError&) {
    return -1;
  }
}

// Name carries the folder prefix, so only a package or web.config at the target's root matches by
// name. One in a subfolder falls through to the extension tests.
TPublishKind KindOf(const std::string& Name) {
  if (SameText(Name, PackageName)) return TPublishKind::pkPackage;
  if (SameText(Name, WebConfigName)) return TPublishKind::pkWebConfig;
  const std::string Ext = UpperCase(ExtractFileExt(Name));
  if (Ext == ".MINIDATA") return TPublishKind::pkDescription;
  if (Ext == ".Z") return TPublishKind::pkZFile;
  // Unrelated files also land here, so they are placed in the first group together with the part
  // files.
  return TPublishKind::pkPart;  // part files and whatever else the target holds
}

// Files of the builder's kinds only: what a package names, or what its descriptions cut.
bool IsBuilderOutput(const std::string& Name) {
  const std::string Ext = UpperCase(ExtractFileExt(Name));
  // This test limits what can become Stale, so a destination file such as an HTML page is never
  // removed.
  return Ext == ".MINIDATA" || Ext == ".Z" || PartNumber(Ext) >= 0;
}

void ListTarget(const std::string& Folder, const std::string& Prefix, std::vector<TPublishFile>& Into) {
  for (const TDirEntry& E : ListDirectory(Folder)) {
    if (E.IsDirectory) {
      ListTarget(Folder + E.Name + "\\", Prefix + E.Name + "\\", Into);
      continue;
    }
    const std::string Name = Prefix + E.Name;
    // Only descriptions get Parts read from their content; every other file keeps -1.
    TPublishFile File{Name, std::max<int64_t>(FileSizeOf(Folder + E.Name), 0), KindOf(Name), false};
    if (File.Kind == TPublishKind::pkDescription) File.Parts = DescribedParts(Folder + E.Name);
    Into.push_back(File);
  }
}

std::string Bytes(int64_t N) { return std::to_string(N) + " bytes"; }

std::string Padded(const std::string& Text, std::size_t Width) {
  // Text that fills the width still gets one space, so columns stay apart: Padded("changed", 9)
  // gives "changed  ".
  return Text.size() >= Width ? Text + " " : Text + std::string(Width - Text.size(), ' ');
}

// The library a part file or description belongs to: its name without extension.
std::string LibraryKey(const std::string& Name) { return UpperCase(ChangeFileExt(Name, "")); }

}  // namespace

TPublishPlan PlanPublish(const std::string& Target, TPublishDest& Dest) {
  const std::string Root = IncludeTrailingBackslash(Target);
  if (!FileExists(Root + PackageName))
    throw EOrvoError("\"" + DisplayPath(Root) + "\" holds no " + PackageName + ": build the target before publishing it");
  std::vector<TPublishFile> Files;
  ListTarget(Root, "", Files);
  const std::map<std::string, TDestFile> There = Dest.ListFiles();

  // Sizes that differ tell a change at once; equal sizes are settled by content.
  std::vector<TPublishFile*> Undecided;
  std::vector<std::string> AskNames;
  TPublishPlan Plan;
  for (TPublishFile& F : Files) {
    // Keys on both sides are upper-cased, so a file whose name differs only in case is matched,
    // not counted as new.
    const auto Found = There.find(UpperCase(F.Name));
    F.New = Found == There.end();
    // A size difference decides Changed without hashing. Equal sizes are hashed locally when the
    // listing has an MD5; otherwise they are deferred, so the destination is asked once for all of
    // them.
    if (F.New || Found->second.Size != F.Size) {
      Plan.Changed.push_back(F);
    } else if (!Found->second.MD5.empty()) {
      (GetFileMD5(Root + F.Name) == Found->second.MD5 ? Plan.Kept : Plan.Changed).push_back(F);
    } else {
      Undecided.push_back(&F);
      // The destination's own spelling is sent. Undecided points into Files, which no longer
      // grows, so the pointers stay valid.
      AskNames.push_back(Found->second.Name);
    }
  }
  if (!Undecided.empty()) {
    const std::map<std::string, std::string> Digests = Dest.ContentMD5(AskNames);
    for (TPublishFile* F : Undecided) {
      const auto Found = Digests.find(UpperCase(F->Name));
      // A file that ContentMD5 did not return counts as changed.
      const bool Same = Found != Digests.end() && Found->second == GetFileMD5(Root + F->Name);
      (Same ? Plan.Kept : Plan.Changed).push_back(*F);
    }
  }
  // Kind's enum order is the placing order, and names break ties. Only Changed is sorted.
  std::stable_sort(Plan.Changed.begin(), Plan.Changed.end(), [](const TPublishFile& A, const TPublishFile& B) {
    return A.Kind != B.Kind ? A.Kind < B.Kind : UpperCase(A.Name) < UpperCase(B.Name);
  });
  std::map<std::string, bool> InTarget;
  for (const TPublishFile& F : Files) InTarget[UpperCase(F.Name)] = true;
  // Stale follows the order of the destination map's upper-cased keys.
  for (const auto& [Key, File] : There)
    if (!InTarget.count(Key) && IsBuilderOutput(File.Name)) Plan.Stale.push_back(File.Name);
  return Plan;
}

std::vector<std::string> PublishReport(const TPublishPlan& Plan, bool Prune) {
  std::vector<std::string> Lines;
  // This line appears only when nothing would be copied and nothing removed.
  if (Plan.Changed.empty() && (Plan.Stale.empty() || !Prune)) Lines.push_back("Nothing to copy: the destination holds the target already.");
  int64_t Copied = 0;
  for (const TPublishFile& F : Plan.Changed) {
    Lines.push_back(Padded(F.New ? "new" : "changed", 9) + Padded(DisplayPath(F.Name), 48) + Bytes(F.Size));
    Copied += F.Size;
  }
  for (const std::string& Name : Plan.Stale)
    Lines.push_back(Padded(Prune ? "remove" : "stale", 9) + DisplayPath(Name) + (Prune ? "" : " (kept without --prune)"));
  // Stale files count as removed only when Prune is set.
  Lines.push_back(std::to_string(Plan.Changed.size()) + " files to copy (" + Bytes(Copied) + "), " +
                  std::to_string(Prune ? Plan.Stale.size() : 0) + " to remove, " + std::to_string(Plan.Kept.size()) +
                  " unchanged.");

  // Clients read the package when they start; a library whose description
  // changed is dropped by every client that holds it and fetched again part by
  // part as its images are asked for; a .z file is fetched whole.
  // Part files beyond those the description names (left by an earlier, longer
  // cut) are never asked for.
  struct TLibrary {
    std::string Name;
    bool DescriptionChanged = false, New = false;
    int32_t Described = -1;
    int Parts = 0, ChangedParts = 0;
    int64_t Bytes = 0;
  };
  std::map<std::string, TLibrary> Libraries;
  for (const std::vector<TPublishFile>* List : {&Plan.Changed, &Plan.Kept})
    for (const TPublishFile& F : *List)
      if (F.Kind == TPublishKind::pkDescription) {
        TLibrary& L = Libraries[LibraryKey(F.Name)];
        L.Name = ChangeFileExt(F.Name, "");
        // The library is marked changed only when its description came from Changed.
        L.DescriptionChanged = List == &Plan.Changed;
        L.New = F.New;
        L.Described = F.Parts;
      }
  for (const std::vector<TPublishFile>* List : {&Plan.Changed, &Plan.Kept})
    for (const TPublishFile& F : *List) {
      if (F.Kind != TPublishKind::pkPart) continue;
      // "Lib.wzl3" gives number 3 and key "LIB", which matches the library of "Lib.MiniData".
      const int64_t Number = PartNumber(UpperCase(ExtractFileExt(F.Name)));
      const auto Found = Libraries.find(LibraryKey(F.Name));
      if (Number < 0 || Found == Libraries.end()) continue;  // no description names it
      TLibrary& L = Found->second;
      // With Described = 4, parts 0 to 3 are counted and part 4 is skipped. With -1 (unreadable),
      // every numbered part is counted.
      if (L.Described >= 0 && Number >= L.Described) continue;
      ++L.Parts;
      L.Bytes += F.Size;
      // The bool adds 1 only for parts from Changed.
      L.ChangedParts += List == &Plan.Changed;
    }
  Lines.push_back("What every client downloads because of it:");
  int64_t Total = 0;
  for (const TPublishFile& F : Plan.Changed)
    if (F.Kind == TPublishKind::pkPackage) {
      Lines.push_back("  " + Padded("package " + DisplayPath(F.Name), 56) + Bytes(F.Size) + " (when it starts)");
      Total += F.Size;
    }
  for (const auto& [Key, L] : Libraries) {
    // A listed library adds all its counted bytes, not just the changed parts: with 1 of 5 parts
    // changed, all five parts' bytes go into the total.
    if (!L.DescriptionChanged && L.ChangedParts == 0) continue;
    const std::string Why = L.New ? "new library" : std::to_string(L.ChangedParts) + " of " + std::to_string(L.Parts) +
                                                        " parts changed, the library is fetched again";
    Lines.push_back("  " + Padded("library " + DisplayPath(L.Name), 56) + Bytes(L.Bytes) + " in " +
                    std::to_string(L.Parts) + " parts, as its images are asked for (" + Why + ")");
    Total += L.Bytes;
  }
  for (const TPublishFile& F : Plan.Changed)
    if (F.Kind == TPublishKind::pkZFile) {
      Lines.push_back("  " + Padded("file " + DisplayPath(F.Name), 56) + Bytes(F.Size) + " (when it is asked for)");
      Total += F.Size;
    }
  Lines.push_back("  " + Padded("total", 56) + Bytes(Total));
  return Lines;
}

void RunPublish(const TPublishPlan& Plan, const std::string& Target, TPublishDest& Dest, bool Prune,
                const std::function<void(const std::string&)>& Log) {
  const std::string Root = IncludeTrailingBackslash(Target);
  std::vector<std::string> All;
  for (const TPublishFile& F : Plan.Changed) All.push_back(F.Name);
  // The destructor runs Dest.Finish whether the function returns or Stage, Place or Remove raises.
  struct TFinish {
    TPublishDest& Dest;
    ~TFinish() { Dest.Finish(); }
  } Finish{Dest};
  // Every changed file is staged before anything is placed, so a failed upload leaves no name in
  // the destination changed.
  if (!All.empty()) Dest.Stage(Root, All);
  // One group per kind, each in place before the next begins.
  for (std::size_t I = 0; I < Plan.Changed.size();) {
    std::vector<std::string> Group;
    std::size_t J = I;
    // Changed is sorted by kind, so each run of equal Kind is one group: kinds Part, Part,
    // Description, Package give groups of 2, 1 and 1. Lines are logged only after Place returns.
    for (; J < Plan.Changed.size() && Plan.Changed[J].Kind == Plan.Changed[I].Kind; ++J)
      Group.push_back(Plan.Changed[J].Name);
    Dest.Place(Root, Group);
    for (; I < J; ++I)
      Log(Padded(Plan.Changed[I].New ? "new" : "changed", 9) + Padded(DisplayPath(Plan.Changed[I].Name), 48) +
          Bytes(Plan.Changed[I].Size));
  }
  // Removal comes after every group, so after the package is in place.
  if (Prune && !Plan.Stale.empty()) {
    Dest.Remove(Plan.Stale);
    for (const std::string& Name : Plan.Stale) Log(Padded("removed", 9) + DisplayPath(Name));
  }
}
