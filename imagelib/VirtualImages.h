#pragma once
// TWMVirtualImages: the placeholder library handed out for a name that matches
// no file. It reads nothing and stays empty (ImageCount -1), so it yields no
// image; VT tells it apart from a real library.
#include "imagelib/WMImages.h"

class TWMVirtualImages : public TWMImages {
public:
  TWMVirtualImages() { FVT = true; }
  void Initialize() override {}

protected:
  void LoadImageTexture(int32_t Index, int32_t Position, TDXImage& Entry) override {}
  void ReadImageSize(int32_t Position, int32_t& Width, int32_t& Height) override {}
};
