#include "package/RegistryTables.h"

#include "imagelib/ImageLibManager.h"
#include "package/ImageFilePartInfo.h"
#include "package/MiniResFilePackage.h"

#include <algorithm>
#include <vector>

// The package names a library by its relative path without the extension of
// its file; any dot in that name belongs to it (Data\Items.old is
// Items.old.wzl), so file names are made from the whole name.
bool LoadMiniImageFile(TWMImageLibManager& Manager, const std::string& FileName) {
  TMiniResFilePackage Package;
  Package.SetCheckPassword(false);
  Package.LoadPackageFromFile(FileName, "");
  if (!Package.Inited()) return false;
  Package.EachImage([&Manager](const std::string& Name, TImageFilePartInfo& PartInfo) {
    Manager.AddMiniImageFile(Name, Name + PartExtension(PartInfo.Format()));
  });
  Package.EachImage([&Manager](const std::string&, TImageFilePartInfo& PartInfo) { LoadPartInfoFile(Manager, PartInfo); });
  return true;
}

void LoadPartInfoFile(TWMImageLibManager& Manager, const TImageFilePartInfo& Value) {
  std::vector<uint16_t> PartOfImage(static_cast<std::size_t>(std::max(Value.ImageCount(), 0)));
  for (std::size_t I = 0; I < PartOfImage.size(); ++I)
    PartOfImage[I] = static_cast<uint16_t>(Value.GetIndexPart(static_cast<int32_t>(I)));
  Manager.SetPartTable(Value.FileName() + PartExtension(Value.Format()), PartOfImage, Value.PartCount());
}
