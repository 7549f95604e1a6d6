#include "imagelib/PixelFill.h"

#include "imagelib/ColorTables.h"

#include <cstring>

namespace {

// Sets format and size, allocates and locks; unlocks when it goes out of scope.
class TTextureWriter {
public:
  TTextureWriter(TTexture& Texture, int32_t Width, int32_t Height) : FTexture(Texture) {
    Texture.SetFormat(TTextureFormat::tfA8R8G8B8);
    Texture.SetSize(Width, Height);
    FLocked = Texture.Allocate() && Texture.Lock(FBits, FPitch);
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

uint32_t Read16(const uint8_t* P) { return uint32_t{P[0]} | (uint32_t{P[1]} << 8); }

uint32_t Read24(const uint8_t* P) { return uint32_t{P[0]} | (uint32_t{P[1]} << 8) | (uint32_t{P[2]} << 16); }

uint32_t Read32(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, sizeof V);
  return V;
}

// Converts one row of Width pixels; Step is +1, or -1 when mirrored.
template <class TConvert>
void ConvertRow(const uint8_t* Source, int32_t BytesPerPixel, uint32_t* Target, int32_t Step, int32_t Width,
                TConvert Convert) {
  for (int32_t X = 0; X < Width; ++X, Source += BytesPerPixel, Target += Step) *Target = Convert(Source);
}

}  // namespace

bool FillGeneric(TTexture& Texture, const uint8_t* Data, int64_t DataLength, int32_t Bits, int32_t Width,
                 int32_t Height, bool Mirrored, bool BottomUp) {
  if (Width <= 0 || Height <= 0 || DataLength < 0) return false;
  const bool KnownDepth = Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32;
  const int64_t Stride = DataLength / Height;
  const int32_t BytesPerPixel = Bits / 8;
  if (KnownDepth && Stride < int64_t{Width} * BytesPerPixel) return false;
  TTextureWriter Writer(Texture, Width, Height);
  if (!Writer.Locked()) return false;
  if (!KnownDepth) return true;
  const int32_t Step = Mirrored ? -1 : 1;
  for (int32_t R = 0; R < Height; ++R) {
    const uint8_t* Source = Data + Stride * R;
    uint32_t* Target = Writer.Row(BottomUp ? Height - 1 - R : R) + (Mirrored ? Width - 1 : 0);
    switch (Bits) {
      case 8:
        ConvertRow(Source, 1, Target, Step, Width, [](const uint8_t* P) { return *P == 0 ? 0u : Palette32[*P]; });
        break;
      case 16:
        ConvertRow(Source, 2, Target, Step, Width, [](const uint8_t* P) { return Color16[Read16(P)]; });
        break;
      case 24:
        ConvertRow(Source, 3, Target, Step, Width, [](const uint8_t* P) {
          const uint32_t V = Read24(P);
          return V == 0 ? 0u : V | 0xFF000000u;
        });
        break;
      default:
        ConvertRow(Source, 4, Target, Step, Width, [](const uint8_t* P) {
          const uint32_t V = Read32(P);
          return V == 0 ? 0u : V | 0xFF000000u;
        });
        break;
    }
  }
  return true;
}

bool FillAlpha16(TTexture& Texture, const uint8_t* Data, int64_t DataLength, int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return false;
  const int64_t ColourRow = int64_t{Width} * 2;
  const int64_t AlphaRow = Width / 2;
  const int64_t AlphaStart = ColourRow * Height;
  const int64_t Needed = AlphaStart + AlphaRow * (Height - 1) + (Width - 1) / 2 + 1;
  if (DataLength < Needed) return false;
  TTextureWriter Writer(Texture, Width, Height);
  if (!Writer.Locked()) return false;
  for (int32_t R = 0; R < Height; ++R) {
    const uint8_t* Colour = Data + ColourRow * R;
    const uint8_t* Alpha = Data + AlphaStart + AlphaRow * (Height - 1 - R);
    uint32_t* Target = Writer.Row(Height - 1 - R);
    for (int32_t X = 0; X < Width; ++X) {
      const uint32_t Nibble = (X & 1) == 0 ? Alpha[X / 2] & 0x0Fu : Alpha[X / 2] >> 4;
      Target[X] = (Color16[Read16(Colour + 2 * X)] & 0x00FFFFFFu) | ((Nibble * 16) << 24);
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
