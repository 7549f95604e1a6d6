#include "support/Streams.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/WindowsText.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// The file streams on Windows. Every file is opened sharing delete (and, but
// for the log's deny-write mode, read and write) with others, as a POSIX file
// is: a work file can be replaced or removed while a reader holds it. Reads
// and writes name their offset, so the handle's own position is never relied
// on and a positional read leaves the stream where it was.

namespace {

HANDLE AsHandle(intptr_t Handle) { return reinterpret_cast<HANDLE>(Handle); }

OVERLAPPED At(int64_t Position) {
  OVERLAPPED Where{};
  Where.Offset = static_cast<DWORD>(static_cast<uint64_t>(Position));
  Where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(Position) >> 32);
  return Where;
}

std::string SystemReason() { return std::strerror(ErrnoOfSystemError(::GetLastError())); }

}  // namespace

TFileStream::TFileStream(std::string_view FileName, TFileMode Mode) : FFileName(FileName) {
  const std::wstring Native = Widen(NativePath(FileName));
  DWORD Access = GENERIC_READ | GENERIC_WRITE;
  DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD Disposition = OPEN_EXISTING;
  switch (Mode) {
    case TFileMode::fmOpenRead: Access = GENERIC_READ; break;
    case TFileMode::fmOpenReadWrite: break;
    case TFileMode::fmCreate: Disposition = CREATE_ALWAYS; break;
    case TFileMode::fmOpenWriteDenyWrite: Share = FILE_SHARE_READ | FILE_SHARE_DELETE; break;
  }
  const DWORD Attributes = ::GetFileAttributesW(Native.c_str());
  int Error = 0;
  if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Error = EISDIR;
  } else {
    const HANDLE File = ::CreateFileW(Native.c_str(), Access, Share, nullptr, Disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE)
      Error = ErrnoOfSystemError(::GetLastError());
    else
      FHandle = reinterpret_cast<intptr_t>(File);
  }
  if (Error != 0) {
    const char* Verb = Mode == TFileMode::fmCreate ? "Cannot create file \"" : "Cannot open file \"";
    throw EOrvoError(Verb + DisplayPath(FileName) + "\". " + std::strerror(Error));
  }
}

TFileStream::TFileStream(std::string_view DisplayName, intptr_t Handle) : FHandle(Handle), FFileName(DisplayName) {}

TFileStream::~TFileStream() {
  if (FHandle != -1) ::CloseHandle(AsHandle(FHandle));
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  const int64_t Done = ReadAt(FPosition, Buffer, Count);
  FPosition += Done;
  return Done;
}

int64_t TFileStream::ReadAt(int64_t Position, void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    OVERLAPPED Where = At(Position + Done);
    const DWORD Ask = static_cast<DWORD>(std::min<int64_t>(Count - Done, 1 << 30));
    DWORD N = 0;
    if (!::ReadFile(AsHandle(FHandle), static_cast<char*>(Buffer) + Done, Ask, &N, &Where) || N == 0) break;
    Done += N;
  }
  return Done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    OVERLAPPED Where = At(FPosition);
    const DWORD Ask = static_cast<DWORD>(std::min<int64_t>(Count - Done, 1 << 30));
    DWORD N = 0;
    if (!::WriteFile(AsHandle(FHandle), static_cast<const char*>(Buffer) + Done, Ask, &N, &Where) || N == 0) {
      FWriteError = N == 0 && ::GetLastError() == ERROR_SUCCESS ? ENOSPC : ErrnoOfSystemError(::GetLastError());
      break;
    }
    Done += N;
    FPosition += N;
  }
  return Done;
}

std::string TFileStream::WriteErrorText() const {
  return "Cannot write file \"" + DisplayPath(FFileName) + "\". " + std::strerror(FWriteError != 0 ? FWriteError : EIO);
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t Base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? FPosition : Size();
  if (Base + Offset < 0) throw EOrvoError("Stream seek error");
  FPosition = Base + Offset;
  return FPosition;
}

int64_t TFileStream::Size() {
  LARGE_INTEGER Size;
  if (!::GetFileSizeEx(AsHandle(FHandle), &Size)) throw EOrvoError("Stream size error");
  return Size.QuadPart;
}

void TFileStream::SetSize(int64_t NewSize) {
  FILE_END_OF_FILE_INFO End{};
  End.EndOfFile.QuadPart = NewSize;
  if (!::SetFileInformationByHandle(AsHandle(FHandle), FileEndOfFileInfo, &End, sizeof End))
    throw EOrvoError("Stream set size error: " + DisplayPath(FFileName));
  if (FPosition > NewSize) FPosition = NewSize;
}

void TFileStream::Flush() {
  if (!::FlushFileBuffers(AsHandle(FHandle))) throw EOrvoError("Cannot write file \"" + DisplayPath(FFileName) + "\". " + SystemReason());
}

// Windows has no write that starts without waiting; Commit flushes every file.
void TFileStream::StartFlush() {}

// ---- TAtomicFileStream ----

// The temporary name's "XXXXXX" becomes six random letters and digits, tried
// until a name is free.
TAtomicFileStream::TTemp TAtomicFileStream::CreateTemp(std::string_view FileName) {
  static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  TTemp Result{-1, NativePath(FileName), {}};
  const std::string Template = TemporaryFileTemplate(Result.Target);
  DWORD LastError = ERROR_FILE_EXISTS;
  for (int Try = 0; Try < 100 && LastError == ERROR_FILE_EXISTS; ++Try) {
    unsigned char Random[6];
    if (!SystemRandomBytes(Random, sizeof Random)) break;
    Result.Temp = Template;
    for (std::size_t I = 0; I < sizeof Random; ++I)
      Result.Temp[Template.size() - sizeof Random + I] = Letters[Random[I] % (sizeof Letters - 1)];
    const HANDLE File = ::CreateFileW(Widen(Result.Temp).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File != INVALID_HANDLE_VALUE) {
      Result.Handle = reinterpret_cast<intptr_t>(File);
      return Result;
    }
    LastError = ::GetLastError();
  }
  throw EOrvoError("Cannot create file \"" + DisplayPath(FileName) + "\". " +
                   std::strerror(ErrnoOfSystemError(LastError)));
}

TAtomicFileStream::TAtomicFileStream(std::string_view FileName) : TAtomicFileStream(FileName, CreateTemp(FileName)) {}

TAtomicFileStream::TAtomicFileStream(std::string_view FileName, TTemp Temp)
    : TFileStream(FileName, Temp.Handle), FNativeTarget(std::move(Temp.Target)), FNativeTemp(std::move(Temp.Temp)) {}

TAtomicFileStream::~TAtomicFileStream() {
  if (FCommitted) return;
  if (FHandle != -1) ::CloseHandle(AsHandle(FHandle));
  FHandle = -1;
  ::DeleteFileW(Widen(FNativeTemp).c_str());
}

namespace {

// Replaces Target by Temp. A target that a reader still holds cannot be
// replaced in place, but it can be renamed: it moves aside under a work-file
// name (which no listing shows), the new file takes its name, and the old one
// is removed once the last reader lets go of it. A folder under the target's
// name is no file to replace: it stays, and the replace fails.
bool ReplaceFile(const std::string& Temp, const std::string& Target) {
  const std::wstring From = Widen(Temp), To = Widen(Target);
  if (::MoveFileExW(From.c_str(), To.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
  const DWORD Attributes = ::GetFileAttributesW(To.c_str());
  if (Attributes == INVALID_FILE_ATTRIBUTES || (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  std::string Aside = TemporaryFileTemplate(Target);
  const std::string Tick = std::to_string(1000 + ::GetTickCount() % 1000);
  Aside.replace(Aside.size() - 6, 6, "old" + Tick.substr(1));
  const std::wstring AsideWide = Widen(Aside);
  if (!::MoveFileExW(To.c_str(), AsideWide.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
  if (!::MoveFileExW(From.c_str(), To.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD Error = ::GetLastError();
    ::MoveFileExW(AsideWide.c_str(), To.c_str(), 0);
    ::SetLastError(Error);
    return false;
  }
  ::DeleteFileW(AsideWide.c_str());
  return true;
}

}  // namespace

// The content reaches the disk before the name does, and the name before
// Commit returns, whatever the order asked for: every order's promise holds.
void TAtomicFileStream::Commit(TCommitOrder) {
  const HANDLE File = AsHandle(FHandle);
  FHandle = -1;
  const bool Written = ::FlushFileBuffers(File) != 0;
  const bool Closed = ::CloseHandle(File) != 0;
  if (!Written || !Closed || !ReplaceFile(FNativeTemp, FNativeTarget))
    throw EOrvoError("Cannot create file \"" + DisplayPath(FFileName) + "\". " + SystemReason());
  FCommitted = true;
}
