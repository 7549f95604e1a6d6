/*
 * Backs TTexture with plain heap blocks. Allocate pads each row to a 16-byte multiple, checks the
 * total against a process-wide byte limit, then takes a block from a shared, mutex-guarded pool
 * before asking the system. ReleaseTexels, called by Allocate and the destructor, returns the
 * block to that pool, which keeps blocks by size.
 */
#include "imagelib/Texture.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

namespace {

std::atomic<int64_t> MemoryLimit{int64_t{1} << 30};

constexpr int64_t RowAlignment = 16;

// Texel blocks of textures that went, kept for the next textures.
class TTexelPool {
public:
  // A block of Size bytes up to a quarter more, or none; BlockSize gets its size.
  std::unique_ptr<uint8_t[]> Take(std::size_t Size, std::size_t& BlockSize) {
    std::lock_guard<std::mutex> Guard(FLock);
    // lower_bound gives the smallest kept block of at least Size bytes, so a 1000-byte request
    // accepts blocks of 1000 to 1250 bytes.
    const auto Found = FBlocks.lower_bound(Size);
    if (Found == FBlocks.end() || Found->first > Size + Size / 4) return nullptr;
    BlockSize = Found->first;
    std::unique_ptr<uint8_t[]> Block = std::move(Found->second);
    FBlocks.erase(Found);
    FTotal -= BlockSize;
    return Block;
  }

  // Keeps a block, giving the largest ones back to the system beyond the cap.
  void Give(std::unique_ptr<uint8_t[]> Block, std::size_t Size) {
    // Blocks over a quarter of the cap (4 MiB) are not kept, and returning frees them. Since Size
    // is then at most a quarter, the loop below runs only while blocks remain to evict.
    if (!Block || Size > MaxTotal / 4) return;
    std::lock_guard<std::mutex> Guard(FLock);
    while (FTotal + Size > MaxTotal) {
      const auto Largest = std::prev(FBlocks.end());
      FTotal -= Largest->first;
      FBlocks.erase(Largest);
    }
    FBlocks.emplace(Size, std::move(Block));
    FTotal += Size;
  }

private:
  static constexpr std::size_t MaxTotal = std::size_t{16} << 20;
  std::mutex FLock;
  std::multimap<std::size_t, std::unique_ptr<uint8_t[]>> FBlocks;
  std::size_t FTotal = 0;
};

// Never destroyed: textures may go after the program's statics.
TTexelPool& TexelPool() {
  static TTexelPool* const Pool = new TTexelPool;
  return *Pool;
}

// Row bytes are rounded up to RowAlignment: width 10 gives 40 bytes, padded to 48, while width 4
// gives exactly 16.
int64_t PitchOf(int32_t Width) { return (int64_t{Width} * TTexture::BytesPerTexel() + RowAlignment - 1) / RowAlignment * RowAlignment; }

}  // namespace

bool TextureFitsLimit(int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return false;
  const int64_t Pitch = PitchOf(Width);
  // The pitch must fit the int32_t FPitch that Lock hands out; the product is taken in 64 bits.
  return Pitch <= INT32_MAX && Pitch * Height <= TextureMemoryLimit();
}

int64_t TextureMemoryLimit() { return MemoryLimit.load(); }

void SetTextureMemoryLimit(int64_t Bytes) { MemoryLimit.store(Bytes); }

void TTexture::SetSize(int32_t Width, int32_t Height) {
  FWidth = Width;
  FHeight = Height;
}

TTexture::~TTexture() { ReleaseTexels(); }

void TTexture::ReleaseTexels() {
  TexelPool().Give(std::move(FTexels), FBlockSize);
  FTexels.reset();
  FBlockSize = 0;
}

bool TTexture::Allocate(bool ZeroTexels) {
  // The old block goes back to the pool first, so Take below may hand it straight back.
  ReleaseTexels();
  FPitch = 0;
  if (FFormat != TTextureFormat::tfA8R8G8B8 || FWidth <= 0 || FHeight <= 0) return false;
  if (!TextureFitsLimit(FWidth, FHeight)) return false;
  const int64_t Pitch = PitchOf(FWidth);
  const int64_t Bytes = Pitch * FHeight;
  FTexels = TexelPool().Take(static_cast<std::size_t>(Bytes), FBlockSize);
  if (!FTexels) {
    FTexels.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(Bytes)]);
    if (!FTexels) return false;
    FBlockSize = static_cast<std::size_t>(Bytes);
  }
  const int64_t Written = int64_t{FWidth} * BytesPerTexel();
  // With ZeroTexels false and no padding (Written equals Pitch), the memset clears zero bytes;
  // otherwise only the Pitch - Written tail of each row is cleared.
  if (ZeroTexels || Written == Pitch)
    std::memset(FTexels.get(), 0, ZeroTexels ? static_cast<std::size_t>(Bytes) : 0);
  else
    for (int32_t Y = 0; Y < FHeight; ++Y)
      std::memset(FTexels.get() + Pitch * Y + Written, 0, static_cast<std::size_t>(Pitch - Written));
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
  // The offset is 64-bit so Y times pitch cannot overflow, and memcpy reads the texel without an
  // alignment demand.
  std::memcpy(&Value, FTexels.get() + int64_t{Y} * FPitch + int64_t{X} * BytesPerTexel(), sizeof Value);
  return Value;
}
