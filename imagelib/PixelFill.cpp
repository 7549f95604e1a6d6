#include "imagelib/PixelFill.h"

#include "imagelib/ColorTables.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Sets format and size, allocates and locks; unlocks when it goes out of scope.
// WritesEveryTexel: the caller writes all Width texels of every row, so the
// texels need not be cleared first.
class TTextureWriter {
public:
  TTextureWriter(TTexture& Texture, int32_t Width, int32_t Height, bool WritesEveryTexel = true) : FTexture(Texture) {
    Texture.SetFormat(TTextureFormat::tfA8R8G8B8);
    Texture.SetSize(Width, Height);
    FLocked = Texture.Allocate(!WritesEveryTexel) && Texture.Lock(FBits, FPitch);
  }
  ~TTextureWriter() {
    if (FLocked) FTexture.Unlock();
  }
  TTextureWriter(const TTextureWriter&) = delete;
  TTextureWriter& operator=(const TTextureWriter&) = delete;

  bool Locked() const { return FLocked; }
  uint32_t* Row(int32_t Y) const { return reinterpret_cast<uint32_t*>(FBits + int64_t{FPitch} * Y); }

private:
  TTexture& FTexture;
  uint8_t* FBits = nullptr;
  int32_t FPitch = 0;
  bool FLocked = false;
};

// The texel of one stored pixel of a depth: a table look-up, or the value with
// its alpha byte forced to 255 unless it is 0 (no branch: the mask is all ones
// for a non-zero value).
template <int32_t Bits>
uint32_t TexelOf(const uint8_t* P) {
  if constexpr (Bits == 8) {
    return IndexTexel8[*P];
  } else if constexpr (Bits == 16) {
    return Color16[uint32_t{P[0]} | (uint32_t{P[1]} << 8)];
  } else {
    uint32_t V;
    if constexpr (Bits == 24) {
      V = uint32_t{P[0]} | (uint32_t{P[1]} << 8) | (uint32_t{P[2]} << 16);
    } else {
      std::memcpy(&V, P, sizeof V);
    }
    return V | ((0u - static_cast<uint32_t>(V != 0)) & 0xFF000000u);
  }
}

// Converts Height rows of Width pixels, source rows Stride bytes apart.
// Unmirrored rows that start 16-byte aligned (as texture rows do) are written
// four texels at a time past the cache: a texture is written once, read later.
template <int32_t Bits, bool Mirrored>
void ConvertRows(const TTextureWriter& Writer, const uint8_t* Data, int64_t Stride, int32_t Width, int32_t Height,
                 bool BottomUp) {
  constexpr int32_t BytesPerPixel = Bits / 8;
  for (int32_t R = 0; R < Height; ++R) {
    const uint8_t* __restrict Source = Data + Stride * R;
    uint32_t* __restrict Target = Writer.Row(BottomUp ? Height - 1 - R : R);
    if constexpr (Mirrored) {
      for (int32_t X = 0; X < Width; ++X) Target[Width - 1 - X] = TexelOf<Bits>(Source + BytesPerPixel * X);
    } else {
      int32_t X = 0;
#if defined(__SSE2__)
      const bool Aligned = reinterpret_cast<uintptr_t>(Target) % 16 == 0;
      for (; Aligned && X + 4 <= Width; X += 4) {
        const uint8_t* P = Source + BytesPerPixel * X;
        const __m128i Four = _mm_setr_epi32(static_cast<int>(TexelOf<Bits>(P)),
                                            static_cast<int>(TexelOf<Bits>(P + BytesPerPixel)),
                                            static_cast<int>(TexelOf<Bits>(P + 2 * BytesPerPixel)),
                                            static_cast<int>(TexelOf<Bits>(P + 3 * BytesPerPixel)));
        _mm_stream_si128(reinterpret_cast<__m128i*>(Target + X), Four);
      }
#endif
      for (; X < Width; ++X) Target[X] = TexelOf<Bits>(Source + BytesPerPixel * X);
    }
  }
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

template <int32_t Bits>
void ConvertRows(const TTextureWriter& Writer, const uint8_t* Data, int64_t Stride, int32_t Width, int32_t Height,
                 bool Mirrored, bool BottomUp) {
  if (Mirrored)
    ConvertRows<Bits, true>(Writer, Data, Stride, Width, Height, BottomUp);
  else
    ConvertRows<Bits, false>(Writer, Data, Stride, Width, Height, BottomUp);
}

}  // namespace

bool FillGeneric(TTexture& Texture, const uint8_t* Data, int64_t DataLength, int32_t Bits, int32_t Width,
                 int32_t Height, bool Mirrored, bool BottomUp) {
  if (Width <= 0 || Height <= 0 || DataLength < 0) return false;
  const bool KnownDepth = Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32;
  const int64_t Stride = DataLength / Height;
  if (KnownDepth && Stride < int64_t{Width} * (Bits / 8)) return false;
  TTextureWriter Writer(Texture, Width, Height, KnownDepth);
  if (!Writer.Locked()) return false;
  switch (Bits) {
    case 8: ConvertRows<8>(Writer, Data, Stride, Width, Height, Mirrored, BottomUp); break;
    case 16: ConvertRows<16>(Writer, Data, Stride, Width, Height, Mirrored, BottomUp); break;
    case 24: ConvertRows<24>(Writer, Data, Stride, Width, Height, Mirrored, BottomUp); break;
    case 32: ConvertRows<32>(Writer, Data, Stride, Width, Height, Mirrored, BottomUp); break;
    default: break;  // an unknown depth leaves the texture transparent
  }
  return true;
}

int64_t Alpha16Bytes(int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return 0;
  return (int64_t{Width} * 2 + Width / 2) * Height;
}

bool FillAlpha16(TTexture& Texture, const uint8_t* Data, int64_t DataLength, int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0 || DataLength < Alpha16Bytes(Width, Height)) return false;
  TTextureWriter Writer(Texture, Width, Height);
  if (!Writer.Locked()) return false;
  const int64_t ColourRow = int64_t{Width} * 2;
  const int64_t AlphaRow = Width / 2;
  const int64_t AlphaStart = ColourRow * Height;
  const int32_t Pairs = Width / 2;
  for (int32_t R = 0; R < Height; ++R) {
    const uint8_t* __restrict Colour = Data + ColourRow * R;
    const int64_t AlphaAt = AlphaStart + AlphaRow * (Height - 1 - R);
    const uint8_t* __restrict Alpha = Data + AlphaAt;
    uint32_t* __restrict Target = Writer.Row(Height - 1 - R);
    for (int32_t I = 0; I < Pairs; ++I) {
      const uint32_t A = Alpha[I];
      Target[2 * I] = (TexelOf<16>(Colour + 4 * I) & 0x00FFFFFFu) | ((A & 0x0Fu) << 28);
      Target[2 * I + 1] = (TexelOf<16>(Colour + 4 * I + 2) & 0x00FFFFFFu) | ((A >> 4) << 28);
    }
    if (Width % 2 != 0) {
      // An odd width's last nibble is the low one of the byte after the row's
      // pairs: the next row's first, or, in the plane's last row, a byte the
      // layout does not hold (then the texel is transparent).
      const int64_t At = AlphaAt + Pairs;
      const uint32_t Nibble = At < DataLength ? Data[At] & 0x0Fu : 0u;
      Target[Width - 1] = (TexelOf<16>(Colour + 2 * int64_t{Width - 1}) & 0x00FFFFFFu) | (Nibble << 28);
    }
  }
  return true;
}

bool FillStraight32(TTexture& Texture, const uint8_t* Data, int64_t DataLength, int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return false;
  const int64_t Row = int64_t{Width} * 4;
  if (DataLength < Row * Height) return false;
  TTextureWriter Writer(Texture, Width, Height);
  if (!Writer.Locked()) return false;
  for (int32_t R = 0; R < Height; ++R) std::memcpy(Writer.Row(R), Data + Row * R, static_cast<std::size_t>(Row));
  return true;
}

bool FillPng(TTexture& Texture, const TDecodedPng& Png) {
  if (Png.Width <= 0 || Png.Height <= 0 ||
      Png.Texels.size() != static_cast<std::size_t>(int64_t{Png.Width} * Png.Height))
    return false;
  Texture.SetIsPng(true);
  TTextureWriter Writer(Texture, Png.Width, Png.Height);
  if (!Writer.Locked()) return false;
  for (int32_t R = 0; R < Png.Height; ++R)
    std::memcpy(Writer.Row(R), Png.Texels.data() + int64_t{Png.Width} * R, static_cast<std::size_t>(Png.Width) * 4);
  return true;
}
