#pragma once
// Fill routines that turn stored pixels into an A8R8G8B8 texture. Each sets the
// texture's format and size, allocates it, writes the texels and returns
// whether the texture was filled; each reads only within the given data (a
// payload shorter than the image needs fills nothing and answers false) and
// leaves the texture unlocked. A stored pixel value of 0 becomes a fully
// transparent texel, except in the straight 32-bit copy.
#include "imagelib/Texture.h"

#include <cstdint>
#include <string>
#include <vector>

// Rows of DataLength div Height bytes (rows may carry padding). Bits 8 (fixed
// palette, index 0 transparent), 16 (RGB565), 24 (B, G, R) or 32 (alpha forced
// to 255); another depth leaves the allocated texture transparent. BottomUp
// writes the first stored row into the texture's last row; Mirrored writes each
// row from its last texel towards its first.
bool FillGeneric(TTexture& Texture, const uint8_t* Data, int64_t DataLength, int32_t Bits, int32_t Width,
                 int32_t Height, bool Mirrored, bool BottomUp);

// A plane of Height RGB565 rows of Width x 2 bytes, bottom row first, followed
// by a plane of 4-bit alpha values, rows Width div 2 bytes apart, top row first.
// Texel x takes the nibble of byte x div 2 of its alpha row (the low one for
// even x, the high one for odd x) as its alpha, times 16. With an odd width
// that byte lies past the row for the last texel: it is the next alpha row's
// first byte, and for the plane's last row the byte after the layout when the
// data holds one (the texel is transparent otherwise). False, with nothing
// filled, when the data is shorter than the layout (Alpha16Bytes).
bool FillAlpha16(TTexture& Texture, const uint8_t* Data, int64_t DataLength, int32_t Width, int32_t Height);

// Bytes of the 16-bit-with-alpha layout: the colour plane and Height rows of
// Width div 2 alpha bytes (0 for a size that is not positive).
int64_t Alpha16Bytes(int32_t Width, int32_t Height);

// Height rows of Width x 4 bytes copied unchanged, top row first (stored alpha kept).
bool FillStraight32(TTexture& Texture, const uint8_t* Data, int64_t DataLength, int32_t Width, int32_t Height);

// A decoded PNG image: texels in A8R8G8B8, top row first, Width x Height of them.
struct TDecodedPng {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Texels;
};

// Copies a decoded PNG into the texture and marks it as made from a PNG.
bool FillPng(TTexture& Texture, const TDecodedPng& Png);
