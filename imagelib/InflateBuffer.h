#pragma once
// Inflates one complete zlib stream held in memory.
#include <cstdint>
#include <memory>
#include <string>

// The largest length of a block in this system (lengths are signed 32-bit).
inline constexpr int64_t InflateNoLimit = INT32_MAX;

// Inflates the zlib stream of InputLength bytes into a new block that the
// caller owns. The output starts at Estimate bytes (0: the input length
// rounded up to 256) and grows as inflated bytes arrive. Raises EOrvoError when
// the stream is damaged or cut short, or when it would inflate to more than
// MaxOutput bytes.
std::string InflateBuffer(const void* Input, int64_t InputLength, int64_t Estimate = 0,
                          int64_t MaxOutput = InflateNoLimit);

// The most bytes that a zlib stream of InputLength bytes can inflate to:
// deflate spends at least 2 bits on a run of 258 bytes.
int64_t MaxInflatedSize(int64_t InputLength);

// The most bytes an image payload of PayloadLength bytes may inflate to: what
// the stream can produce, and never more than the texture memory limit.
int64_t PayloadInflateLimit(int64_t PayloadLength);

// Inflated pixels: Size bytes at Data (a block of the C heap, so that it can
// grow in place).
struct TPixelBytes {
  struct TFree {
    void operator()(uint8_t* Bytes) const;
  };
  std::unique_ptr<uint8_t, TFree> Data;
  int64_t Size = 0;
};

// Inflates an image payload to the same bytes as InflateBuffer, with
// libdeflate. Expected is the size the image's rows usually take; a stream
// that inflates further (rows with more padding) is inflated once more into
// room for MaxOutput bytes, of which only those written become resident. A
// stream libdeflate refuses is left to zlib. Raises EOrvoError as
// InflateBuffer does.
TPixelBytes InflatePixels(const void* Input, int64_t InputLength, int64_t Expected, int64_t MaxOutput);

// The most bytes that a Width x Height image of the given depth can need once
// inflated: rows padded to 4 bytes, plus a plane of 4-bit alpha values when
// WithAlphaPlane. Depths outside 8..32 count as 32 bits.
int64_t MaxPixelBytes(int32_t Width, int32_t Height, int32_t Bits, bool WithAlphaPlane);
