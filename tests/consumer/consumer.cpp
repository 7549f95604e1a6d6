// Opens a package, then asks for the first image of one of its libraries.
// Usage: consumer PACKAGE PASSWORD LIBRARY (relative to the client folder, the current one)
#include "imagelib/ImageLibManager.h"
#include "imagelib/Texture.h"
#include "imagelib/WMImages.h"
#include "package/MiniResFilePackage.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  TMiniResFilePackage Package;
  Package.LoadPackageFromFile(argv[1], argv[2]);
  TImageFilePartInfo* Parts = nullptr;
  if (!Package.TryGetImagePartInfo(argv[3], Parts)) {
    std::fprintf(stderr, "the package does not name %s\n", argv[3]);
    return 1;
  }

  TWMImages* Library = nullptr;
  if (!ImageLibManager->TryGetLib(argv[3], Library) || Library->ImageCount() < 1) {
    std::fprintf(stderr, "no images in %s\n", argv[3]);
    return 1;
  }
  int32_t X = 0, Y = 0;
  const TTexture* Image = Library->GetCachedImage(0, X, Y);
  if (Image == nullptr) {
    std::fprintf(stderr, "image 0 of %s does not decode\n", argv[3]);
    return 1;
  }
  std::printf("%d images in %d parts; image 0 is %dx%d\n", Library->ImageCount(), Parts->PartCount(), Image->Width(),
              Image->Height());
  return 0;
}
