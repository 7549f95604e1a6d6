// A .wil library with its .wix index. Input: the .wil as a section, then the
// .wix (an empty .wix section means no index file). The same bytes are also
// read as a .wis library, which has no index. An empty library made with the
// depth the .wil gives opens with no images and that depth.
#include "imagelib/OpenImageLibrary.h"
#include "imagelib/WILImages.h"
#include "support/EOrvoError.h"
#include "tests/fuzz/FuzzCommon.h"

namespace {

void CheckEmptyLibrary(const std::string& Wil) {
  int32_t Bits = 0;
  try {
    const std::unique_ptr<TWMImages> Library = OpenImageLibrary(Wil);
    Bits = dynamic_cast<const TWILImages&>(*Library).BitCount();
  } catch (const EOrvoError&) {
    return;
  }
  if (Bits == 0) return;  // no depth: nothing to make
  const std::string Empty = ScratchDir() + "Empty.wil";
  TWILImages::CreateNewFile(Empty, Bits);
  std::unique_ptr<TWMImages> Made;
  try {
    Made = OpenImageLibrary(Empty);
    Made->Initialize();  // a second call changes nothing
  } catch (const EOrvoError& E) {
    Fail(std::string("an empty library does not open: ") + E.what());
  }
  if (Made->ImageCount() != 0 || dynamic_cast<const TWILImages&>(*Made).BitCount() != Bits)
    Fail("an empty library opens otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const auto Files = SplitSections(Data, Size, 2);
  const std::string Wil = PutScratchFile("Lib.wil", Files[0]);
  if (Files[1].empty())
    RemoveScratchFile("Lib.wix");
  else
    PutScratchFile("Lib.wix", Files[1]);
  TourLibrary(Wil);
  CheckEmptyLibrary(Wil);
  TourLibrary(PutScratchFile("Lib.wis", Files[0]));
  return 0;
}
