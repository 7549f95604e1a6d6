#pragma once
// The process-wide registry of image libraries. Every library enters its maps
// when its file name is assigned; the maps hold libraries without owning them.
// The manager owns the part tables in FPartInfo (shared with the libraries that
// use them). Keys are compared exactly: callers upper-case them.
//
// The client-side lookups, package loading, reloads and idle sweeps work on the
// same fields and are defined by the client-side target.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TWMImages;

// Part table of a library that the micro-client builds part by part.
struct TImageFilePartInfoLite {
  std::vector<uint16_t> FPartIndex;       // part of each image
  std::vector<uint32_t> FPartRequestTick;  // tick of the last download request of each part
};
using PTImageFilePartInfoLite = std::shared_ptr<TImageFilePartInfoLite>;

using TOnAddDownloadImage = std::function<void(const std::string& FileName, int32_t ImageIndex, bool Important)>;
using TOnReloadFinished = std::function<void(const std::string& FileName, bool isSucess)>;

class TWMImageLibManager {
public:
  TWMImageLibManager() = default;
  TWMImageLibManager(const TWMImageLibManager&) = delete;
  TWMImageLibManager& operator=(const TWMImageLibManager&) = delete;

  // Enters a library under Key, its upper-case full file name and Key without
  // extension; a later library under the same keys replaces an earlier one.
  void RegisterLib(const std::string& Key, TWMImages* Library);
  // Removes the entries that still point to Library (a library being destroyed).
  void UnregisterLib(TWMImages* Library);
  // Stores a library password under the upper-case file name, without one
  // leading "\" or ".\".
  void AddPassWord(const std::string& FileName, const std::string& PassWord);
  // The password stored for an upper-case file name, or empty.
  std::string PassWordOf(const std::string& Key) const;
  // The part table stored for an upper-case file name, or none.
  PTImageFilePartInfoLite PartInfoOf(const std::string& Key) const;
  // Asks the host, through OnAddDownloadImage, to download the part that holds an image.
  void AddDownloadImage(const std::string& FileName, int32_t ImageIndex, bool Important);

  bool MiniOpend() const { return FMiniOpend; }
  void SetMiniOpend(bool Value);
  const TOnAddDownloadImage& OnAddDownloadImage() const { return FAddDownloadImage; }
  void SetOnAddDownloadImage(TOnAddDownloadImage Value) { FAddDownloadImage = std::move(Value); }
  const TOnReloadFinished& OnReLoadFinished() const { return FReloadFinished; }
  void SetOnReLoadFinished(TOnReloadFinished Value) { FReloadFinished = std::move(Value); }

  std::map<std::string, TWMImages*> FLibs;          // by registry key
  std::map<std::string, TWMImages*> FMiniUseLibs;   // by upper-case name without extension
  std::map<std::string, TWMImages*> FFullNameLibs;  // by upper-case full file name
  bool FMiniOpend = false;
  TOnAddDownloadImage FAddDownloadImage;
  TOnReloadFinished FReloadFinished;
  std::map<std::string, std::string> FMiniImageFile;  // upper-case name without extension -> file name
  std::map<std::string, PTImageFilePartInfoLite> FPartInfo;  // upper-case file name with .WZL / .DATA
  std::map<std::string, std::string> FPassWordList;          // upper-case file name -> password
  std::string FOrvoResourceDirName;
  std::deque<TWMImages*> FWaitCheckFreeImages;  // libraries still to visit in the current idle sweep
};

// The single registry; it exists from start-up to shutdown.
extern TWMImageLibManager* ImageLibManager;

// Replaces the registry by a fresh, empty one (for tests that need a clean
// state). Libraries registered with the old one are not touched.
void RecreateImageLibManager();
