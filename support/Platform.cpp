/*
 * Implements the system-independent half of the platform layer: splitting path text, resolving
 * paths against the disk without regard to case, creating and listing folders, wildcard matching,
 * naming and cleaning up work files, reading whole files, and replaceable clocks. NativePath is
 * the common entry point: FileExists, DirectoryExists, ForceDirectories, DeleteFileAt,
 * ListDirectory and RemoveKilledRunFiles all pass their path through it first. A process-wide name
 * cache, guarded by its own mutex, lets repeated lookups in one folder reuse a single listing
 * while any TNameCacheScope lives, and it is cleared when the outermost scope ends. Tests can swap
 * the tick and local-time sources, each under its own lock.
 */
#include "support/Platform.h"

#include "support/EOrvoError.h"
#include "support/PlatformSystem.h"
#include "support/TextUtil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

// The half of the platform layer that is the same on every system; the
// system's own calls are in PlatformPosix.cpp and PlatformWindows.cpp.

using PlatformSystem::Separator;

// ---- path text ----

bool IsPathDelimiter(char C) { return C == '\\' || C == '/'; }

namespace {

// Index just after the last separator or drive colon.
std::size_t NameStart(std::string_view Path) {
  // Scans from the end, so the last separator or colon wins: "a/b\c" gives 4 and "C:x.txt" gives
  // 2. With neither, 0 makes the whole path the name.
  for (std::size_t I = Path.size(); I > 0; --I)
    if (IsPathDelimiter(Path[I - 1]) || Path[I - 1] == ':') return I;
  return 0;
}

}  // namespace

std::string ExtractFileName(std::string_view Path) { return std::string(Path.substr(NameStart(Path))); }

std::string ExtractFilePath(std::string_view Path) { return std::string(Path.substr(0, NameStart(Path))); }

std::string ExtractFileExt(std::string_view Path) {
  const std::size_t Start = NameStart(Path);
  const std::size_t Dot = Path.rfind('.');
  // A dot before the name start lies in a folder component, so "dir.v2/readme" has no extension. A
  // leading dot counts, so ".profile" is all extension.
  if (Dot == std::string_view::npos || Dot < Start) return {};
  return std::string(Path.substr(Dot));
}

std::string ChangeFileExt(std::string_view Path, std::string_view Ext) {
  const std::string Old = ExtractFileExt(Path);
  // Cuts the old extension's length off the end and appends Ext. "a/b.txt" with ".bak" gives
  // "a/b.bak"; a path without an extension just gets Ext appended.
  return std::string(Path.substr(0, Path.size() - Old.size())) + std::string(Ext);
}

std::string ExtractFileNameNoExt(std::string_view Path) {
  const std::string Name = ExtractFileName(Path);
  const std::string Ext = ExtractFileExt(Name);
  // The extension is taken from the name alone, so a dot in a folder cannot shorten the result.
  return Name.substr(0, Name.size() - Ext.size());
}

std::string IncludeTrailingBackslash(std::string_view Path) {
  std::string Result(Path);
  // Appends a backslash on every system, and an empty path becomes "\"; NativePath later maps it
  // to the native separator.
  if (Result.empty() || !IsPathDelimiter(Result.back())) Result += '\\';
  return Result;
}

std::string DisplayPath(std::string_view Path) {
  std::string Result(Path);
  for (char& C : Result)
    if (IsPathDelimiter(C)) C = Separator;
  return Result;
}

bool IsAbsolutePath(std::string_view Path) {
  // Three characters are enough for any root such as "C:\". Mapping them to the native separator
  // lets the system's RootLength recognise either separator.
  std::string Mapped(Path.substr(0, 3));
  for (char& C : Mapped)
    if (IsPathDelimiter(C)) C = Separator;
  return PlatformSystem::RootLength(Mapped) > 0;
}

// ---- names on disk ----

namespace {

// The name in Folder that equals Name without regard to case; of several, the
// first in byte order, so the choice does not depend on the directory's order.
bool ListCaseless(const std::string& Folder, const std::string& Name, std::string& Found) {
  std::vector<PlatformSystem::TFolderEntry> Entries;
  if (!PlatformSystem::ReadFolder(Folder, Entries, false)) return false;
  bool Any = false;
  for (const auto& Entry : Entries) {
    if (!SameText(Entry.Name, Name)) continue;
    // Among several matches it keeps the smallest in byte order. "README" and "Readme" both match
    // "readme", and "README" wins because 'E' sorts before 'e'.
    if (!Any || Found.compare(Entry.Name) > 0) Found = Entry.Name;
    Any = true;
  }
  return Any;
}

// The folders listed while a TNameCacheScope lives: upper-case name to the
// name on disk (or the spelling first asked for, for a missing name).
struct TNameCache {
  std::mutex Lock;
  int Depth = 0;
  // Maps each folder path to a map from upper-cased name to its spelling. Depth counts the live
  // scopes, so nested scopes share one cache.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> Folders;
};

TNameCache& NameCache() {
  static TNameCache Cache;
  return Cache;
}

bool FindCaseless(const std::string& Folder, const std::string& Name, std::string& Found) {
  TNameCache& Cache = NameCache();
  std::lock_guard<std::mutex> Guard(Cache.Lock);
  // Outside every scope, each lookup reads the folder again.
  if (Cache.Depth == 0) return ListCaseless(Folder, Name, Found);
  // The first lookup in a folder creates its entry. If ReadFolder fails, the listing stays empty,
  // and every name there counts as missing until the last scope ends.
  auto [Listed, New] = Cache.Folders.try_emplace(Folder);
  auto& Names = Listed->second;
  if (New) {
    std::vector<PlatformSystem::TFolderEntry> Entries;
    PlatformSystem::ReadFolder(Folder, Entries, false);
    for (const auto& Entry : Entries) {
      auto [It, First] = Names.try_emplace(UpperCase(Entry.Name), Entry.Name);
      // Uses the same tie rule as ListCaseless, so cached and uncached answers agree.
      if (!First && It->second.compare(Entry.Name) > 0) It->second = Entry.Name;
    }
  }
  // A missing name is stored as first asked, so the answer is false this time. A later lookup of
  // "OUT.TXT" after "Out.txt" then returns true with "Out.txt", and both spellings name one file.
  auto [It, Missing] = Names.try_emplace(UpperCase(Name), Name);
  if (Missing) return false;
  Found = It->second;
  return true;
}

}  // namespace

std::string NativePath(std::string_view Path) {
  std::string Raw(Path);
  for (char& C : Raw)
    if (IsPathDelimiter(C)) C = Separator;
  const std::size_t Root = PlatformSystem::RootLength(Raw);
  std::string Mapped = Raw.substr(0, Root);
  Mapped.reserve(Raw.size());
  for (std::size_t I = Root; I < Raw.size(); ++I) {
    // Collapses repeated separators after the root: "a//b" becomes "a/b". The root itself is
    // copied untouched.
    if (Raw[I] == Separator && !Mapped.empty() && Mapped.back() == Separator) continue;
    Mapped += Raw[I];
  }
  // Fast path: a path that exists exactly as spelled needs no per-component listing.
  if (Mapped.empty() || PlatformSystem::ExistsAsSpelled(Mapped)) return Mapped;

  // Walk the components, matching each existing one without regard to case.
  std::string Result = Mapped.substr(0, Root);
  std::size_t Pos = Root;
  bool Resolving = true;
  // Uses <= so the text after the last separator is still processed. Pos = End + 1 then passes the
  // size and ends the loop.
  while (Pos <= Mapped.size()) {
    std::size_t End = Mapped.find(Separator, Pos);
    if (End == std::string::npos) End = Mapped.size();
    std::string Part = Mapped.substr(Pos, End - Pos);
    if (!Part.empty()) {
      const std::string Folder = Result;
      std::string Candidate = Folder + Part;
      // "." and ".." are kept literally. After the first component that cannot be found, Resolving
      // stays false and the rest is kept as written.
      if (Resolving && Part != "." && Part != ".." && !PlatformSystem::ExistsAsSpelled(Candidate)) {
        std::string Found;
        // An empty Folder means a relative first component, which is looked up in the current
        // folder.
        if (FindCaseless(Folder.empty() ? "." : Folder, Part, Found))
          Candidate = Folder + Found;
        else
          Resolving = false;
      }
      Result = Candidate;
      // Adds a separator only when more text follows, so a trailing separator in Mapped survives
      // once.
      if (End < Mapped.size()) Result += Separator;
    }
    Pos = End + 1;
  }
  return Result;
}

TNameCacheScope::TNameCacheScope() {
  std::lock_guard<std::mutex> Guard(NameCache().Lock);
  ++NameCache().Depth;
}

TNameCacheScope::~TNameCacheScope() {
  std::lock_guard<std::mutex> Guard(NameCache().Lock);
  // The listings are dropped only when the outermost scope ends.
  if (--NameCache().Depth == 0) NameCache().Folders.clear();
}

bool FileExists(std::string_view Path) {
  return PlatformSystem::KindOf(NativePath(Path)) == PlatformSystem::TKind::File;
}

bool DirectoryExists(std::string_view Path) {
  return PlatformSystem::KindOf(NativePath(Path)) == PlatformSystem::TKind::Folder;
}

void ForceDirectories(std::string_view Path) {
  const std::string Native = NativePath(Path);
  std::size_t Pos = PlatformSystem::RootLength(Native);
  while (Pos <= Native.size()) {
    std::size_t End = Native.find(Separator, Pos);
    if (End == std::string::npos) End = Native.size();
    const std::string Prefix = Native.substr(0, End);
    const std::string Part = Native.substr(Pos, End - Pos);
    // Empty, "." and ".." components need no folder of their own.
    if (!Part.empty() && Part != "." && Part != "..") {
      const PlatformSystem::TKind Kind = PlatformSystem::KindOf(Prefix);
      std::string Error;
      if (Kind == PlatformSystem::TKind::Missing) {
        // A failed MakeFolder is tolerated when the folder exists by now, for instance when
        // another process created it in between.
        if (!PlatformSystem::MakeFolder(Prefix, Error) && PlatformSystem::KindOf(Prefix) != PlatformSystem::TKind::Folder)
          throw EOrvoError("Unable to create directory " + DisplayPath(Path) + ". " + Error);
      } else if (Kind != PlatformSystem::TKind::Folder) {
        // Something other than a folder, such as a file, already holds this name.
        throw EOrvoError("Unable to create directory " + DisplayPath(Path) + ". Not a directory");
      }
    }
    Pos = End + 1;
  }
}

bool DeleteFileAt(std::string_view Path) { return PlatformSystem::RemoveFile(NativePath(Path)); }

std::vector<TDirEntry> ListDirectory(std::string_view Folder) {
  std::vector<TDirEntry> Entries;
  const std::string Native = NativePath(Folder);
  std::vector<PlatformSystem::TFolderEntry> Found;
  if (!PlatformSystem::ReadFolder(Native.empty() ? "." : Native, Found, true)) return Entries;
  for (auto& Entry : Found)
    if (!IsWorkFileName(Entry.Name)) Entries.push_back({std::move(Entry.Name), Entry.IsDirectory, true});
  std::sort(Entries.begin(), Entries.end(), [](const TDirEntry& A, const TDirEntry& B) {
    const std::string UA = UpperCase(A.Name), UB = UpperCase(B.Name);
    // Names that differ only in case are ordered by their bytes, so the order never depends on the
    // directory.
    return UA != UB ? UA < UB : A.Name < B.Name;
  });
  return Entries;
}

bool MatchesMask(std::string_view Name, std::string_view Mask) {
  // Greedy match that backtracks to the last "*", letting it absorb one more byte after each
  // mismatch. For "a*c" against "abbc", the star first takes nothing, then "b", then "bb", after
  // which 'c' matches and the mask is used up. Up folds only ASCII letters.
  if (Mask == "*.*" || Mask == "*") return true;
  const auto Up = [](char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; };
  std::size_t N = 0, M = 0, StarM = std::string_view::npos, StarN = 0;
  while (N < Name.size()) {
    if (M < Mask.size() && (Mask[M] == '?' || Up(Mask[M]) == Up(Name[N]))) {
      ++N;
      ++M;
    } else if (M < Mask.size() && Mask[M] == '*') {
      StarM = M++;
      StarN = N;
    } else if (StarM != std::string_view::npos) {
      M = StarM + 1;
      N = ++StarN;
    } else {
      return false;
    }
  }
  while (M < Mask.size() && Mask[M] == '*') ++M;
  return M == Mask.size();
}

// ---- work files ----

namespace {

constexpr std::string_view WorkFileMarker = ".~orvo";

// The process id in a temporary file's name, or 0 when Name is not one.
long TemporaryFileOwner(std::string_view Name) {
  const std::size_t Marker = Name.rfind(WorkFileMarker);
  if (Marker == std::string_view::npos) return 0;
  const std::string_view Rest = Name.substr(Marker + WorkFileMarker.size());
  const std::size_t Tilde = Rest.find('~');
  // Expects 1 to 10 digits, a '~', then exactly six characters (the filled-in XXXXXX).
  // "out.bin.~orvo4321~a1B2c3" gives 4321; any other shape gives 0.
  if (Tilde == 0 || Tilde == std::string_view::npos || Tilde > 10 || Rest.size() != Tilde + 7) return 0;
  long Pid = 0;
  for (const char C : Rest.substr(0, Tilde)) {
    if (C < '0' || C > '9') return 0;
    Pid = Pid * 10 + (C - '0');
  }
  return Pid;
}

}  // namespace

bool IsWorkFileName(std::string_view Name) { return Name.find(WorkFileMarker) != std::string_view::npos; }

std::string TemporaryFileTemplate(std::string_view NativeTarget) {
  // Embedding the process id lets RemoveKilledRunFiles tell whose temporary file this is.
  return std::string(NativeTarget) + std::string(WorkFileMarker) + std::to_string(PlatformSystem::CurrentProcessId()) + "~XXXXXX";
}

namespace {

// Walks Native and the folders below it (each folder once, however often
// links reach it), removing the temporary files of ended processes.
void RemoveKilledIn(const std::string& Native, std::set<std::string>& Seen, int& Removed) {
  const std::string Identity = FolderIdentity(Native);
  // FolderIdentity makes each folder count once, so links that loop back end the walk.
  if (Identity.empty() || !Seen.insert(Identity).second) return;
  std::vector<PlatformSystem::TFolderEntry> Entries;
  if (!PlatformSystem::ReadFolder(Native, Entries, true)) return;
  const std::string Base = Native.back() == Separator ? Native : Native + Separator;
  const unsigned long Self = PlatformSystem::CurrentProcessId();
  for (const auto& Entry : Entries) {
    if (Entry.IsDirectory) {
      RemoveKilledIn(Base + Entry.Name, Seen, Removed);
      continue;
    }
    const long Pid = TemporaryFileOwner(Entry.Name);
    // Skips this process's own files, and names that are not temporary files (owner 0).
    if (Pid <= 0 || static_cast<unsigned long>(Pid) == Self) continue;
    // Counts only files the system actually removed. A file of an ended process that cannot be
    // removed is skipped quietly.
    if (PlatformSystem::ProcessEnded(static_cast<unsigned long>(Pid)) && PlatformSystem::RemoveFile(Base + Entry.Name))
      ++Removed;
  }
}

}  // namespace

int RemoveKilledRunFiles(std::string_view Folder) {
  int Removed = 0;
  std::set<std::string> Seen;
  const std::string Native = NativePath(Folder);
  RemoveKilledIn(Native.empty() ? "." : Native, Seen, Removed);
  return Removed;
}

// ---- whole files ----

std::string ReadWholeFile(std::string_view Path) {
  std::string Bytes;
  // Blocks arrive in file order and are appended. On failure, ReadFileBlocks leaves errno to
  // explain why, and the message uses it.
  if (!ReadFileBlocks(Path, [&Bytes](const unsigned char* Data, std::size_t Size) {
        Bytes.append(reinterpret_cast<const char*>(Data), Size);
      }))
    throw EOrvoError("Cannot open file \"" + DisplayPath(Path) + "\". " + std::strerror(errno));
  return Bytes;
}

// ---- time ----

namespace {

std::mutex TickLock;
std::function<uint32_t()> TickSource;
std::mutex NowLock;
std::function<TLocalTime()> NowSource;

}  // namespace

uint32_t GetTickCount32() {
  {
    std::lock_guard<std::mutex> Guard(TickLock);
    // The source runs with TickLock held, so it must not call SetTickCountSource, because the
    // mutex is not recursive.
    if (TickSource) return TickSource();
  }
  const auto Now = std::chrono::steady_clock::now().time_since_epoch();
  // Truncating to 32 bits makes the tick wrap every 2^32 ms, about 49.7 days.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Now).count());
}

void SetTickCountSource(std::function<uint32_t()> Source) {
  std::lock_guard<std::mutex> Guard(TickLock);
  TickSource = std::move(Source);
}

void SetNowLocalSource(std::function<TLocalTime()> Source) {
  std::lock_guard<std::mutex> Guard(NowLock);
  NowSource = std::move(Source);
}

TLocalTime NowLocal() {
  {
    std::lock_guard<std::mutex> Guard(NowLock);
    if (NowSource) return NowSource();
  }
  return PlatformSystem::LocalTime();
}

std::string DateTimeText(const TLocalTime& T) {
  char Buffer[64];
  // Only an exact midnight, with milliseconds included, drops the time. Month, day and hour are
  // not zero-padded; minutes and seconds are padded to two digits.
  if (T.Hour == 0 && T.Minute == 0 && T.Second == 0 && T.Millisecond == 0)
    std::snprintf(Buffer, sizeof Buffer, "%d/%d/%d", T.Year, T.Month, T.Day);
  else
    std::snprintf(Buffer, sizeof Buffer, "%d/%d/%d %d:%02d:%02d", T.Year, T.Month, T.Day, T.Hour, T.Minute,
                  T.Second);
  return Buffer;
}
