#pragma once
// Helpers of the image-library tests: deterministic source images, a fake
// millisecond tick, a fresh registry per test and a trace recorder.
#include "imagelib/ImageLibManager.h"
#include "imagelib/ImageLibState.h"
#include "imagelib/SourceImage.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Pixels from a fixed linear congruential sequence; 8-bit indices avoid 0 so
// that no pixel is transparent unless a test says so.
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

inline uint32_t Le32(const std::string& Bytes, std::size_t At) {
  return static_cast<uint8_t>(Bytes[At]) | (static_cast<uint8_t>(Bytes[At + 1]) << 8) |
         (static_cast<uint8_t>(Bytes[At + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(Bytes[At + 3])) << 24);
}

inline void PutLe32(std::string& Bytes, std::size_t At, uint32_t Value) {
  for (int I = 0; I < 4; ++I) Bytes[At + I] = static_cast<char>(Value >> (8 * I));
}

// A fake tick source and a fresh registry and trace recorder for one test.
class TImageLibTest : public ::testing::Test {
protected:
  void SetUp() override {
    RecreateImageLibManager();
    SetTickCountSource([this] { return Tick; });
    SetTraceSink([this](const std::string& Text) { Traces.push_back(Text); });
  }
  void TearDown() override {
    SetTraceSink(nullptr);
    SetTickCountSource(nullptr);
  }

  uint32_t Tick = 1000000;
  std::vector<std::string> Traces;
};
