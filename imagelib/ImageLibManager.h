#pragma once
// The process-wide registry of image libraries. Every library enters its maps
// when its file name is assigned; the maps hold libraries without owning them.
// The manager owns the part tables in FPartInfo (shared with the libraries that
// use them). Keys are compared exactly: callers upper-case them.
//
// The client-side lookups, reloads and idle sweeps work on the same fields.
// The libraries and part tables a micro-client package names are handed in
// from above (package/RegistryTables.h): the registry never reads a package.
// Libraries that the lookups create are owned by the manager and live as long
// as it does.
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
  // Frees the libraries the lookups created.
  ~TWMImageLibManager();
  TWMImageLibManager(const TWMImageLibManager&) = delete;
  TWMImageLibManager& operator=(const TWMImageLibManager&) = delete;

  // Enters a library under Key, its upper-case full file name and its
  // upper-case file name without extension (Data\Pot.v2.data: DATA\POT.V2);
  // a later library under the same keys replaces an earlier one.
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

  // ---- client side: lookups by name ----
  // The file a client name means: "/" read as "\", doubled separators
  // collapsed, blanks trimmed; "$name" lies in the resource folder; a name
  // that is no file is searched in the client folders, as given, then (for a
  // name with a dot) with .wzl, .wil, .wis or .data added, then with one of
  // them in place of its extension; without a hit the normalised name.
  std::string ResolveLibraryFileName(const std::string& AName) const;
  // The library registered for a client name, or a new one (micro-client file
  // when MiniOpend and the name is known; the file's format otherwise; a
  // TWMVirtualImages for a name that matches no file). Not initialised.
  TWMImages* CreateImageLibrary(const std::string& AName);
  // Finds or opens (and initialises) a library: false only for an empty name.
  // Errors of Initialize reach the caller.
  bool TryGetLib(const std::string& AName, TWMImages*& Lib);
  // The same, opening through the normalised key and without the empty-name check.
  bool TryGetLib2(const std::string& AName, TWMImages*& Lib);
  // Finds only: by the upper-case name (without ".DATA"), no resolution.
  bool TryGetLibSatic(const std::string& AName, TWMImages*& Lib) const;
  // Finds only: in FFullNameLibs by the exact key.
  bool TryGetLibByFullName(const std::string& AName, TWMImages*& Lib) const;
  // Appends the file names of all non-empty libraries, in FLibs order; a name
  // in the resource folder is written "$" + the rest.
  void LoadLibNames(std::vector<std::string>& ANames) const;
  // Sets index entry Index of the library with that full file name (none:
  // nothing happens); raises EOrvoError "Argument out of range" when Index is
  // outside 0..ImageCount-1 or the library's index data was never read.
  void LoadImage(const std::string& FileName, int32_t Index, int32_t Position);

  // ---- client side: the micro-client's libraries ----
  // Stores the resource folder with "\" separators, no leading "\" and one
  // trailing "\" (an empty name stays empty).
  void SetOrvoResourceDirName(const std::string& DirName);
  // The micro-client file name (".wzl" or ".data") of a library name, looked
  // up as given, behind "DATA\" and behind the resource folder, first with
  // the whole name and then without its extension (Data\Items.old is the
  // library Items.old, Data\Items.old.wzl too); empty (and a log line) when
  // the package does not know it.
  std::string GetMiniFileName(const std::string& FileName) const;
  // Learns that the micro-client builds the library Name (its relative name,
  // the extension of its file removed) in the file FileName (Name with ".wzl"
  // or ".data").
  void AddMiniImageFile(const std::string& Name, const std::string& FileName);
  // Enters (or refills) in FPartInfo the part table of the library file
  // FileName (with its .wzl or .data): the part of each image, and the number
  // of parts.
  void SetPartTable(const std::string& FileName, const std::vector<uint16_t>& PartOfImage, int32_t PartCount);
  // Reloads the library after its file changed (found by its full file name,
  // else by the name without extension) and reports it through
  // FileReLoadFinish; an error of the reload reaches the caller after the report.
  void ReLoadImageFile(const std::string& FileName);
  void FileReLoadFinish(const std::string& FileName, bool isSucess);

  // ---- client side: textures ----
  // One step of the idle-texture sweep, about 5 ms at most.
  void FreeMemory();
  // Frees every texture of every library now.
  void FreeAllTextureMemory();
  // The same, ignoring an error of any single library.
  void ClearTextures();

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
  std::vector<std::unique_ptr<TWMImages>> FCreatedLibs;  // made by CreateImageLibrary; freed first
};

// Prefix of client paths, and the resource folder of "$" names.
inline const std::string ClientRootDir;
inline const std::string OrvoResourceDir = "OrvoResource\\";

// The single registry; it exists from start-up to shutdown.
extern TWMImageLibManager* ImageLibManager;

// Replaces the registry by a fresh, empty one (for tests that need a clean
// state). Libraries registered with the old one are not touched.
void RecreateImageLibManager();
