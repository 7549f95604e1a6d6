#pragma once
// Inflates one complete zlib stream held in memory.
#include <cstdint>
#include <string>

// The largest length of a block in this system (lengths are signed 32-bit).
inline constexpr int64_t InflateNoLimit = INT32_MAX;

// Inflates the zlib stream of InputLength bytes into a new block that the
// caller owns. The output starts at Estimate bytes (0: the input length
// rounded up to 256) and grows in steps of that rounded length. Raises
// EOrvoError when the stream is damaged or cut short, or when it would inflate
// to more than MaxOutput bytes.
std::string InflateBuffer(const void* Input, int64_t InputLength, int64_t Estimate = 0,
                          int64_t MaxOutput = InflateNoLimit);

// The most bytes that a Width x Height image of the given depth can need once
// inflated: rows padded to 4 bytes, plus a plane of 4-bit alpha values when
// WithAlphaPlane. Depths outside 8..32 count as 32 bits.
int64_t MaxPixelBytes(int32_t Width, int32_t Height, int32_t Bits, bool WithAlphaPlane);
