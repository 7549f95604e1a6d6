#include "support/Streams.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count < 0 || Read(Buffer, Count) != Count) throw EOrvoError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count < 0 || Write(Buffer, Count) != Count) throw EOrvoError(WriteErrorText());
}

int64_t TStream::ReadAt(int64_t Position, void* Buffer, int64_t Count) {
  const int64_t Kept = this->Position();
  SetPosition(Position);
  const int64_t Done = Read(Buffer, Count);
  SetPosition(Kept);
  return Done;
}

void TStream::ReadBufferAt(int64_t Position, void* Buffer, int64_t Count) {
  if (Count < 0 || Position < 0 || ReadAt(Position, Buffer, Count) != Count) throw EOrvoError("Stream read error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  std::vector<char> Chunk(static_cast<std::size_t>(std::min<int64_t>(Count, 1 << 20)) + 1);
  int64_t Left = Count;
  while (Left > 0) {
    const int64_t N = std::min<int64_t>(Left, static_cast<int64_t>(Chunk.size()));
    Source.ReadBuffer(Chunk.data(), N);
    WriteBuffer(Chunk.data(), N);
    Left -= N;
  }
  return Count;
}

// ---- TFileStream ----

TFileStream::TFileStream(std::string_view FileName, TFileMode Mode) : FFileName(FileName) {
  const std::string Native = NativePath(FileName);
  int Flags = O_CLOEXEC;
  switch (Mode) {
    case TFileMode::fmOpenRead: Flags |= O_RDONLY; break;
    case TFileMode::fmOpenReadWrite:
    case TFileMode::fmOpenWriteDenyWrite: Flags |= O_RDWR; break;
    case TFileMode::fmCreate: Flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  FHandle = ::open(Native.c_str(), Flags, 0644);
  if (FHandle >= 0) {
    struct stat St;
    if (::fstat(FHandle, &St) == 0 && S_ISDIR(St.st_mode)) {
      ::close(FHandle);
      FHandle = -1;
      errno = EISDIR;
    } else if (Mode == TFileMode::fmOpenWriteDenyWrite && ::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
      const int Error = errno;
      ::close(FHandle);
      FHandle = -1;
      errno = Error;
    }
  }
  if (FHandle < 0) {
    const char* Verb = Mode == TFileMode::fmCreate ? "Cannot create file \"" : "Cannot open file \"";
    throw EOrvoError(Verb + DisplayPath(FileName) + "\". " + std::strerror(errno));
  }
}

TFileStream::TFileStream(std::string_view DisplayName, int Fd) : FHandle(Fd), FFileName(DisplayName) {}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    const ssize_t N = ::read(FHandle, static_cast<char*>(Buffer) + Done, static_cast<std::size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += N;
  }
  return Done;
}

int64_t TFileStream::ReadAt(int64_t Position, void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    const ssize_t N = ::pread(FHandle, static_cast<char*>(Buffer) + Done, static_cast<std::size_t>(Count - Done),
                              static_cast<off_t>(Position + Done));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += N;
  }
  return Done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    const ssize_t N =
        ::write(FHandle, static_cast<const char*>(Buffer) + Done, static_cast<std::size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      FWriteError = N < 0 ? errno : ENOSPC;
      break;
    }
    Done += N;
  }
  return Done;
}

std::string TFileStream::WriteErrorText() const {
  return "Cannot write file \"" + DisplayPath(FFileName) + "\". " + std::strerror(FWriteError != 0 ? FWriteError : EIO);
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int Whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  const off_t Result = ::lseek(FHandle, Offset, Whence);
  if (Result < 0) throw EOrvoError("Stream seek error");
  return Result;
}

int64_t TFileStream::Size() {
  struct stat St;
  if (::fstat(FHandle, &St) != 0) throw EOrvoError("Stream size error");
  return St.st_size;
}

void TFileStream::SetSize(int64_t NewSize) {
  if (::ftruncate(FHandle, NewSize) != 0) throw EOrvoError("Stream set size error: " + DisplayPath(FFileName));
  if (Position() > NewSize) SetPosition(NewSize);
}

void TFileStream::Flush() {
  if (::fdatasync(FHandle) != 0 && errno != EINVAL)
    throw EOrvoError("Cannot write file \"" + DisplayPath(FFileName) + "\". " + std::strerror(errno));
}

void TFileStream::StartFlush() {
  // Only a hint: a file system that cannot start early writes the data at the flush.
  ::sync_file_range(FHandle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const int64_t Size = static_cast<int64_t>(FData.size());
  if (Count <= 0 || FPosition >= Size) return 0;
  const int64_t N = std::min(Count, Size - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(N));
  FPosition += N;
  return N;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const std::size_t End = static_cast<std::size_t>(FPosition + Count);
  if (End > FData.size()) FData.resize(End);
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition += Count;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t Base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? FPosition : Size();
  if (Base + Offset < 0) throw EOrvoError("Stream seek error");
  FPosition = Base + Offset;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  FData.resize(static_cast<std::size_t>(NewSize));
  FPosition = std::min(FPosition, NewSize);
}

// ---- TAtomicFileStream ----

TAtomicFileStream::TTemp TAtomicFileStream::CreateTemp(std::string_view FileName) {
  TTemp Result{-1, NativePath(FileName), {}};
  Result.Temp = TemporaryFileTemplate(Result.Target);
  Result.Fd = ::mkstemp(Result.Temp.data());
  if (Result.Fd < 0) throw EOrvoError("Cannot create file \"" + DisplayPath(FileName) + "\". " + std::strerror(errno));
  ::fchmod(Result.Fd, 0644);
  return Result;
}

TAtomicFileStream::TAtomicFileStream(std::string_view FileName) : TAtomicFileStream(FileName, CreateTemp(FileName)) {}

TAtomicFileStream::TAtomicFileStream(std::string_view FileName, TTemp Temp)
    : TFileStream(FileName, Temp.Fd), FNativeTarget(std::move(Temp.Target)), FNativeTemp(std::move(Temp.Temp)) {}

TAtomicFileStream::~TAtomicFileStream() {
  if (!FCommitted) ::unlink(FNativeTemp.c_str());
}

void TAtomicFileStream::Commit(TCommitOrder Order) {
  switch (Order) {
    case TCommitOrder::coNamesOthers: FlushFileSystem(FNativeTemp); break;
    case TCommitOrder::coBatched: StartFlush(); break;
    case TCommitOrder::coDurable:
    case TCommitOrder::coDataFirst: Flush(); break;
  }
  const int Fd = FHandle;
  FHandle = -1;
  if (::close(Fd) != 0 || ::rename(FNativeTemp.c_str(), FNativeTarget.c_str()) != 0)
    throw EOrvoError("Cannot create file \"" + DisplayPath(FFileName) + "\". " + std::strerror(errno));
  FCommitted = true;
  if (Order == TCommitOrder::coDurable || Order == TCommitOrder::coNamesOthers)
    FlushFolder(ExtractFilePath(FNativeTarget));
}

void WriteFileAtomic(std::string_view FileName, std::string_view Data, TCommitOrder Order) {
  TAtomicFileStream Out(FileName);
  Out.WriteBuffer(Data);
  Out.Commit(Order);
}
