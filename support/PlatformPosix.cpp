/*
 * Implements, over POSIX calls, the platform primitives the shared half uses, plus the file,
 * folder, process, console and charset functions of the platform layer. Paths pass through
 * NativePath before they reach the system. DisplayPath forms the path text in every EOrvoError
 * thrown here. Listing, stat-based queries and removal report failure through their return value,
 * while reading, flushing and changing folder throw. Charset conversion runs through iconv, with
 * the code page named by AnsiCharset.
 */
#include "support/Platform.h"

#include "support/EOrvoError.h"
#include "support/PlatformSystem.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

// The platform layer on Linux and other POSIX systems: paths are bytes in
// UTF-8, so the narrow calls take them as they are.

// ---- primitives of the shared half ----

const char PlatformSystem::Separator = '/';

// Only a leading slash is a root: "/usr" gives 1, while "usr" and "" give 0.
std::size_t PlatformSystem::RootLength(std::string_view Native) { return !Native.empty() && Native[0] == '/' ? 1 : 0; }

bool PlatformSystem::ExistsAsSpelled(const std::string& Native) {
  struct stat St;
  return ::stat(Native.c_str(), &St) == 0;
}

bool PlatformSystem::ReadFolder(const std::string& Native, std::vector<TFolderEntry>& Entries, bool Kinds) {
  DIR* Dir = ::opendir(Native.c_str());
  if (Dir == nullptr) return false;
  // Each entry name is appended to Base before it is passed to stat, so a slash is added only when
  // Native lacks one.
  const std::string Base = Native.back() == '/' ? Native : Native + "/";
  while (dirent* Entry = ::readdir(Dir)) {
    const std::string_view Name = Entry->d_name;
    if (Name == "." || Name == "..") continue;
    TFolderEntry& Out = Entries.emplace_back();
    Out.Name = Name;
    if (!Kinds) continue;
    // The entry's own type answers without a stat; a link (followed) or a file
    // system that does not tell the type is asked about.
    Out.IsDirectory = Entry->d_type == DT_DIR;
    // For a link, stat follows it to tell whether the target is a folder; a broken link or a
    // failed stat leaves IsDirectory false.
    if (Entry->d_type == DT_LNK || Entry->d_type == DT_UNKNOWN) {
      struct stat St;
      Out.IsDirectory = ::stat((Base + Out.Name).c_str(), &St) == 0 && S_ISDIR(St.st_mode);
    }
  }
  ::closedir(Dir);
  return true;
}

PlatformSystem::TKind PlatformSystem::KindOf(const std::string& Native) {
  struct stat St;
  if (::stat(Native.c_str(), &St) != 0) return TKind::Missing;
  // Anything that is neither a regular file nor a folder, such as a device or socket, is Other;
  // stat follows links, so a link reports its target.
  return S_ISREG(St.st_mode) ? TKind::File : S_ISDIR(St.st_mode) ? TKind::Folder : TKind::Other;
}

bool PlatformSystem::MakeFolder(const std::string& Native, std::string& Error) {
  // The 0777 mode is narrowed by the process umask; an existing folder fails with EEXIST, and that
  // reason goes to Error.
  if (::mkdir(Native.c_str(), 0777) == 0) return true;
  Error = std::strerror(errno);
  return false;
}

TLocalTime PlatformSystem::LocalTime() {
  timespec Now{};
  ::clock_gettime(CLOCK_REALTIME, &Now);
  std::tm Tm{};
  ::localtime_r(&Now.tv_sec, &Tm);
  // tm counts years from 1900 and months from 0; milliseconds come from the nanoseconds, e.g.
  // 123456789 ns gives 123.
  return {Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_hour, Tm.tm_min, Tm.tm_sec,
          static_cast<int>(Now.tv_nsec / 1000000)};
}

unsigned long PlatformSystem::CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

bool PlatformSystem::ProcessEnded(unsigned long Pid) {
  // Signal 0 only checks for the process: ESRCH means no process has that id, while EPERM means
  // one exists that may not be signalled, so it counts as still running.
  return ::kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH;
}

bool PlatformSystem::RemoveFile(const std::string& Native) { return ::unlink(Native.c_str()) == 0; }

// ---- files and folders ----

std::string ProgramFolder() {
  std::error_code Ec;
  // /proc/self/exe links to the running executable; when it cannot be read, the result is empty.
  const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
  if (Ec) return {};
  // Keeps a trailing slash, e.g. /opt/tool/bin/tool gives /opt/tool/bin/.
  return Exe.parent_path().string() + "/";
}

int64_t FileSizeOf(std::string_view Path) {
  struct stat St;
  // -1 for a missing path and for anything that is not a regular file, folders included.
  if (::stat(NativePath(Path).c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return -1;
  return St.st_size;
}

int64_t FileModifiedNs(std::string_view Path) {
  struct stat St;
  if (::stat(NativePath(Path).c_str(), &St) != 0) return -1;
  // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
}

std::string FolderIdentity(std::string_view Path) {
  struct stat St;
  if (::stat(NativePath(Path).c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return {};
  // Device and inode as "dev:ino", the same for every path that reaches the folder; empty when the
  // path is missing or is not a folder.
  return std::to_string(St.st_dev) + ":" + std::to_string(St.st_ino);
}

bool ReadFileBlocks(std::string_view Path, const std::function<void(const unsigned char*, std::size_t)>& Sink) {
  const int Fd = ::open(NativePath(Path).c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  // Closes the descriptor on every exit, the throw from read included.
  const std::unique_ptr<const int, void (*)(const int*)> Closer(&Fd, [](const int* F) { ::close(*F); });
  struct stat St;
  if (::fstat(Fd, &St) != 0) return false;
  if (!S_ISREG(St.st_mode)) {
    // errno tells the caller why false came back: EISDIR for a folder, EINVAL for other
    // non-regular files; a failed open leaves open's own errno.
    errno = S_ISDIR(St.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  ::posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // A small file needs no more than its own size (one byte more shows its end).
  std::vector<unsigned char> Block(static_cast<std::size_t>(std::clamp<off_t>(St.st_size + 1, 1, 1 << 20)));
  // A 100-byte file gets a 101-byte block: the first read returns 100 and the second returns 0,
  // which ends the loop. An empty file gets 1 byte, and anything of 1 MiB or more gets a 1 MiB
  // block.
  for (;;) {
    const ssize_t N = ::read(Fd, Block.data(), Block.size());
    // An interrupted read is retried; any other read error throws instead of returning false.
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
  // An empty path means the current folder, opened as ".".
  const std::string Native = NativePath(Path);
  const int Fd = ::open(Native.empty() ? "." : Native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0 || Flush(Fd) != 0) {
    // errno is saved before close, which may overwrite it.
    const int Error = errno;
    if (Fd >= 0) ::close(Fd);
    throw EOrvoError(std::string(What) + " \"" + DisplayPath(Path) + "\". " + std::strerror(Error));
  }
  ::close(Fd);
}

}  // namespace

// fsync on the folder's own descriptor commits its entries, such as a name just created or renamed
// there.
void FlushFolder(std::string_view Folder) { OnFolder(Folder, ::fsync, "Cannot flush folder"); }

void FlushFileSystem(std::string_view Path) {
  // syncfs flushes the whole file system that holds the path, reached through the path's folder.
  const std::string Folder = ExtractFilePath(Path);
  OnFolder(Folder, ::syncfs, "Cannot flush the file system of");
}

// ---- the process ----

std::vector<std::string> ProgramArguments(int Argc, char** Argv) { return {Argv + std::min(Argc, 1), Argv + Argc}; }

// An empty body: the console needs nothing set up on this system.
void PrepareConsole() {}

// Descriptor 2 is standard error; isatty is false for a file or a pipe.
bool ErrorOutputIsTerminal() { return ::isatty(2) == 1; }

namespace {

// Shared by SetInterruptHandler and the signal handler; null means no handler is set.
void (*InterruptHandler)() = nullptr;

// Restores the default action before calling the handler, so the handler runs at most once for
// each installation.
extern "C" void OnInterrupt(int) {
  std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program
  if (InterruptHandler != nullptr) InterruptHandler();
}

}  // namespace

void SetInterruptHandler(void (*Handler)()) {
  InterruptHandler = Handler;
  // A null Handler restores the default action, so Ctrl-C ends the program again.
  std::signal(SIGINT, Handler != nullptr ? OnInterrupt : SIG_DFL);
}

std::string CurrentFolder() {
  std::error_code Ec;
  // On failure the error code is set and the result is an empty string.
  return std::filesystem::current_path(Ec).string();
}

void SetCurrentFolder(std::string_view Path) {
  const std::string Native = NativePath(Path);
  if (::chdir(Native.c_str()) != 0)
    throw EOrvoError("Cannot change to folder " + DisplayPath(Path) + ". " + std::strerror(errno));
}

std::string AbsolutePath(std::string_view Path) {
  std::error_code Ec;
  // A relative path is resolved against the current folder, and "." and ".." are then removed as
  // text: "a/../b" in /home gives /home/b. An error gives an empty string.
  return std::filesystem::absolute(std::filesystem::path(DisplayPath(Path)), Ec).lexically_normal().string();
}

bool SystemRandomBytes(void* Buffer, std::size_t Size) {
  auto* Bytes = static_cast<unsigned char*>(Buffer);
  std::size_t Got = 0;
  // getrandom may return fewer bytes than asked, so the loop goes on until Size bytes are filled.
  // A zero return, or any error other than EINTR, gives false and leaves the buffer partly filled.
  while (Got < Size) {
    const ssize_t N = ::getrandom(Bytes + Got, Size - Got, 0);
    if (N > 0)
      Got += static_cast<std::size_t>(N);
    else if (N < 0 && errno == EINTR)
      continue;
    else
      return false;
  }
  return true;
}

std::uintptr_t ModuleBaseOf(const void* Address) {
  Dl_info Info{};
  // 0 when the address lies in no loaded object; otherwise the load address of the object that
  // holds it.
  if (dladdr(Address, &Info) == 0) return 0;
  return reinterpret_cast<std::uintptr_t>(Info.dli_fbase);
}

// True for every address on this system.
bool FrameNamesKnownAt(const void*) { return true; }

// ---- ANSI code page ----

std::string AnsiCharset() {
  const char* Env = std::getenv("MICRORES_ACP");
  // MICRORES_ACP names the charset when it is set and non-empty; otherwise GBK is used.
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
  // Starts at four output bytes per input byte plus 16, so most conversions need no growth.
  Out.resize(Text.size() * 4 + 16);
  char* In = const_cast<char*>(Text.data());
  std::size_t InLeft = Text.size();
  char* OutPtr = Out.data();
  std::size_t OutLeft = Out.size();
  while (InLeft > 0) {
    // A return other than -1 means all remaining input was converted, which ends the loop.
    if (::iconv(Cd, &In, &InLeft, &OutPtr, &OutLeft) != static_cast<std::size_t>(-1)) break;
    // E2BIG means the output is full. The buffer doubles, and the pointers are rebuilt from the
    // offset already written, because resize may move the data.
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
      // The UTF-8 lead byte gives the length of the character to skip, e.g. 0xE4 skips 3 bytes;
      // input from other charsets skips one byte. The min keeps a truncated tail from running past
      // the end.
      Skip = Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 1;
      Skip = std::min(Skip, InLeft);
    }
    // Room for the "?" is made the same way as for E2BIG.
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
  // Trims the unused tail of the buffer down to the bytes written.
  Out.resize(static_cast<std::size_t>(OutPtr - Out.data()));
  return Out;
}

}  // namespace

// If the charset is unknown, the error names the target charset here and the source charset in
// AnsiToUtf8.
std::string Utf8ToAnsi(std::string_view Text) { return Convert(Text, AnsiCharset(), "UTF-8", true); }

std::string AnsiToUtf8(std::string_view Text) { return Convert(Text, "UTF-8", AnsiCharset(), false); }
