/*
 * Cuts one image library into parts under the target. The entry is resolved to its .Data or .wzl
 * file, and a library object of that format is created and initialised in a process-wide keeper
 * under one mutex. TWzlSpliter then cuts it, and the library is finalized whether or not the cut
 * throws. The keeper holds one object per upper-cased path and replaces it on each build of that
 * path.
 */
#include "app/ImageStep.h"

#include "app/FileHelpers.h"
#include "imagelib/PackageImages.h"
#include "imagelib/WZLImages.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace {

// The library objects of every build, by upper-case file name. The image
// registry takes no lock, so a library is created, replaced and initialised
// (the steps that touch the registry) under this one.
class TKeptLibraries {
public:
  TWMImages& KeepInitialized(const TListedLibrary& Listed) {
    std::lock_guard<std::mutex> Lock(FLock);
    std::unique_ptr<TWMImages>& Slot = FLibraries[UpperCase(Listed.Path)];
    // Replacing the slot destroys any earlier object for this path, and that also happens under
    // the lock.
    Slot = CreateListedLibrary(Listed);
    Slot->Initialize();
    return *Slot;
  }

private:
  std::mutex FLock;
  std::map<std::string, std::unique_ptr<TWMImages>> FLibraries;
};

TKeptLibraries& KeptLibraries() {
  // Never destroyed: a library that outlived the registry would unregister from a freed one.
  static TKeptLibraries* Kept = new TKeptLibraries;
  return *Kept;
}

}  // namespace

TListedLibrary ListedLibraryFile(const std::string& ClientPath, const std::string& Entry) {
  TListedLibrary Listed{ChangeFileExt(ClientPath + Entry, ".Data"), true};
  // Without a .Data file the .wzl form is taken even if it does not exist, and SplitOneLibrary
  // then reports it as missing.
  if (!FileExists(Listed.Path)) Listed = {ChangeFileExt(Listed.Path, ".wzl"), false};
  return Listed;
}

std::unique_ptr<TWMImages> CreateListedLibrary(const TListedLibrary& Listed) {
  std::unique_ptr<TWMImages> Library;
  if (Listed.IsData)
    Library = std::make_unique<TWMPackageImages>();
  else
    Library = std::make_unique<TWZLImages>();
  Library->SetFileName(Listed.Path);
  return Library;
}

TImageStepResult SplitOneLibrary(const std::string& ClientPath, const std::string& Entry,
                                 const std::string& TargetText, const std::function<void(const std::string&)>& Log,
                                 const TSpliterHooks& Hooks) {
  const uint32_t T0 = GetTickCount32();
  const TListedLibrary Listed = ListedLibraryFile(ClientPath, Entry);
  const std::string& L = Listed.Path;
  Log("[处理] : " + L);
  if (!FileExists(L)) {
    Log("[文件不存在 跳过] : " + L);
    return TImageStepResult::irMissing;
  }
  TWMImages* Image = nullptr;
  TSplitResult Result = srCut;
  try {
    Image = &KeptLibraries().KeepInitialized(Listed);
    Result = TWzlSpliter(*Image, Hooks).SaveToDir(TargetText + ExtractFilePath(Entry));
  } catch (...) {
    // Finalize runs only if the library object was reached; a failure while creating it leaves
    // nothing to close.
    if (Image != nullptr) Image->Finalize();
    throw;
  }
  Image->Finalize();
  switch (Result) {
    case srCut:
      Log("[处理完毕] : 耗时 " + GetDurationText(GetTickCount32() - T0) + " |" + L);
      return TImageStepResult::irCut;
    case srUpToDate:
      Log("[文件无需更新] : " + L);
      return TImageStepResult::irUpToDate;
    // A library with no images falls through to the shared skip line after the switch.
    case srNoImages:
      break;
  }
  Log("[文件图片数量为 0  跳过 ] : " + L);
  return TImageStepResult::irNoImages;
}
