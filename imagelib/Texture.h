#pragma once
// The 2D graphics layer of the client-side texture path, over plain memory.
// A texture is created empty, given a format and a size, then allocated (which
// can fail); its texels are reached by locking it, which yields the address of
// the first texel and the row pitch in bytes. Rows are padded to 16 bytes, so
// the pitch may exceed width x 4. A texture owns its texel memory; when it
// goes, the memory is kept for a later texture of about the same size (up to
// 16 MiB in all), so decoding sprite after sprite asks the system for none.
#include <cstddef>
#include <cstdint>
#include <memory>

enum class TTextureFormat { tfUnknown, tfA8R8G8B8 };

class TTexture {
public:
  TTexture() = default;
  ~TTexture();
  TTexture(const TTexture&) = delete;
  TTexture& operator=(const TTexture&) = delete;

  void SetFormat(TTextureFormat Format) { FFormat = Format; }
  // Sets the size; takes effect at the next Allocate.
  void SetSize(int32_t Width, int32_t Height);
  // False when the format is not A8R8G8B8, the size is not positive, the
  // texels would exceed the texture memory limit or memory is short. The
  // texels start as 0 (transparent); with ZeroTexels false only the row ends
  // beyond Width are, for a caller that writes every texel itself.
  bool Allocate(bool ZeroTexels = true);
  bool Allocated() const { return FTexels != nullptr; }

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  static constexpr int32_t BytesPerTexel() { return 4; }
  int32_t Pitch() const { return FPitch; }

  // Locks the whole texture: false when it is not allocated or already locked.
  bool Lock(uint8_t*& Bits, int32_t& Pitch);
  void Unlock() { FLocked = false; }
  bool Locked() const { return FLocked; }

  bool IsPng() const { return FIsPng; }
  void SetIsPng(bool Value) { FIsPng = Value; }

  // Reads one texel (A8R8G8B8) of an allocated texture; x and y must be inside.
  uint32_t Texel(int32_t X, int32_t Y) const;

private:
  TTextureFormat FFormat = TTextureFormat::tfUnknown;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FPitch = 0;
  bool FIsPng = false;
  bool FLocked = false;
  std::unique_ptr<uint8_t[]> FTexels;
  std::size_t FBlockSize = 0;  // bytes of the block FTexels points to
  void ReleaseTexels();
};

// Largest number of texel bytes one texture may take (default 1 GiB). Tests
// lower it to see allocations fail.
int64_t TextureMemoryLimit();
void SetTextureMemoryLimit(int64_t Bytes);
// Whether a Width x Height texture can be allocated under the limit (its rows
// padded as Allocate pads them): readers check a record's claimed size with it
// before they read or inflate anything.
bool TextureFitsLimit(int32_t Width, int32_t Height);
