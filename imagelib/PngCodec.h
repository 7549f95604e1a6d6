#pragma once
// PNG images in memory, through libpng's simplified interface (which catches
// its own errors, so no long jump ever crosses our frames).
#include "imagelib/PixelFill.h"

#include <cstdint>
#include <string>
#include <string_view>

// Decodes a PNG file held in memory. A truecolour-with-alpha image (colour type
// 6) keeps its alpha samples; any other image is drawn onto an opaque black
// canvas and every texel gets alpha 255. Raises EOrvoError for damaged data or
// an image larger than the texture memory limit.
TDecodedPng DecodePng(std::string_view Bytes);

// Encodes Width x Height A8R8G8B8 texels (rows Pitch bytes apart, top row
// first) as a PNG file: truecolour with alpha, or truecolour without it.
std::string EncodePng(const uint8_t* Texels, int32_t Width, int32_t Height, int32_t Pitch, bool WithAlpha);
