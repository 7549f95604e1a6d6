/*
 * Checks that InflateBuffer restores streams made by CompressBytes, of any size and ratio, and
 * enforces an output limit. Damaged, cut, empty or oversized streams must fail with EOrvoError.
 * MaxPixelBytes must give the largest pixel byte count an image of given size and depth may hold,
 * counting padded rows and alpha planes.
 */
#include "imagelib/InflateBuffer.h"
#include "imagelib/SourceImage.h"
#include "support/EOrvoError.h"

#include <gtest/gtest.h>

namespace {

// Bytes step through 0..12 by sevens modulo 13, e.g. I = 2 gives 14 % 13 = 1, so the sample
// repeats only every 13 bytes and compresses at a modest ratio.
std::string Sample(std::size_t Size) {
  std::string Bytes(Size, '\0');
  for (std::size_t I = 0; I < Size; ++I) Bytes[I] = static_cast<char>((I * 7) % 13);
  return Bytes;
}

// Passes 0 as the third argument and, by default, no output limit, so tests vary only the stream
// and the limit.
std::string Inflate(const std::string& Stream, int64_t Limit = InflateNoLimit) {
  return InflateBuffer(Stream.data(), static_cast<int64_t>(Stream.size()), 0, Limit);
}

}  // namespace

TEST(InflateBuffer, InflatesWholeStreamsOfAnyRatio) {
  // Sizes 255 and 256 sit on either side of a byte boundary; 0 checks that an empty payload still
  // round-trips.
  for (std::size_t Size : {std::size_t{0}, std::size_t{1}, std::size_t{255}, std::size_t{256}, std::size_t{100000}}) {
    const std::string Plain = Sample(Size);
    EXPECT_EQ(Inflate(CompressBytes(Plain)), Plain) << Size;
  }
  const std::string Zeros(3 << 20, '\0');  // ratio far above the growth step
  EXPECT_EQ(Inflate(CompressBytes(Zeros)), Zeros);
  const std::string Plain = Sample(5000);
  const std::string Stream = CompressBytes(Plain);
  // A third argument of 7 instead of 0 must not change the inflated result.
  EXPECT_EQ(InflateBuffer(Stream.data(), static_cast<int64_t>(Stream.size()), 7), Plain);
  // A limit equal to the exact output size of 5000 bytes is accepted; one byte less, as below with
  // 99999 for 100000, throws.
  EXPECT_EQ(Inflate(Stream, 5000), Plain);
}

TEST(InflateBuffer, DamagedCutOrOversizedStreamsFail) {
  const std::string Plain = Sample(100000);
  const std::string Stream = CompressBytes(Plain);
  std::string Damaged = Stream;
  Damaged[Damaged.size() / 2] ^= 0x55;
  std::string BadHeader = Stream;
  BadHeader[0] = 0x12;
  std::string BadChecksum = Stream;
  BadChecksum.back() ^= 1;
  // Each stream is bad in a different way: a flipped middle byte, a wrong header byte, a wrong
  // trailing checksum, half or all but one byte, nothing, or a lone header byte.
  for (const std::string& Bad : {Damaged, BadHeader, BadChecksum, Stream.substr(0, Stream.size() / 2),
                                 Stream.substr(0, Stream.size() - 1), std::string(), std::string("\x78")})
    EXPECT_THROW(Inflate(Bad), EOrvoError);
  EXPECT_THROW(Inflate(Stream, 99999), EOrvoError);
  // One MiB of zeros compresses tiny, so the 4096-byte limit must stop output as it grows, not
  // judge by input size.
  EXPECT_THROW(Inflate(CompressBytes(std::string(1 << 20, '\0')), 4096), EOrvoError);
}

TEST(InflateBuffer, PixelLimitCoversPaddedRowsAndAlphaPlanes) {
  // Rows are padded: 5 pixels at 8 bits take 8 bytes, at 24 bits 15 bytes round up to 16, and a
  // 16-bit row of 4 pixels takes 8 bytes plus 3 for the alpha plane.
  EXPECT_EQ(MaxPixelBytes(5, 3, 8, false), 3 * 8);
  EXPECT_EQ(MaxPixelBytes(5, 3, 24, false), 3 * 16);
  EXPECT_EQ(MaxPixelBytes(4, 2, 16, true), 2 * (8 + 3));
  EXPECT_EQ(MaxPixelBytes(0, 3, 8, false), 0);
  EXPECT_EQ(MaxPixelBytes(-4, 3, 8, false), 0);
  // The largest 32-bit image must be computed in 64 bits without overflow.
  EXPECT_EQ(MaxPixelBytes(32767, 32767, 32, false), int64_t{32767} * 32767 * 4);
}
