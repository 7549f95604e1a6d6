#pragma once
// The colour tables behind 8-bit and 16-bit pixels, built at compile time.
// Entries are A8R8G8B8 values.
#include <array>
#include <cstdint>

// Fixed 256-colour palette, opaque. A stored index 0 is transparent whatever
// its palette colour: the fill routines check for it.
extern const std::array<uint32_t, 256> Palette32;
// The texel of a stored 8-bit index: Palette32, with index 0 transparent (0).
extern const std::array<uint32_t, 256> IndexTexel8;
// RGB565 widened by plain shifts (low bits 0), opaque; entry 0 is 0 (transparent).
extern const std::array<uint32_t, 65536> Color16;
