// The registry's client-side operations that read the micro-client package
// and the part tables it carries.
#include "imagelib/ImageLibManager.h"

#include "package/MiniResFilePackage.h"
#include "support/Logger.h"
#include "support/TextUtil.h"

#include <algorithm>

namespace {

// The package names a library by its relative path without the extension
// of its file; any dot in that name belongs to it (Data\Items.old is
// Items.old.wzl), so keys are made from the whole name.
std::string MiniFileExt(TWZLDATAFormat Format) { return Format == wWZL ? ".wzl" : ".data"; }

}  // namespace

bool TWMImageLibManager::LoadMiniImageFile(const std::string& FileName) {
  TMiniResFilePackage Package;
  Package.SetCheckPassword(false);
  Package.LoadPackageFromFile(FileName, "");
  if (!Package.Inited()) return false;
  Package.EachImage([this](const std::string& Name, TImageFilePartInfo& PartInfo) {
    const std::string Hash = UpperCase(Name);
    TLogger::LogInfo("读取微端文件:" + Hash);
    FMiniImageFile[Hash] = Name + MiniFileExt(PartInfo.Format());
  });
  Package.EachImage([this](const std::string&, TImageFilePartInfo& PartInfo) { LoadPartInfoFile(PartInfo); });
  return true;
}

int32_t TWMImageLibManager::LoadPartInfoFile(const TImageFilePartInfo& Value) {
  const std::string Key = UpperCase(Value.FileName() + MiniFileExt(Value.Format()));
  PTImageFilePartInfoLite& Record = FPartInfo[Key];
  if (!Record) Record = std::make_shared<TImageFilePartInfoLite>();
  Record->FPartIndex.resize(static_cast<std::size_t>(std::max(Value.ImageCount(), 0)));
  Record->FPartRequestTick.resize(static_cast<std::size_t>(std::max(Value.PartCount(), 0)));
  for (std::size_t I = 0; I < Record->FPartIndex.size(); ++I)
    Record->FPartIndex[I] = static_cast<uint16_t>(Value.GetIndexPart(static_cast<int32_t>(I)));
  return 0;
}
