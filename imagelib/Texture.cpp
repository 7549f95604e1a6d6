#include "imagelib/Texture.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <new>

namespace {

std::atomic<int64_t> MemoryLimit{int64_t{1} << 30};

constexpr int64_t RowAlignment = 16;

int64_t PitchOf(int32_t Width) { return (int64_t{Width} * TTexture::BytesPerTexel() + RowAlignment - 1) / RowAlignment * RowAlignment; }

}  // namespace

bool TextureFitsLimit(int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return false;
  const int64_t Pitch = PitchOf(Width);
  return Pitch <= INT32_MAX && Pitch * Height <= TextureMemoryLimit();
}

int64_t TextureMemoryLimit() { return MemoryLimit.load(); }

void SetTextureMemoryLimit(int64_t Bytes) { MemoryLimit.store(Bytes); }

void TTexture::SetSize(int32_t Width, int32_t Height) {
  FWidth = Width;
  FHeight = Height;
}

bool TTexture::Allocate() {
  FTexels.reset();
  FPitch = 0;
  if (FFormat != TTextureFormat::tfA8R8G8B8 || FWidth <= 0 || FHeight <= 0) return false;
  if (!TextureFitsLimit(FWidth, FHeight)) return false;
  const int64_t Pitch = PitchOf(FWidth);
  const int64_t Bytes = Pitch * FHeight;
  FTexels.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(Bytes)]);
  if (!FTexels) return false;
  std::memset(FTexels.get(), 0, static_cast<std::size_t>(Bytes));
  FPitch = static_cast<int32_t>(Pitch);
  return true;
}

bool TTexture::Lock(uint8_t*& Bits, int32_t& Pitch) {
  if (!FTexels || FLocked) return false;
  FLocked = true;
  Bits = FTexels.get();
  Pitch = FPitch;
  return true;
}

uint32_t TTexture::Texel(int32_t X, int32_t Y) const {
  uint32_t Value;
  std::memcpy(&Value, FTexels.get() + int64_t{Y} * FPitch + int64_t{X} * BytesPerTexel(), sizeof Value);
  return Value;
}
