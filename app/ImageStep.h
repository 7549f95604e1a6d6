#pragma once
// The step of one image library of the file list: a function of its inputs
// that reports its log lines. Its one shared effect is the library's entry in
// the image registry, which takes no lock: the step creates and initialises
// its library under a lock of its own, so libraries are cut side by side.
//
// The library is opened as a .data library when a .Data file of the entry's
// name exists (whatever the entry's own extension), else as a .wzl library,
// and cut under the target folder plus the entry's folder. Afterwards its
// file is closed; the library object stays registered with the image
// registry until the program ends (a later build of the same file replaces it).
#include "parts/WzlSpliter.h"

#include <functional>
#include <memory>
#include <string>

class TWMImages;

// The library file a list entry names: its .Data form when that file exists
// (whatever the entry's own extension), otherwise its .wzl form.
struct TListedLibrary {
  std::string Path;
  bool IsData = false;
};
TListedLibrary ListedLibraryFile(const std::string& ClientPath, const std::string& Entry);
// A library object of the listed file's format, named but not initialised.
std::unique_ptr<TWMImages> CreateListedLibrary(const TListedLibrary& Listed);

enum class TImageStepResult { irCut, irUpToDate, irNoImages, irMissing };

// Logs "[处理] : <library>", cuts the library and logs the line of its result.
// A library file that does not exist is named as missing ("[文件不存在 跳过] : "),
// not as a library without images, and nothing is created for it.
// Raises EOrvoError when the library cannot be read or cut.
TImageStepResult SplitOneLibrary(const std::string& ClientPath, const std::string& Entry,
                                 const std::string& TargetText, const std::function<void(const std::string&)>& Log,
                                 const TSpliterHooks& Hooks);
