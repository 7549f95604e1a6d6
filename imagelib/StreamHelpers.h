#pragma once
// Small stream helpers shared by the library readers and writers.
#include "support/EOrvoError.h"
#include "support/Streams.h"

#include <climits>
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
