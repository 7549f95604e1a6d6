// A PNG payload of a .data image, decoded and copied into a texture. A small
// image is then encoded again, with and without its alpha, and decoded: the
// texels come back unchanged (alpha 255 where it was left out).
#include "imagelib/PngCodec.h"
#include "support/EOrvoError.h"
#include "tests/fuzz/FuzzCommon.h"

#include <cstdlib>

namespace {

// Images re-encoded at most this large (texels): larger ones reach no other code.
constexpr int64_t ReencodedTexels = 64 * 64;

void Reencode(const TDecodedPng& Png, bool WithAlpha) {
  std::string Bytes;
  TDecodedPng Again;
  try {
    Bytes = EncodePng(reinterpret_cast<const uint8_t*>(Png.Texels.data()), Png.Width, Png.Height, Png.Width * 4,
                      WithAlpha);
    Again = DecodePng(Bytes);
  } catch (const EOrvoError& E) {
    Fail(std::string("a decoded image does not encode and decode again: ") + E.what());
  }
  if (Again.Width != Png.Width || Again.Height != Png.Height) Fail("an encoded image has other sizes");
  for (std::size_t I = 0; I < Png.Texels.size(); ++I)
    if (Again.Texels[I] != (WithAlpha ? Png.Texels[I] : Png.Texels[I] | 0xFF000000u))
      Fail("an encoded image decodes to other texels");
}

}  // namespace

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
  if (int64_t{Png.Width} * Png.Height <= ReencodedTexels) {
    Reencode(Png, true);
    Reencode(Png, false);
  }
  return 0;
}
