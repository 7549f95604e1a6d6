#pragma once
// PNG images in memory. Decoding goes through libpng's low-level interface and
// keeps libpng's errors within one guarded function: no long jump ever crosses
// a frame that owns anything, and libpng prints nothing. Encoding goes through
// libpng's simplified interface.
#include "imagelib/PixelFill.h"

#include <cstdint>
#include <string>
#include <string_view>

// Decodes a PNG file held in memory into texels that carry the file's own
// samples: no gamma or colour-space conversion is applied, and 16-bit samples
// keep their high byte. A truecolour-with-alpha image (colour type 6) gives
// texel = (alpha << 24) + (red << 16) + (green << 8) + blue; any other image
// (palette, grey, grey with alpha, truecolour, with or without tRNS) is drawn
// onto an opaque black canvas, each sample blended as sample x alpha / 255, and
// every texel gets alpha 255. Interlaced images give the same texels as plain
// ones. Raises EOrvoError for damaged or cut data, and for an image larger than
// the texture memory limit or than its compressed data can hold.
TDecodedPng DecodePng(std::string_view Bytes);

// Encodes Width x Height A8R8G8B8 texels (rows Pitch bytes apart, top row
// first) as an 8-bit PNG file with the samples unchanged: truecolour with
// alpha, or truecolour without it.
std::string EncodePng(const uint8_t* Texels, int32_t Width, int32_t Height, int32_t Pitch, bool WithAlpha);
