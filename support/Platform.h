#pragma once
// The platform layer: files, folders, the process, the console and the ANSI
// code page, the same on every system (the file streams of Streams.h are its
// other part). Texts and paths are UTF-8 inside the program; each system's half
// (PlatformPosix.cpp, PlatformWindows.cpp) speaks to its system in the system's
// own terms. Every system gets the Windows meaning: "\" and "/" both separate
// folders, existing names are found without regard to letter case (and answered
// in their spelling on disk), listings come sorted by upper-cased name, every
// file counts as having the archive attribute. The "ANSI code page" is the
// system's own on Windows; elsewhere GBK unless MICRORES_ACP names another iconv
// charset. Paths handed in are the system's own paths (either separator).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---- path text (no file-system access) ----
bool IsPathDelimiter(char C);
// Text after the last separator (or after a drive colon when there is none).
std::string ExtractFileName(std::string_view Path);
// Everything up to and including the last separator (or drive colon).
std::string ExtractFilePath(std::string_view Path);
// From the last dot of the file name on, dot included; empty when there is none.
std::string ExtractFileExt(std::string_view Path);
std::string ChangeFileExt(std::string_view Path, std::string_view Ext);
// File name without folder and extension: C:\x\Items.old.wzl gives Items.old.
std::string ExtractFileNameNoExt(std::string_view Path);
// Adds a "\" when the path does not already end with a separator.
std::string IncludeTrailingBackslash(std::string_view Path);
// The path with every separator shown as the native one ("/", or "\" on
// Windows); no resolution.
std::string DisplayPath(std::string_view Path);
// Folder of the running program's executable, ending with a separator.
std::string ProgramFolder();
// The current folder (no trailing separator), and changing it; SetCurrentFolder
// raises EOrvoError when it cannot.
std::string CurrentFolder();
void SetCurrentFolder(std::string_view Path);
// True when Path starts at a root ("\\" or "/", or on Windows a drive "C:").
bool IsAbsolutePath(std::string_view Path);
// Path made absolute against the current folder, "." and ".." resolved, in the
// native form.
std::string AbsolutePath(std::string_view Path);

// ---- names on disk ----
// The native path of a system path: separators mapped, doubled separators
// collapsed, and every existing component matched without regard to case and
// given its spelling on disk.
// Components that do not exist are kept as written.
std::string NativePath(std::string_view Path);
// While a TNameCacheScope lives (scopes nest, on any thread), the lookup
// without regard to case lists each folder once and answers later lookups in
// it from that listing; a name it found missing is remembered as first
// written, so other spellings of it resolve to the same file. Names that other
// programs add meanwhile in another case are not seen until the last scope ends.
class TNameCacheScope {
public:
  TNameCacheScope();
  ~TNameCacheScope();
  TNameCacheScope(const TNameCacheScope&) = delete;
  TNameCacheScope& operator=(const TNameCacheScope&) = delete;
};
bool FileExists(std::string_view Path);
bool DirectoryExists(std::string_view Path);
// Size in bytes, or -1 when there is no such file.
int64_t FileSizeOf(std::string_view Path);
// Creates the folder and every missing parent; raises EOrvoError on failure.
void ForceDirectories(std::string_view Path);
bool DeleteFileAt(std::string_view Path);
// A text that names the folder itself, the same for every path that reaches
// it (through links too); empty when there is no folder there.
std::string FolderIdentity(std::string_view Path);
// File modification time in nanoseconds since the epoch, or -1.
int64_t FileModifiedNs(std::string_view Path);

struct TDirEntry {
  std::string Name;
  bool IsDirectory = false;
  bool Archive = true;  // Linux files always count as archived
};
// Entries of a folder, "." and ".." left out, sorted by upper-cased name;
// empty when the folder does not exist. Work files (below) are left out too.
std::vector<TDirEntry> ListDirectory(std::string_view Folder);
// Wildcard match of the file system: "*" any run, "?" one character, letter
// case ignored; "*.*" matches every name.
bool MatchesMask(std::string_view Name, std::string_view Mask);

// ---- work files ----
// Files that a run keeps beside its outputs while it writes them: temporary
// files (renamed over the output when complete) and merge journals. Their
// names hold the marker ".~orvo", no listing shows them, and so no package,
// web.config or check ever takes them.
bool IsWorkFileName(std::string_view Name);
// The mkstemp template of a temporary file for the native path Target:
// Target + ".~orvo" + process id + "~XXXXXX".
std::string TemporaryFileTemplate(std::string_view NativeTarget);
// Removes, in Folder and every folder below it, the temporary files of runs
// that no longer live (a process killed part-way); those of running
// processes, this one included, are kept. Answers how many were removed.
int RemoveKilledRunFiles(std::string_view Folder);

// ---- whole files ----
// Reads a whole file; raises EOrvoError when it cannot be read.
std::string ReadWholeFile(std::string_view Path);

// Hands the whole content of a file to Sink in order, in blocks of 1 MiB, so
// the memory it takes does not grow with the file. False, with nothing handed
// over and errno telling why, when no regular file can be opened there; raises
// EOrvoError when reading fails part-way, so a caller never works on bytes
// that were not read.
bool ReadFileBlocks(std::string_view Path, const std::function<void(const unsigned char*, std::size_t)>& Sink);

// ---- flushing to disk ----
// Makes the entries of Folder (names created, renamed or removed in it)
// durable: once it returns, a power cut keeps them. Raises EOrvoError when the
// system refuses.
void FlushFolder(std::string_view Folder);
// Makes everything written to the file system that holds Path durable, the
// data and the names of every file on it: one flush for a batch of files.
// Raises EOrvoError when the system refuses.
void FlushFileSystem(std::string_view Path);

// ---- time ----
// Millisecond tick of 32 bits that wraps. Tests may install their own source.
uint32_t GetTickCount32();
void SetTickCountSource(std::function<uint32_t()> Source);

struct TLocalTime {
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
// The local date and time. Tests may install their own source (empty restores the clock).
TLocalTime NowLocal();
void SetNowLocalSource(std::function<TLocalTime()> Source);
// The locale's short date and long time ("2026/12/12 15:59:23"); the time is
// left out at exactly midnight.
std::string DateTimeText(const TLocalTime& Time);

// ---- the process ----
// The command-line arguments after the program's name, in UTF-8 whatever the
// system's code page.
std::vector<std::string> ProgramArguments(int Argc, char** Argv);
// Makes the console show the program's UTF-8 output as written.
void PrepareConsole();
bool ErrorOutputIsTerminal();
// Handler runs when the user presses Ctrl-C (on a thread of the system's
// choosing: it may only set a flag); a second Ctrl-C then ends the program.
// Empty restores the system's own reaction.
void SetInterruptHandler(void (*Handler)());
// Fills Buffer from the system's random source; false when it cannot.
bool SystemRandomBytes(void* Buffer, std::size_t Size);
// Base address of the program or library that holds Address; 0 when unknown.
std::uintptr_t ModuleBaseOf(const void* Address);
// True when the debug information that names stack frames covers the code at
// Address: every loaded object on POSIX; on Windows the program's own file
// alone, the only one read for it.
bool FrameNamesKnownAt(const void* Address);

// ---- ANSI code page ----
// The charset name ("GBK"), or on Windows "CP" and the code page's number.
std::string AnsiCharset();
// UTF-8 to the ANSI code page; characters it cannot hold become "?".
std::string Utf8ToAnsi(std::string_view Text);
std::string AnsiToUtf8(std::string_view Text);
