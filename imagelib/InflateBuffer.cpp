#include "imagelib/InflateBuffer.h"

#include "support/EOrvoError.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace {

// Ends the inflate stream on every way out.
class TInflater {
public:
  TInflater() {
    if (inflateInit(&FStream) != Z_OK) throw EOrvoError("zlib inflate cannot start");
  }
  ~TInflater() { inflateEnd(&FStream); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  z_stream& Stream() { return FStream; }

private:
  z_stream FStream{};
};

}  // namespace

std::string InflateBuffer(const void* Input, int64_t InputLength, int64_t Estimate, int64_t MaxOutput) {
  if (InputLength < 0) throw EOrvoError("zlib stream has a negative length");
  const int64_t Step = std::max<int64_t>((InputLength + 255) / 256 * 256, 256);
  // One byte beyond the limit shows a stream that would inflate further.
  const int64_t Capacity = MaxOutput + 1;
  std::string Output;
  Output.resize(static_cast<std::size_t>(std::min(Estimate > 0 ? Estimate : Step, Capacity)));

  TInflater Inflater;
  z_stream& Z = Inflater.Stream();
  const auto* Next = static_cast<const Bytef*>(Input);
  int64_t InputLeft = InputLength;
  int64_t Produced = 0;
  for (;;) {
    if (Z.avail_in == 0 && InputLeft > 0) {
      Z.next_in = const_cast<Bytef*>(Next);
      Z.avail_in = static_cast<uInt>(std::min<int64_t>(InputLeft, UINT_MAX));
      Next += Z.avail_in;
      InputLeft -= Z.avail_in;
    }
    if (Produced == static_cast<int64_t>(Output.size())) {
      if (Produced >= Capacity) throw EOrvoError("zlib stream inflates beyond " + std::to_string(MaxOutput) + " bytes");
      Output.resize(static_cast<std::size_t>(std::min(Produced + Step, Capacity)));
    }
    Z.next_out = reinterpret_cast<Bytef*>(Output.data() + Produced);
    Z.avail_out = static_cast<uInt>(std::min<int64_t>(static_cast<int64_t>(Output.size()) - Produced, UINT_MAX));
    const uInt OutBefore = Z.avail_out;
    const int Result = inflate(&Z, Z_NO_FLUSH);
    Produced += OutBefore - Z.avail_out;
    if (Result == Z_STREAM_END) break;
    if (Result == Z_BUF_ERROR && Z.avail_in == 0 && InputLeft == 0) throw EOrvoError("zlib stream is cut short");
    if (Result != Z_OK && Result != Z_BUF_ERROR) throw EOrvoError("zlib stream is damaged");
  }
  if (Produced > MaxOutput) throw EOrvoError("zlib stream inflates beyond " + std::to_string(MaxOutput) + " bytes");
  Output.resize(static_cast<std::size_t>(Produced));
  return Output;
}

int64_t MaxPixelBytes(int32_t Width, int32_t Height, int32_t Bits, bool WithAlphaPlane) {
  if (Width <= 0 || Height <= 0) return 0;
  if (Bits < 8 || Bits > 32) Bits = 32;
  const int64_t Row = (int64_t{Width} * Bits + 31) / 32 * 4;
  const int64_t AlphaRow = WithAlphaPlane ? int64_t{Width} / 2 + 1 : 0;
  return (Row + AlphaRow) * Height;
}
