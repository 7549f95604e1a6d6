/*
 * Defines the single registry and its bookkeeping. A function-local static holder owns the manager
 * and publishes it through the ImageLibManager pointer from static initialisation. Libraries enter
 * and leave the three name maps, passwords are stored under normalised keys, and download requests
 * are passed to the host's callback, with a trace line written either way.
 */
#include "imagelib/ImageLibManager.h"

#include "imagelib/ImageLibState.h"
#include "imagelib/WMImages.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <algorithm>
#include <cstdio>

TWMImageLibManager* ImageLibManager = nullptr;

namespace {

// Creates the registry when the program starts and frees it when it ends.
struct TManagerHolder {
  std::unique_ptr<TWMImageLibManager> Manager = std::make_unique<TWMImageLibManager>();
  TManagerHolder() { ImageLibManager = Manager.get(); }
  // Cleared when the holder is destroyed at exit, so later readers see null rather than a freed
  // manager.
  ~TManagerHolder() { ImageLibManager = nullptr; }
};

TManagerHolder& Holder() {
  // Function-local static, so the holder is built on first use, whichever initialisation reaches
  // it first.
  static TManagerHolder Instance;
  return Instance;
}

// Created during static initialisation, before any library can be made.
[[maybe_unused]] const TManagerHolder& StartUp = Holder();

void EraseValue(std::map<std::string, TWMImages*>& Map, const TWMImages* Library) {
  // Erases by value, since the keys a library was entered under are not kept.
  std::erase_if(Map, [Library](const auto& Entry) { return Entry.second == Library; });
}

std::string FormatRequest(const char* Format, const std::string& FileName, int32_t ImageIndex) {
  // The first pass measures the length; the string then gets that many characters, and the +1
  // leaves room for the null that snprintf writes at the end.
  const int Length = std::snprintf(nullptr, 0, Format, FileName.c_str(), ImageIndex);
  std::string Text(static_cast<std::size_t>(Length), '\0');
  std::snprintf(Text.data(), Text.size() + 1, Format, FileName.c_str(), ImageIndex);
  return Text;
}

}  // namespace

void RecreateImageLibManager() {
  // Resetting the pointer destroys the old manager and the libraries it created.
  Holder().Manager = std::make_unique<TWMImageLibManager>();
  ImageLibManager = Holder().Manager.get();
}

void TWMImageLibManager::RegisterLib(const std::string& Key, TWMImages* Library) {
  FLibs[Key] = Library;
  FFullNameLibs[UpperCase(Library->FileName())] = Library;
  // From the file name: Key has lost ".DATA" already, and the name of
  // Pot.v2.data without its extension is POT.V2, not POT.
  FMiniUseLibs[UpperCase(ChangeFileExt(Library->FileName(), ""))] = Library;
}

void TWMImageLibManager::UnregisterLib(TWMImages* Library) {
  EraseValue(FLibs, Library);
  EraseValue(FMiniUseLibs, Library);
  EraseValue(FFullNameLibs, Library);
  std::erase(FWaitCheckFreeImages, Library);
}

void TWMImageLibManager::AddPassWord(const std::string& FileName, const std::string& PassWord) {
  std::string Key = FileName;
  // Only one prefix is removed: ".\Data\x.wzl" is stored as "DATA\X.WZL".
  if (Key.starts_with("\\"))
    Key.erase(0, 1);
  else if (Key.starts_with(".\\"))
    Key.erase(0, 2);
  FPassWordList[UpperCase(Key)] = PassWord;
}

std::string TWMImageLibManager::PassWordOf(const std::string& Key) const {
  const auto It = FPassWordList.find(Key);
  return It == FPassWordList.end() ? std::string() : It->second;
}

PTImageFilePartInfoLite TWMImageLibManager::PartInfoOf(const std::string& Key) const {
  const auto It = FPartInfo.find(Key);
  return It == FPartInfo.end() ? nullptr : It->second;
}

void TWMImageLibManager::AddDownloadImage(const std::string& FileName, int32_t ImageIndex, bool Important) {
  if (FAddDownloadImage) {
    FAddDownloadImage(FileName, ImageIndex, Important);
    TraceMessage(FormatRequest("请求下载文件:%s ,图片序号:%d 。 OK!", FileName, ImageIndex));
  } else {
    TraceMessage(FormatRequest("在没有绑定请求回调下 请求下载文件:%s ,图片序号:%d  无效", FileName, ImageIndex));
  }
}

void TWMImageLibManager::SetMiniOpend(bool Value) {
  FMiniOpend = Value;
  TraceMessage(Value ? "设置微端功能开启" : "设置微端功能关闭");
}
