#include "support/Platform.h"

#include "support/EOrvoError.h"
#include "support/TextUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// ---- path text ----

bool IsPathDelimiter(char C) { return C == '\\' || C == '/'; }

namespace {

// Index just after the last separator or drive colon.
std::size_t NameStart(std::string_view Path) {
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
  if (Dot == std::string_view::npos || Dot < Start) return {};
  return std::string(Path.substr(Dot));
}

std::string ChangeFileExt(std::string_view Path, std::string_view Ext) {
  const std::string Old = ExtractFileExt(Path);
  return std::string(Path.substr(0, Path.size() - Old.size())) + std::string(Ext);
}

std::string ExtractFileNameNoExt(std::string_view Path) {
  const std::string Name = ExtractFileName(Path);
  const std::string Ext = ExtractFileExt(Name);
  return Name.substr(0, Name.size() - Ext.size());
}

std::string IncludeTrailingBackslash(std::string_view Path) {
  std::string Result(Path);
  if (Result.empty() || !IsPathDelimiter(Result.back())) Result += '\\';
  return Result;
}

std::string DisplayPath(std::string_view Path) {
  std::string Result(Path);
  std::replace(Result.begin(), Result.end(), '\\', '/');
  return Result;
}

std::string ProgramFolder() {
  std::error_code Ec;
  const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
  if (Ec) return {};
  return Exe.parent_path().string() + "/";
}

// ---- names on disk ----

namespace {

bool LStatExists(const std::string& Native) {
  struct stat St;
  return ::stat(Native.c_str(), &St) == 0;
}

// The name in Folder that equals Name without regard to case; of several, the
// first in byte order, so the choice does not depend on the directory's order.
bool ListCaseless(const std::string& Folder, const std::string& Name, std::string& Found) {
  DIR* Dir = ::opendir(Folder.c_str());
  if (Dir == nullptr) return false;
  bool Any = false;
  while (dirent* Entry = ::readdir(Dir)) {
    if (!SameText(Entry->d_name, Name)) continue;
    if (!Any || Found.compare(Entry->d_name) > 0) Found.assign(Entry->d_name);
    Any = true;
  }
  ::closedir(Dir);
  return Any;
}

// The folders listed while a TNameCacheScope lives: upper-case name to the
// name on disk (or the spelling first asked for, for a missing name).
struct TNameCache {
  std::mutex Lock;
  int Depth = 0;
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> Folders;
};

TNameCache& NameCache() {
  static TNameCache Cache;
  return Cache;
}

bool FindCaseless(const std::string& Folder, const std::string& Name, std::string& Found) {
  TNameCache& Cache = NameCache();
  std::lock_guard<std::mutex> Guard(Cache.Lock);
  if (Cache.Depth == 0) return ListCaseless(Folder, Name, Found);
  auto [Listed, New] = Cache.Folders.try_emplace(Folder);
  auto& Names = Listed->second;
  if (New) {
    if (DIR* Dir = ::opendir(Folder.c_str())) {
      while (dirent* Entry = ::readdir(Dir)) {
        auto [It, First] = Names.try_emplace(UpperCase(Entry->d_name), Entry->d_name);
        if (!First && It->second.compare(Entry->d_name) > 0) It->second = Entry->d_name;
      }
      ::closedir(Dir);
    }
  }
  auto [It, Missing] = Names.try_emplace(UpperCase(Name), Name);
  if (Missing) return false;
  Found = It->second;
  return true;
}

}  // namespace

std::string NativePath(std::string_view Path) {
  std::string Mapped;
  Mapped.reserve(Path.size());
  for (char C : Path) {
    const char N = C == '\\' ? '/' : C;
    if (N == '/' && !Mapped.empty() && Mapped.back() == '/') continue;
    Mapped += N;
  }
  if (Mapped.empty() || LStatExists(Mapped)) return Mapped;

  // Walk the components, matching each existing one without regard to case.
  std::string Result = Mapped.front() == '/' ? "/" : "";
  std::size_t Pos = Mapped.front() == '/' ? 1 : 0;
  bool Resolving = true;
  while (Pos <= Mapped.size()) {
    std::size_t End = Mapped.find('/', Pos);
    if (End == std::string::npos) End = Mapped.size();
    std::string Part = Mapped.substr(Pos, End - Pos);
    if (!Part.empty()) {
      const std::string Folder = Result;
      std::string Candidate = Folder + Part;
      if (Resolving && Part != "." && Part != ".." && !LStatExists(Candidate)) {
        std::string Found;
        if (FindCaseless(Folder.empty() ? "." : Folder, Part, Found) && Found != Part)
          Candidate = Folder + Found;
        else
          Resolving = false;
      }
      Result = Candidate;
      if (End < Mapped.size()) Result += '/';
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
  if (--NameCache().Depth == 0) NameCache().Folders.clear();
}

bool FileExists(std::string_view Path) {
  struct stat St;
  return ::stat(NativePath(Path).c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

bool DirectoryExists(std::string_view Path) {
  struct stat St;
  return ::stat(NativePath(Path).c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

int64_t FileSizeOf(std::string_view Path) {
  struct stat St;
  if (::stat(NativePath(Path).c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return -1;
  return St.st_size;
}

int64_t FileModifiedNs(std::string_view Path) {
  struct stat St;
  if (::stat(NativePath(Path).c_str(), &St) != 0) return -1;
  return static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
}

void ForceDirectories(std::string_view Path) {
  const std::string Native = NativePath(Path);
  std::string Prefix;
  std::size_t Pos = 0;
  while (Pos <= Native.size()) {
    std::size_t End = Native.find('/', Pos);
    if (End == std::string::npos) End = Native.size();
    Prefix = Native.substr(0, End);
    if (!Prefix.empty() && Prefix != "." && Prefix != "..") {
      struct stat St;
      if (::stat(Prefix.c_str(), &St) != 0) {
        if (::mkdir(Prefix.c_str(), 0777) != 0 && errno != EEXIST)
          throw EOrvoError("Unable to create directory " + DisplayPath(Path) + ". " + std::strerror(errno));
      } else if (!S_ISDIR(St.st_mode)) {
        throw EOrvoError("Unable to create directory " + DisplayPath(Path) + ". Not a directory");
      }
    }
    Pos = End + 1;
  }
}

bool DeleteFileAt(std::string_view Path) { return ::unlink(NativePath(Path).c_str()) == 0; }

std::string FolderIdentity(std::string_view Path) {
  struct stat St;
  if (::stat(NativePath(Path).c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return {};
  return std::to_string(St.st_dev) + ":" + std::to_string(St.st_ino);
}

std::vector<TDirEntry> ListDirectory(std::string_view Folder) {
  std::vector<TDirEntry> Entries;
  const std::string Native = NativePath(Folder);
  DIR* Dir = ::opendir(Native.empty() ? "." : Native.c_str());
  if (Dir == nullptr) return Entries;
  const std::string Base = Native.empty() || Native.back() == '/' ? Native : Native + "/";
  while (dirent* Entry = ::readdir(Dir)) {
    const std::string Name = Entry->d_name;
    if (Name == "." || Name == ".." || IsWorkFileName(Name)) continue;
    // The entry's own type answers without a stat; a link (followed) or a file
    // system that does not tell the type is asked about.
    bool IsDir = Entry->d_type == DT_DIR;
    if (Entry->d_type == DT_LNK || Entry->d_type == DT_UNKNOWN) {
      struct stat St;
      IsDir = ::stat((Base + Name).c_str(), &St) == 0 && S_ISDIR(St.st_mode);
    }
    Entries.push_back({Name, IsDir, true});
  }
  ::closedir(Dir);
  std::sort(Entries.begin(), Entries.end(), [](const TDirEntry& A, const TDirEntry& B) {
    const std::string UA = UpperCase(A.Name), UB = UpperCase(B.Name);
    return UA != UB ? UA < UB : A.Name < B.Name;
  });
  return Entries;
}

bool MatchesMask(std::string_view Name, std::string_view Mask) {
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
  return std::string(NativeTarget) + std::string(WorkFileMarker) + std::to_string(::getpid()) + "~XXXXXX";
}

int RemoveKilledRunFiles(std::string_view Folder) {
  namespace fs = std::filesystem;
  int Removed = 0;
  std::error_code Ec;
  fs::recursive_directory_iterator It(NativePath(Folder), fs::directory_options::skip_permission_denied, Ec);
  for (; !Ec && It != fs::recursive_directory_iterator(); It.increment(Ec)) {
    const long Pid = TemporaryFileOwner(It->path().filename().string());
    if (Pid <= 0 || Pid == ::getpid() || !It->is_regular_file(Ec)) continue;
    if (::kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH && ::unlink(It->path().c_str()) == 0) ++Removed;
  }
  return Removed;
}

// ---- whole files ----

std::string ReadWholeFile(std::string_view Path) {
  std::string Bytes;
  if (!ReadFileBlocks(Path, [&Bytes](const unsigned char* Data, std::size_t Size) {
        Bytes.append(reinterpret_cast<const char*>(Data), Size);
      }))
    throw EOrvoError("Cannot open file \"" + DisplayPath(Path) + "\". " + std::strerror(errno));
  return Bytes;
}

bool ReadFileBlocks(std::string_view Path, const std::function<void(const unsigned char*, std::size_t)>& Sink) {
  const int Fd = ::open(NativePath(Path).c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  const std::unique_ptr<const int, void (*)(const int*)> Closer(&Fd, [](const int* F) { ::close(*F); });
  struct stat St;
  if (::fstat(Fd, &St) != 0) return false;
  if (!S_ISREG(St.st_mode)) {
    errno = S_ISDIR(St.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  ::posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // A small file needs no more than its own size (one byte more shows its end).
  std::vector<unsigned char> Block(static_cast<std::size_t>(std::clamp<off_t>(St.st_size + 1, 1, 1 << 20)));
  for (;;) {
    const ssize_t N = ::read(Fd, Block.data(), Block.size());
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) throw EOrvoError("Cannot read file \"" + DisplayPath(Path) + "\". " + std::strerror(errno));
    if (N == 0) return true;
    Sink(Block.data(), static_cast<std::size_t>(N));
  }
}

// ---- flushing to disk ----

namespace {

// Runs Flush on a descriptor of the folder at Path (the current one when empty).
void OnFolder(std::string_view Path, int (*Flush)(int), const char* What) {
  const std::string Native = NativePath(Path);
  const int Fd = ::open(Native.empty() ? "." : Native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0 || Flush(Fd) != 0) {
    const int Error = errno;
    if (Fd >= 0) ::close(Fd);
    throw EOrvoError(std::string(What) + " \"" + DisplayPath(Path) + "\". " + std::strerror(Error));
  }
  ::close(Fd);
}

}  // namespace

void FlushFolder(std::string_view Folder) { OnFolder(Folder, ::fsync, "Cannot flush folder"); }

void FlushFileSystem(std::string_view Path) {
  const std::string Folder = ExtractFilePath(Path);
  OnFolder(Folder, ::syncfs, "Cannot flush the file system of");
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
    if (TickSource) return TickSource();
  }
  const auto Now = std::chrono::steady_clock::now().time_since_epoch();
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
  const auto Now = std::chrono::system_clock::now();
  const std::time_t Seconds = std::chrono::system_clock::to_time_t(Now);
  std::tm Tm{};
  ::localtime_r(&Seconds, &Tm);
  const int Ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Now.time_since_epoch()).count() % 1000);
  return {Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_hour, Tm.tm_min, Tm.tm_sec, Ms};
}

std::string DateTimeText(const TLocalTime& T) {
  char Buffer[64];
  if (T.Hour == 0 && T.Minute == 0 && T.Second == 0 && T.Millisecond == 0)
    std::snprintf(Buffer, sizeof Buffer, "%d/%d/%d", T.Year, T.Month, T.Day);
  else
    std::snprintf(Buffer, sizeof Buffer, "%d/%d/%d %d:%02d:%02d", T.Year, T.Month, T.Day, T.Hour, T.Minute,
                  T.Second);
  return Buffer;
}

// ---- ANSI code page ----

std::string AnsiCharset() {
  const char* Env = std::getenv("MICRORES_ACP");
  return Env != nullptr && *Env != '\0' ? Env : "GBK";
}

namespace {

// Converts with iconv; a character the target cannot hold becomes "?" and the
// conversion goes on with the next input character.
std::string Convert(std::string_view Text, const std::string& To, const std::string& From, bool FromUtf8) {
  iconv_t Cd = ::iconv_open(To.c_str(), From.c_str());
  if (Cd == reinterpret_cast<iconv_t>(-1))
    throw EOrvoError("Unknown character set: " + (FromUtf8 ? To : From));
  std::string Out;
  Out.resize(Text.size() * 4 + 16);
  char* In = const_cast<char*>(Text.data());
  std::size_t InLeft = Text.size();
  char* OutPtr = Out.data();
  std::size_t OutLeft = Out.size();
  while (InLeft > 0) {
    if (::iconv(Cd, &In, &InLeft, &OutPtr, &OutLeft) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      const std::size_t Used = static_cast<std::size_t>(OutPtr - Out.data());
      Out.resize(Out.size() * 2);
      OutPtr = Out.data() + Used;
      OutLeft = Out.size() - Used;
      continue;
    }
    // Unconvertible or malformed input: write "?" and skip one character.
    std::size_t Skip = 1;
    if (FromUtf8) {
      const unsigned char Lead = static_cast<unsigned char>(*In);
      Skip = Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 1;
      Skip = std::min(Skip, InLeft);
    }
    if (OutLeft == 0) {
      const std::size_t Used = static_cast<std::size_t>(OutPtr - Out.data());
      Out.resize(Out.size() * 2);
      OutPtr = Out.data() + Used;
      OutLeft = Out.size() - Used;
    }
    *OutPtr++ = '?';
    --OutLeft;
    In += Skip;
    InLeft -= Skip;
  }
  ::iconv_close(Cd);
  Out.resize(static_cast<std::size_t>(OutPtr - Out.data()));
  return Out;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view Text) { return Convert(Text, AnsiCharset(), "UTF-8", true); }

std::string AnsiToUtf8(std::string_view Text) { return Convert(Text, "UTF-8", AnsiCharset(), false); }
