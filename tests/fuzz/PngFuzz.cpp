// A PNG payload of a .data image, decoded and copied into a texture.
#include "imagelib/PngCodec.h"
#include "support/EOrvoError.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TDecodedPng Png;
  try {
    Png = DecodePng(std::string_view(reinterpret_cast<const char*>(Data), Size));
  } catch (const EOrvoError&) {
    return 0;
  }
  if (Png.Width <= 0 || Png.Height <= 0 ||
      Png.Texels.size() != static_cast<std::size_t>(Png.Width) * static_cast<std::size_t>(Png.Height))
    std::abort();
  TTexture Texture;
  if (FillPng(Texture, Png) && Texture.Texel(Png.Width - 1, Png.Height - 1) != Png.Texels.back()) std::abort();
  return 0;
}
