#pragma once
// Streams with the usual read/write/seek/size, file-backed and memory-backed.
// Read and Write move "up to n bytes" and answer how many moved; ReadBuffer
// and WriteBuffer move exactly n bytes or raise EOrvoError.
#include <cstdint>
#include <string>
#include <string_view>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t NewSize) = 0;

  // Up to Count bytes from Position, leaving the stream's position where it
  // was; answers how many were read.
  virtual int64_t ReadAt(int64_t Position, void* Buffer, int64_t Count);
  // Exactly Count bytes from Position, or EOrvoError; the position is kept.
  void ReadBufferAt(int64_t Position, void* Buffer, int64_t Count);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  void WriteBuffer(std::string_view Bytes) { WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size())); }
  // Copies Count bytes from Source's position (Count 0: all of Source from its start).
  int64_t CopyFrom(TStream& Source, int64_t Count);
  template <class T> T ReadValue() {
    T Value{};
    ReadBuffer(&Value, sizeof Value);
    return Value;
  }
  template <class T> void WriteValue(const T& Value) { WriteBuffer(&Value, sizeof Value); }

protected:
  // The message of a failed WriteBuffer.
  virtual std::string WriteErrorText() const { return "Stream write error"; }
};

enum class TFileMode {
  fmOpenRead,       // existing file, read only, others may read and write meanwhile
  fmOpenReadWrite,  // existing file, read and write
  fmCreate,         // create or truncate, read and write
  // Existing file, read and write, held under an exclusive advisory lock until
  // the stream is freed: a second such open (from any process) fails, while
  // plain readers are not hindered.
  fmOpenWriteDenyWrite
};

class TFileStream : public TStream {
public:
  // Raises EOrvoError ("Cannot open file ..." / "Cannot create file ...").
  TFileStream(std::string_view FileName, TFileMode Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  // One positional read (pread): no seek before or after.
  int64_t ReadAt(int64_t Position, void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  const std::string& FileName() const { return FFileName; }
  // Flushes written data to the disk and waits until it is there.
  void Flush();
  // Starts writing the written data to the disk without waiting for it, so a
  // later flush of the file or of its file system finds little left to do.
  void StartFlush();

protected:
  // Takes over an open handle (a file descriptor, or a HANDLE on Windows).
  TFileStream(std::string_view DisplayName, intptr_t Handle);
  // Names the file and the system's reason ("No space left on device").
  std::string WriteErrorText() const override;
  intptr_t FHandle = -1;
  // Where Read and Write go on; kept by the stream itself where the system's
  // positional reads would move the handle's own position (Windows).
  int64_t FPosition = 0;
  int FWriteError = 0;  // errno of the last write that stopped short
  std::string FFileName;
};

class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string Bytes) : FData(std::move(Bytes)) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;
  const std::string& Bytes() const { return FData; }
  std::string& Bytes() { return FData; }

private:
  std::string FData;
  int64_t FPosition = 0;
};

// How a finished file reaches the disk before, and after, it is renamed into
// place. A file that names others (a description, the package) is committed
// only once what it names is durable, so a power cut can never leave a name
// that says "up to date" in front of bytes that are not on the disk.
enum class TCommitOrder {
  // Data flushed, renamed, and the rename flushed with its folder: once
  // Commit returns, a power cut keeps the new file whole under its name.
  coDurable,
  // Data flushed before the rename; the rename reaches the disk with the next
  // flush of the file system. For a file whose own name and header are all
  // that say it is up to date (a .z file): after a cut it is whole or old.
  coDataFirst,
  // Renamed at once, its writing to the disk only started: it may be empty
  // after a power cut until the next coNamesOthers commit on its file system,
  // so only a file that nothing names yet may be committed this way.
  coBatched,
  // First the whole file system is flushed (every file committed before,
  // coBatched ones included, with their names), then as coDurable.
  coNamesOthers
};

// A new file written under a temporary name in the target's folder. Commit
// closes it and renames it over the target in the order asked for (replacing
// it even while another stream of this program has it open); without Commit
// the temporary file is removed, so an interrupted write never leaves a
// complete-looking output.
class TAtomicFileStream : public TFileStream {
public:
  explicit TAtomicFileStream(std::string_view FileName);
  ~TAtomicFileStream() override;
  void Commit(TCommitOrder Order = TCommitOrder::coDurable);

private:
  struct TTemp {
    intptr_t Handle;
    std::string Target, Temp;
  };
  static TTemp CreateTemp(std::string_view FileName);
  TAtomicFileStream(std::string_view FileName, TTemp Temp);
  std::string FNativeTarget;
  std::string FNativeTemp;
  bool FCommitted = false;
};

// Writes Data through a TAtomicFileStream: a reader never sees a half-written
// file, and Order tells what a power cut may leave (see TCommitOrder).
void WriteFileAtomic(std::string_view FileName, std::string_view Data, TCommitOrder Order = TCommitOrder::coDurable);
