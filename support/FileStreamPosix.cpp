/*
 * Maps TFileStream onto a file descriptor and TAtomicFileStream onto a temporary file made next to
 * the target. Writes go to the temporary file; Commit flushes as the order asks and renames it
 * over the target. A stream destroyed before a successful Commit removes the temporary file. Read,
 * ReadAt and Write loop until the count is met and retry interrupted calls, so a short count means
 * end of file or an error.
 */
#include "support/Streams.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The file streams on POSIX systems: file descriptors, positional reads with
// pread, and rename, which replaces an existing target.

// ---- TFileStream ----

TFileStream::TFileStream(std::string_view FileName, TFileMode Mode) : FFileName(FileName) {
  const std::string Native = NativePath(FileName);
  // O_CLOEXEC keeps the descriptor out of started processes; mode 0644 applies only when fmCreate
  // makes a new file.
  int Flags = O_CLOEXEC;
  switch (Mode) {
    case TFileMode::fmOpenRead: Flags |= O_RDONLY; break;
    case TFileMode::fmOpenReadWrite:
    case TFileMode::fmOpenWriteDenyWrite: Flags |= O_RDWR; break;
    case TFileMode::fmCreate: Flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  const int Fd = ::open(Native.c_str(), Flags, 0644);
  FHandle = Fd;
  if (Fd >= 0) {
    struct stat St;
    // open succeeds on a folder opened for reading, so a folder is refused here with EISDIR.
    if (::fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
      ::close(Fd);
      FHandle = -1;
      errno = EISDIR;
    } else if (Mode == TFileMode::fmOpenWriteDenyWrite && ::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
      const int Error = errno;
      ::close(Fd);
      FHandle = -1;
      errno = Error;
    }
  }
  if (FHandle < 0) {
    const char* Verb = Mode == TFileMode::fmCreate ? "Cannot create file \"" : "Cannot open file \"";
    throw EOrvoError(Verb + DisplayPath(FileName) + "\". " + std::strerror(errno));
  }
}

TFileStream::TFileStream(std::string_view DisplayName, intptr_t Handle) : FHandle(Handle), FFileName(DisplayName) {}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(static_cast<int>(FHandle));
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    const ssize_t N = ::read(static_cast<int>(FHandle), static_cast<char*>(Buffer) + Done, static_cast<std::size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    // Zero means end of file; a negative result other than EINTR also ends the read, which then
    // returns what was read so far.
    if (N <= 0) break;
    Done += N;
  }
  return Done;
}

int64_t TFileStream::ReadAt(int64_t Position, void* Buffer, int64_t Count) {
  int64_t Done = 0;
  while (Done < Count) {
    // pread names its offset, so the descriptor's position is left unchanged.
    const ssize_t N = ::pread(static_cast<int>(FHandle), static_cast<char*>(Buffer) + Done, static_cast<std::size_t>(Count - Done),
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
        ::write(static_cast<int>(FHandle), static_cast<const char*>(Buffer) + Done, static_cast<std::size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    // A write of zero bytes is recorded as ENOSPC so that WriteErrorText has a reason; callers see
    // only the short count.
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
  const off_t Result = ::lseek(static_cast<int>(FHandle), Offset, Whence);
  if (Result < 0) throw EOrvoError("Stream seek error");
  return Result;
}

int64_t TFileStream::Size() {
  struct stat St;
  if (::fstat(static_cast<int>(FHandle), &St) != 0) throw EOrvoError("Stream size error");
  return St.st_size;
}

void TFileStream::SetSize(int64_t NewSize) {
  if (::ftruncate(static_cast<int>(FHandle), NewSize) != 0) throw EOrvoError("Stream set size error: " + DisplayPath(FFileName));
  if (Position() > NewSize) SetPosition(NewSize);
}

void TFileStream::Flush() {
  // EINVAL means the file cannot be synced, and that is not treated as a failure.
  if (::fdatasync(static_cast<int>(FHandle)) != 0 && errno != EINVAL)
    throw EOrvoError("Cannot write file \"" + DisplayPath(FFileName) + "\". " + std::strerror(errno));
}

void TFileStream::StartFlush() {
  // Only a hint: a file system that cannot start early writes the data at the flush.
  ::sync_file_range(static_cast<int>(FHandle), 0, 0, SYNC_FILE_RANGE_WRITE);
}

// ---- TAtomicFileStream ----

TAtomicFileStream::TTemp TAtomicFileStream::CreateTemp(std::string_view FileName) {
  TTemp Result{-1, NativePath(FileName), {}};
  Result.Temp = TemporaryFileTemplate(Result.Target);
  // mkstemp replaces the template's trailing XXXXXX and creates the file with owner-only access,
  // which the next step widens to 0644.
  const int Fd = ::mkstemp(Result.Temp.data());
  Result.Handle = Fd;
  if (Fd < 0) throw EOrvoError("Cannot create file \"" + DisplayPath(FileName) + "\". " + std::strerror(errno));
  ::fchmod(Fd, 0644);
  return Result;
}

TAtomicFileStream::TAtomicFileStream(std::string_view FileName) : TAtomicFileStream(FileName, CreateTemp(FileName)) {}

TAtomicFileStream::TAtomicFileStream(std::string_view FileName, TTemp Temp)
    : TFileStream(FileName, Temp.Handle), FNativeTarget(std::move(Temp.Target)), FNativeTemp(std::move(Temp.Temp)) {}

TAtomicFileStream::~TAtomicFileStream() {
  // Unless committed, the temporary file is removed; its descriptor is closed by the base
  // destructor.
  if (!FCommitted) ::unlink(FNativeTemp.c_str());
}

void TAtomicFileStream::Commit(TCommitOrder Order) {
  switch (Order) {
    case TCommitOrder::coNamesOthers: FlushFileSystem(FNativeTemp); break;
    case TCommitOrder::coBatched: StartFlush(); break;
    case TCommitOrder::coDurable:
    case TCommitOrder::coDataFirst: Flush(); break;
  }
  // FHandle is cleared before close so the base destructor does not close it again, even when
  // close or rename fails.
  const int Fd = static_cast<int>(FHandle);
  FHandle = -1;
  // On failure FCommitted stays false, so the destructor removes the temporary file.
  if (::close(Fd) != 0 || ::rename(FNativeTemp.c_str(), FNativeTarget.c_str()) != 0)
    throw EOrvoError("Cannot create file \"" + DisplayPath(FFileName) + "\". " + std::strerror(errno));
  FCommitted = true;
  // Only these orders sync the folder, so the rename itself survives a power cut.
  if (Order == TCommitOrder::coDurable || Order == TCommitOrder::coNamesOthers)
    FlushFolder(ExtractFilePath(FNativeTarget));
}

