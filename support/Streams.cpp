/*
 * Gives the abstract stream its exact-count, positional and copying helpers on top of the virtual
 * Read, Write and Seek. It also implements the in-memory stream over a std::string that grows as
 * it is written.
 */
#include "support/Streams.h"

#include "support/EOrvoError.h"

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

// Seeks to Position, reads, then seeks back to the saved position, so later sequential reads
// continue where they were.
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
  // A zero Count means the whole source: it is rewound and its size taken, so copying an empty
  // source copies nothing.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  // The buffer is sized by the smaller of Count and 1 MiB, so a small copy allocates little.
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

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const int64_t Size = static_cast<int64_t>(FData.size());
  // Reading at or past the end, which Seek allows, answers 0 rather than failing.
  if (Count <= 0 || FPosition >= Size) return 0;
  const int64_t N = std::min(Count, Size - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(N));
  FPosition += N;
  return N;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // Writing past the end first grows the data; any gap left by an earlier seek beyond the end is
  // zero-filled by resize.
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
  // Shrinking below the position pulls the position back to the new end.
  FPosition = std::min(FPosition, NewSize);
}

void WriteFileAtomic(std::string_view FileName, std::string_view Data, TCommitOrder Order) {
  TAtomicFileStream Out(FileName);
  Out.WriteBuffer(Data);
  Out.Commit(Order);
}
