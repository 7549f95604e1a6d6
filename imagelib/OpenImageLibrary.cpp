/*
 * Chooses the library class from the file extension, then checks that the file exists, names it
 * and initialises it; LibraryFormatName maps an object back to its format through its dynamic
 * type.
 */
#include "imagelib/OpenImageLibrary.h"

#include "imagelib/ImageRecords.h"
#include "imagelib/PackageImages.h"
#include "imagelib/StreamHelpers.h"
#include "imagelib/WILImages.h"
#include "imagelib/WZLImages.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

// WZL and DATA objects are told apart by type; any other library, whether opened as WIL or WIS,
// reports WIL.
std::string LibraryFormatName(const TWMImages& Library) {
  if (dynamic_cast<const TWZLImages*>(&Library) != nullptr) return "WZL";
  if (dynamic_cast<const TWMPackageImages*>(&Library) != nullptr) return "DATA";
  return "WIL";
}

std::unique_ptr<TWMImages> OpenImageLibrary(const std::string& FileName) {
  const std::string Ext = UpperCase(ExtractFileExt(FileName));
  std::unique_ptr<TWMImages> Library;
  if (Ext == ".WZL")
    Library = std::make_unique<TWZLImages>();
  else if (Ext == ".DATA")
    Library = std::make_unique<TWMPackageImages>();
  else if (Ext == ".WIL" || Ext == ".WIS")
    Library = std::make_unique<TWILImages>();
  else
    throw EOrvoError("Not an image library (.wzl, .data, .wil or .wis): " + FileName);
  // The extension is checked first, so an unknown extension raises even when the file is also
  // missing.
  if (!FileExists(FileName)) throw EOrvoError("File not found:" + FileName);
  Library->SetFileName(FileName);
  Library->Initialize();
  // Initialize leaves the count at -1 when the file could not be opened.
  if (Library->ImageCount() == -1) throw EOrvoError("Cannot open file \"" + DisplayPath(FileName) + "\"");
  return Library;
}

std::string ReadPlainTitle(TStream& Stream) {
  // The keeper puts the stream back at its earlier position on every return.
  TPositionKeeper Keeper(Stream);
  uint8_t Title[44];
  Stream.SetPosition(0);
  if (Stream.Read(Title, sizeof Title) != sizeof Title) return {};
  return ShortString(Title, sizeof Title);
}
