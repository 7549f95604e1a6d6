#pragma once
// Small stream helpers shared by the library readers and writers.
#include "support/EOrvoError.h"
#include "support/Streams.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <string>

// Restores a stream's position when it goes out of scope.
class TPositionKeeper {
public:
  explicit TPositionKeeper(TStream& Stream) : FStream(Stream), FPosition(Stream.Position()) {}
  ~TPositionKeeper() {
    try {
      FStream.SetPosition(FPosition);
    } catch (const EOrvoError&) {
    }
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

private:
  TStream& FStream;
  int64_t FPosition;
};

// Exactly Count bytes from the stream's position (EOrvoError when short).
inline std::string ReadBytes(TStream& Stream, int64_t Count) {
  std::string Bytes(static_cast<std::size_t>(Count), '\0');
  Stream.ReadBuffer(Bytes.data(), Count);
  return Bytes;
}

// A record size as the 32-bit value callers get: 0 when it does not fit.
inline int32_t ToSize(int64_t Size) { return Size > INT32_MAX ? 0 : static_cast<int32_t>(Size); }

// Small reads of a file through a window read with one positional read. The
// window doubles (up to 256 KiB) while reads go forward close behind it and
// falls back to 4 KiB when they jump, so records in file order cost one read
// per window and scattered ones one small read each.
class TReadWindow {
public:
  explicit TReadWindow(TStream& Stream) : FStream(Stream) {}
  bool Read(int64_t Position, void* Out, int64_t Count) {
    if (Position < FStart || Position + Count > FStart + FLength) {
      const bool Forward = Position >= FStart && Position - FStart < 2 * FSize;
      FSize = std::max(Forward ? std::min(FSize * 2, MaxWindow) : MinWindow, Count);
      FBytes.resize(static_cast<std::size_t>(FSize));
      FStart = Position;
      FLength = FStream.ReadAt(Position, FBytes.data(), FSize);
    }
    if (Position + Count > FStart + FLength) return false;
    std::memcpy(Out, FBytes.data() + (Position - FStart), static_cast<std::size_t>(Count));
    return true;
  }

private:
  static constexpr int64_t MinWindow = 4 << 10, MaxWindow = 256 << 10;
  TStream& FStream;
  std::string FBytes;
  int64_t FStart = 0, FLength = 0, FSize = MinWindow;
};
