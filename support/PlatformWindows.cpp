#include "support/Platform.h"

#include "support/EOrvoError.h"
#include "support/PlatformSystem.h"
#include "support/WindowsText.h"

#include <windows.h>
#include <bcrypt.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

// The platform layer on Windows: every call is the wide one, paths and texts
// crossing to the system as UTF-16.

// ---- primitives of the shared half ----

const char PlatformSystem::Separator = '\\';

std::size_t PlatformSystem::RootLength(std::string_view Native) {
  const auto Sep = [&](std::size_t I) { return I < Native.size() && Native[I] == '\\'; };
  if (Sep(0) && Sep(1)) {  // \\host\share\ .
    std::size_t End = Native.find('\\', 2);
    if (End != std::string_view::npos) End = Native.find('\\', End + 1);
    return End == std::string_view::npos ? Native.size() : End + 1;
  }
  if (Native.size() >= 2 && Native[1] == ':') return Sep(2) ? 3 : 2;
  return Sep(0) ? 1 : 0;
}

// The file system itself matches without regard to case, so an existing name
// does not tell its spelling on disk: the shared half always asks.
bool PlatformSystem::ExistsAsSpelled(const std::string&) { return false; }

bool PlatformSystem::ReadFolder(const std::string& Native, std::vector<TFolderEntry>& Entries, bool /*Kinds*/) {
  std::wstring Pattern = Widen(Native);
  if (!Pattern.empty() && Pattern.back() != L'\\' && Pattern.back() != L':') Pattern += L'\\';
  Pattern += L'*';
  WIN32_FIND_DATAW Data;
  const HANDLE Find =
      ::FindFirstFileExW(Pattern.c_str(), FindExInfoBasic, &Data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (Find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring_view Name = Data.cFileName;
    if (Name == L"." || Name == L"..") continue;
    Entries.push_back({Narrow(Name), (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (::FindNextFileW(Find, &Data));
  ::FindClose(Find);
  return true;
}

PlatformSystem::TKind PlatformSystem::KindOf(const std::string& Native) {
  const DWORD Attributes = ::GetFileAttributesW(Widen(Native).c_str());
  if (Attributes == INVALID_FILE_ATTRIBUTES) return TKind::Missing;
  return (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TKind::Folder
         : (Attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? TKind::Other
                                                      : TKind::File;
}

bool PlatformSystem::MakeFolder(const std::string& Native, std::string& Error) {
  if (::CreateDirectoryW(Widen(Native).c_str(), nullptr)) return true;
  Error = std::strerror(ErrnoOfSystemError(::GetLastError()));
  return false;
}

TLocalTime PlatformSystem::LocalTime() {
  SYSTEMTIME T;
  ::GetLocalTime(&T);
  return {T.wYear, T.wMonth, T.wDay, T.wHour, T.wMinute, T.wSecond, T.wMilliseconds};
}

unsigned long PlatformSystem::CurrentProcessId() { return ::GetCurrentProcessId(); }

bool PlatformSystem::ProcessEnded(unsigned long Pid) {
  const HANDLE Process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Pid);
  if (Process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD Code = 0;
  const bool Ended = ::GetExitCodeProcess(Process, &Code) && Code != STILL_ACTIVE;
  ::CloseHandle(Process);
  return Ended;
}

bool PlatformSystem::RemoveFile(const std::string& Native) { return ::DeleteFileW(Widen(Native).c_str()) != 0; }

// ---- files and folders ----

std::string ProgramFolder() {
  std::wstring Path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD N = ::GetModuleFileNameW(nullptr, Path.data(), static_cast<DWORD>(Path.size()));
    if (N == 0) return {};
    if (N < Path.size()) {
      Path.resize(N);
      break;
    }
    Path.resize(Path.size() * 2);
  }
  return ExtractFilePath(Narrow(Path));
}

namespace {

bool Attributes(std::string_view Path, WIN32_FILE_ATTRIBUTE_DATA& Data) {
  return ::GetFileAttributesExW(Widen(NativePath(Path)).c_str(), GetFileExInfoStandard, &Data) != 0;
}

}  // namespace

int64_t FileSizeOf(std::string_view Path) {
  WIN32_FILE_ATTRIBUTE_DATA Data;
  if (!Attributes(Path, Data) || (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(Data.nFileSizeHigh) << 32) | Data.nFileSizeLow);
}

int64_t FileModifiedNs(std::string_view Path) {
  WIN32_FILE_ATTRIBUTE_DATA Data;
  if (!Attributes(Path, Data)) return -1;
  const uint64_t Ticks =
      (static_cast<uint64_t>(Data.ftLastWriteTime.dwHighDateTime) << 32) | Data.ftLastWriteTime.dwLowDateTime;
  constexpr uint64_t EpochTicks = 116444736000000000ull;  // 1601-01-01 to 1970-01-01 in 100 ns
  return (static_cast<int64_t>(Ticks) - static_cast<int64_t>(EpochTicks)) * 100;
}

// The volume's serial number and the folder's file index: the same for every
// path (links and different spellings too) that reaches the folder.
std::string FolderIdentity(std::string_view Path) {
  const HANDLE Folder = ::CreateFileW(Widen(NativePath(Path)).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Folder == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION Info;
  const bool Known = ::GetFileInformationByHandle(Folder, &Info) != 0;
  ::CloseHandle(Folder);
  if (!Known || (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {};
  const uint64_t Index = (static_cast<uint64_t>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow;
  return std::to_string(Info.dwVolumeSerialNumber) + ":" + std::to_string(Index);
}

bool ReadFileBlocks(std::string_view Path, const std::function<void(const unsigned char*, std::size_t)>& Sink) {
  const std::wstring Native = Widen(NativePath(Path));
  const DWORD Attributes = ::GetFileAttributesW(Native.c_str());
  if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
    return false;
  }
  const HANDLE File = ::CreateFileW(Native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (File == INVALID_HANDLE_VALUE) {
    errno = ErrnoOfSystemError(::GetLastError());
    return false;
  }
  const std::unique_ptr<void, decltype(&::CloseHandle)> Closer(File, &::CloseHandle);
  // A small file needs no more than its own size (one byte more shows its end).
  LARGE_INTEGER Size{};
  ::GetFileSizeEx(File, &Size);
  std::vector<unsigned char> Block(static_cast<std::size_t>(std::clamp<int64_t>(Size.QuadPart + 1, 1, 1 << 20)));
  for (;;) {
    DWORD N = 0;
    if (!::ReadFile(File, Block.data(), static_cast<DWORD>(Block.size()), &N, nullptr))
      throw EOrvoError("Cannot read file \"" + DisplayPath(Path) + "\". " +
                       std::strerror(ErrnoOfSystemError(::GetLastError())));
    if (N == 0) return true;
    Sink(Block.data(), N);
  }
}

// ---- flushing to disk ----

// A folder is flushed through a handle of its own, as far as the system lets a
// folder be opened for it; where it does not, its entries reach the disk with
// the file system's own journal.
void FlushFolder(std::string_view Folder) {
  const std::string Native = NativePath(Folder);
  const HANDLE Handle = ::CreateFileW(Widen(Native.empty() ? "." : Native).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (Handle == INVALID_HANDLE_VALUE) return;
  const bool Flushed = ::FlushFileBuffers(Handle) != 0;
  const DWORD Error = ::GetLastError();
  ::CloseHandle(Handle);
  if (!Flushed && Error != ERROR_ACCESS_DENIED && Error != ERROR_INVALID_FUNCTION)
    throw EOrvoError("Cannot flush folder \"" + DisplayPath(Folder) + "\". " + std::strerror(ErrnoOfSystemError(Error)));
}

// Every commit of a work file on Windows flushes its data and renames it with
// write-through (FlushFileBuffers, MOVEFILE_WRITE_THROUGH), so what a batch
// committed is on the disk already: a volume flush (which needs an
// administrator) has nothing left to do.
void FlushFileSystem(std::string_view) {}

std::string CurrentFolder() {
  const DWORD Size = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring Path(Size, L'\0');
  const DWORD N = ::GetCurrentDirectoryW(Size, Path.data());
  Path.resize(N < Size ? N : 0);
  if (Path.size() > 3 && Path.back() == L'\\') Path.pop_back();
  return Narrow(Path);
}

void SetCurrentFolder(std::string_view Path) {
  if (!::SetCurrentDirectoryW(Widen(NativePath(Path)).c_str()))
    throw EOrvoError("Cannot change to folder " + DisplayPath(Path) + ". " +
                     std::strerror(ErrnoOfSystemError(::GetLastError())));
}

std::string AbsolutePath(std::string_view Path) {
  std::wstring In = Widen(Path);
  for (wchar_t& C : In)
    if (C == L'/') C = L'\\';
  const DWORD Size = ::GetFullPathNameW(In.c_str(), 0, nullptr, nullptr);
  if (Size == 0) return std::string(Path);
  std::wstring Full(Size, L'\0');
  const DWORD N = ::GetFullPathNameW(In.c_str(), Size, Full.data(), nullptr);
  Full.resize(N < Size ? N : 0);
  return Narrow(Full);
}

// ---- the process ----

std::vector<std::string> ProgramArguments(int Argc, char** Argv) {
  int Count = 0;
  wchar_t** Wide = ::CommandLineToArgvW(::GetCommandLineW(), &Count);
  if (Wide == nullptr) return {Argv + (Argc > 0 ? 1 : 0), Argv + Argc};
  std::vector<std::string> Args;
  for (int I = 1; I < Count; ++I) Args.push_back(Narrow(Wide[I]));
  ::LocalFree(Wide);
  return Args;
}

// The program writes UTF-8; a console shows it so once its output code page
// says UTF-8. Output to a file or pipe stays the bytes written.
void PrepareConsole() { ::SetConsoleOutputCP(CP_UTF8); }

bool ErrorOutputIsTerminal() {
  DWORD Mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &Mode) != 0;
}

namespace {

std::atomic<void (*)()> InterruptHandler{nullptr};
std::atomic<bool> Interrupted{false};

BOOL WINAPI OnConsoleControl(DWORD Event) {
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT) return FALSE;
  void (*Handler)() = InterruptHandler.load();
  // A second Ctrl-C goes on to the system, which ends the program.
  if (Handler == nullptr || Interrupted.exchange(true)) return FALSE;
  Handler();
  return TRUE;
}

}  // namespace

void SetInterruptHandler(void (*Handler)()) {
  static const bool Installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
  (void)Installed;
  Interrupted = false;
  InterruptHandler = Handler;
}

bool SystemRandomBytes(void* Buffer, std::size_t Size) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(Buffer), static_cast<ULONG>(Size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::uintptr_t ModuleBaseOf(const void* Address) {
  HMODULE Module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(Address), &Module))
    return 0;
  return reinterpret_cast<std::uintptr_t>(Module);
}

bool FrameNamesKnownAt(const void* Address) {
  return ModuleBaseOf(Address) == reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
}

// ---- ANSI code page ----

std::string AnsiCharset() { return "CP" + std::to_string(::GetACP()); }

// Characters the code page cannot hold become "?".
std::string Utf8ToAnsi(std::string_view Text) {
  const std::wstring Wide = Widen(Text);
  if (Wide.empty()) return {};
  const int Size = ::WideCharToMultiByte(CP_ACP, 0, Wide.data(), static_cast<int>(Wide.size()), nullptr, 0, "?", nullptr);
  std::string Out(static_cast<std::size_t>(Size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, Wide.data(), static_cast<int>(Wide.size()), Out.data(), Size, "?", nullptr);
  return Out;
}

std::string AnsiToUtf8(std::string_view Text) {
  if (Text.empty()) return {};
  const int Size = ::MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring Wide(static_cast<std::size_t>(Size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), Wide.data(), Size);
  return Narrow(Wide);
}
