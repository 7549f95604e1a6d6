#pragma once
// Helpers of the image-library tests: deterministic source images, a fake
// millisecond tick, a fresh registry per test and a trace recorder.
#include "imagelib/ColorTables.h"
#include "imagelib/ImageLibManager.h"
#include "imagelib/ImageLibState.h"
#include "imagelib/SourceImage.h"
#include "imagelib/Texture.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Pixels from a fixed linear congruential sequence; 8-bit indices avoid 0 so
// that no pixel is transparent unless a test says so.
// Sets the texture memory limit for a test and restores it afterwards.
class TLimitGuard {
public:
  explicit TLimitGuard(int64_t Limit) : FOld(TextureMemoryLimit()) { SetTextureMemoryLimit(Limit); }
  ~TLimitGuard() { SetTextureMemoryLimit(FOld); }

private:
  int64_t FOld;
};

inline TSourceImage MakeImage(int32_t Width, int32_t Height, int32_t Bits, uint32_t Seed) {
  TSourceImage Image;
  Image.Width = Width;
  Image.Height = Height;
  Image.Bits = Bits;
  Image.Px = static_cast<int16_t>(Seed % 50 - 25);
  Image.Py = static_cast<int16_t>(Seed % 30 - 40);
  uint32_t State = Seed * 2654435761u + 1;
  Image.Pixels.resize(static_cast<std::size_t>(Width) * Height * (Bits / 8));
  for (char& C : Image.Pixels) {
    State = State * 1664525u + 1013904223u;
    C = static_cast<char>(State >> 24);
  }
  if (Bits == 8)
    for (char& C : Image.Pixels)
      if (C == 0) C = 1;
  return Image;
}

inline void PutLe32(std::string& Bytes, std::size_t At, uint32_t Value) {
  for (int I = 0; I < 4; ++I) Bytes[At + I] = static_cast<char>(Value >> (8 * I));
}

inline uint32_t Le32(const std::string& Bytes, std::size_t At) {
  return static_cast<uint8_t>(Bytes[At]) | (static_cast<uint8_t>(Bytes[At + 1]) << 8) |
         (static_cast<uint8_t>(Bytes[At + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(Bytes[At + 3])) << 24);
}

// The texel that pixel (X, Y) of a source image decodes to. KeepAlpha for the
// straight 32-bit copy and PNG images with alpha; Alpha16 for an image stored
// with an alpha plane.
inline uint32_t ExpectedTexel(const TSourceImage& Image, int32_t X, int32_t Y, bool KeepAlpha = false) {
  const auto* P = reinterpret_cast<const uint8_t*>(Image.Pixels.data()) +
                  (static_cast<std::size_t>(Y) * Image.Width + X) * Image.BytesPerPixel();
  switch (Image.Bits) {
    case 8: return P[0] == 0 ? 0u : Palette32[P[0]];
    case 16: {
      const uint32_t C = Color16[P[0] | (P[1] << 8)];
      if (Image.Alpha.empty()) return C;
      const uint32_t A = static_cast<uint8_t>(Image.Alpha[static_cast<std::size_t>(Y) * Image.Width + X]) & 0x0F;
      return (C & 0x00FFFFFFu) | ((A * 16) << 24);
    }
    case 24: {
      const uint32_t V = P[0] | (P[1] << 8) | (P[2] << 16);
      return V == 0 ? 0u : V | 0xFF000000u;
    }
    default: {
      const uint32_t V = Le32(std::string(reinterpret_cast<const char*>(P), 4), 0);
      return KeepAlpha ? V : V == 0 ? 0u : V | 0xFF000000u;
    }
  }
}

// Every texel of the texture equals the expected decoding of the source.
inline void ExpectTexture(const TTexture* Texture, const TSourceImage& Image, bool KeepAlpha = false) {
  ASSERT_NE(Texture, nullptr);
  ASSERT_EQ(Texture->Width(), Image.Width);
  ASSERT_EQ(Texture->Height(), Image.Height);
  EXPECT_FALSE(Texture->Locked());
  for (int32_t Y = 0; Y < Image.Height; ++Y)
    for (int32_t X = 0; X < Image.Width; ++X)
      ASSERT_EQ(Texture->Texel(X, Y), ExpectedTexel(Image, X, Y, KeepAlpha)) << "texel " << X << "," << Y;
}

// A fake tick source and a fresh registry and trace recorder for one test.
class TImageLibTest : public ::testing::Test {
protected:
  void SetUp() override {
    RecreateImageLibManager();
    SetTickCountSource([this] { return Tick; });
    SetTraceSink([this](const std::string& Text) { Traces.push_back(Text); });
  }
  // The libraries opened go with the manager, before the test's folder does
  // (Windows removes no file that is still open).
  void TearDown() override {
    RecreateImageLibManager();
    SetTraceSink(nullptr);
    SetTickCountSource(nullptr);
  }

  uint32_t Tick = 1000000;
  std::vector<std::string> Traces;
};
