#include "imagelib/InflateBuffer.h"

#include "imagelib/Texture.h"

#include "support/EOrvoError.h"
#include "support/InflateDigest.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>

namespace {

[[noreturn]] void RaiseTooLarge(int64_t MaxOutput) {
  throw EOrvoError("zlib stream inflates beyond " + std::to_string(MaxOutput) + " bytes");
}

// Inflates with zlib into a buffer that Grow(Produced, Needed) enlarges to at
// least Needed bytes and whose start Buffer() gives; returns the bytes produced.
template <class TBuffer, class TGrow>
int64_t InflateGrowing(const void* Input, int64_t InputLength, int64_t MaxOutput, TBuffer Buffer,
                       int64_t& Capacity, TGrow Grow) {
  if (InputLength < 0) throw EOrvoError("zlib stream has a negative length");
  const int64_t Step = std::max<int64_t>((InputLength + 255) / 256 * 256, 256);
  // One byte beyond the limit shows a stream that would inflate further.
  const int64_t Limit = MaxOutput + 1;
  int64_t Produced = 0;
  TInflateLoop Loop;
  const TInflateLoop::TResult Result = Loop.Inflate(
      std::string_view(static_cast<const char*>(Input), static_cast<std::size_t>(InputLength)),
      [&] {
        if (Produced == Capacity) {
          if (Produced >= Limit) RaiseTooLarge(MaxOutput);
          // Grows by the step, or doubles once the output is large, so a stream
          // of a high ratio costs no more than twice its bytes in copies.
          Grow(Produced, std::min(std::max(Produced + Step, Produced * 2), Limit));
        }
        return std::pair<unsigned char*, std::size_t>(reinterpret_cast<unsigned char*>(Buffer()) + Produced,
                                                      static_cast<std::size_t>(Capacity - Produced));
      },
      [&](std::size_t Made) { Produced += static_cast<int64_t>(Made); });
  if (Result == TInflateLoop::irMore) throw EOrvoError("zlib stream is cut short");
  if (Result == TInflateLoop::irDamaged) throw EOrvoError("zlib stream is damaged");
  if (Produced > MaxOutput) RaiseTooLarge(MaxOutput);
  return Produced;
}

// Makes Bytes a block of Size bytes, keeping its first bytes; a large block
// grows in place where the system can move its pages.
void ResizeBytes(std::unique_ptr<uint8_t, TPixelBytes::TFree>& Bytes, int64_t Size) {
  void* Larger = std::realloc(Bytes.get(), static_cast<std::size_t>(std::max<int64_t>(Size, 1)));
  if (Larger == nullptr) throw EOrvoError("Out of memory inflating " + std::to_string(Size) + " bytes");
  Bytes.release();
  Bytes.reset(static_cast<uint8_t*>(Larger));
}

// One decompressor per thread, kept for the thread's lifetime.
libdeflate_decompressor* Decompressor() {
  struct TFree {
    void operator()(libdeflate_decompressor* D) const { libdeflate_free_decompressor(D); }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, TFree> Instance(libdeflate_alloc_decompressor());
  if (!Instance) throw EOrvoError("libdeflate cannot start");
  return Instance.get();
}

}  // namespace

std::string InflateBuffer(const void* Input, int64_t InputLength, int64_t Estimate, int64_t MaxOutput) {
  const int64_t Step = std::max<int64_t>((InputLength + 255) / 256 * 256, 256);
  std::string Output;
  Output.resize(static_cast<std::size_t>(std::min(Estimate > 0 ? Estimate : Step, MaxOutput + 1)));
  int64_t Capacity = static_cast<int64_t>(Output.size());
  const int64_t Produced = InflateGrowing(
      Input, InputLength, MaxOutput, [&] { return Output.data(); }, Capacity,
      [&](int64_t, int64_t Needed) {
        Output.resize(static_cast<std::size_t>(Needed));
        Capacity = Needed;
      });
  Output.resize(static_cast<std::size_t>(Produced));
  return Output;
}

int64_t MaxInflatedSize(int64_t InputLength) { return InputLength <= 0 ? 0 : InputLength * 1032 + 1024; }

int64_t PayloadInflateLimit(int64_t PayloadLength) {
  return std::min(MaxInflatedSize(PayloadLength), TextureMemoryLimit());
}

void TPixelBytes::TFree::operator()(uint8_t* Bytes) const { std::free(Bytes); }

TPixelBytes InflatePixels(const void* Input, int64_t InputLength, int64_t Expected, int64_t MaxOutput) {
  if (InputLength < 0) throw EOrvoError("zlib stream has a negative length");
  TPixelBytes Pixels;
  MaxOutput = std::max<int64_t>(MaxOutput, 1);
  int64_t Capacity = std::clamp<int64_t>(Expected, 1, MaxOutput);
  ResizeBytes(Pixels.Data, Capacity);
  std::size_t Produced = 0;
  libdeflate_result Result =
      libdeflate_zlib_decompress(Decompressor(), Input, static_cast<std::size_t>(InputLength), Pixels.Data.get(),
                                 static_cast<std::size_t>(Capacity), &Produced);
  if (Result == LIBDEFLATE_INSUFFICIENT_SPACE && Capacity < MaxOutput) {
    // Rows with more padding than usual: once more into room for all the
    // payload may produce. Only the pages written become resident.
    Capacity = MaxOutput;
    ResizeBytes(Pixels.Data, Capacity);
    Result = libdeflate_zlib_decompress(Decompressor(), Input, static_cast<std::size_t>(InputLength),
                                        Pixels.Data.get(), static_cast<std::size_t>(Capacity), &Produced);
  }
  if (Result == LIBDEFLATE_SUCCESS) {
    Pixels.Size = static_cast<int64_t>(Produced);
    if (Pixels.Size < Capacity / 2) ResizeBytes(Pixels.Data, Pixels.Size);
    return Pixels;
  }
  if (Result == LIBDEFLATE_INSUFFICIENT_SPACE) RaiseTooLarge(MaxOutput);
  // A stream libdeflate refuses: zlib decides, with its own bytes or its own error.
  Pixels.Size = InflateGrowing(
      Input, InputLength, MaxOutput, [&] { return Pixels.Data.get(); }, Capacity,
      [&](int64_t, int64_t Needed) {
        ResizeBytes(Pixels.Data, Needed);
        Capacity = Needed;
      });
  return Pixels;
}

int64_t MaxPixelBytes(int32_t Width, int32_t Height, int32_t Bits, bool WithAlphaPlane) {
  if (Width <= 0 || Height <= 0) return 0;
  if (Bits < 8 || Bits > 32) Bits = 32;
  const int64_t Row = (int64_t{Width} * Bits + 31) / 32 * 4;
  const int64_t AlphaRow = WithAlphaPlane ? int64_t{Width} / 2 + 1 : 0;
  return (Row + AlphaRow) * Height;
}
