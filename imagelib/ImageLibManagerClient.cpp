// The registry's client-side operations that need no package: lookups by
// name, library creation, reloads and the texture sweeps.
#include "imagelib/ImageLibManager.h"

#include "imagelib/ImageLibState.h"
#include "imagelib/PackageImages.h"
#include "imagelib/VirtualImages.h"
#include "imagelib/WILImages.h"
#include "imagelib/WZLImages.h"
#include "support/Logger.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// A library is swept at most this often; one FreeMemory call works about this long.
constexpr uint32_t SweepInterval = 8000;
// Milliseconds. The clock is only read every SweepBudgetCheckEvery libraries, so a call can
// overrun the budget by up to nine more libraries.
constexpr uint32_t SweepBudget = 5;
constexpr int SweepBudgetCheckEvery = 10;

std::string Trim(const std::string& Text) {
  // Any byte up to the space counts as blank, control characters included; the unsigned cast keeps
  // bytes above 127 from ever counting.
  std::size_t Start = 0, End = Text.size();
  while (Start < End && static_cast<unsigned char>(Text[Start]) <= ' ') ++Start;
  while (End > Start && static_cast<unsigned char>(Text[End - 1]) <= ' ') --End;
  return Text.substr(Start, End - Start);
}

// The extensions a library name is searched with, in this order.
const char* const LibraryExts[] = {".wzl", ".wil", ".wis", ".data"};

// The first of the client folders that holds File; empty when none does.
std::string FindClientFile(const std::string& File) {
  // Tried in order: under the client root, in its Data folder, in the resource Data folder, then
  // in the resource folder and its Data folder under the client root.
  for (const std::string& Path :
       {ClientRootDir + File, ClientRootDir + "Data\\" + File, OrvoResourceDir + "Data\\" + File,
        ClientRootDir + OrvoResourceDir + File, ClientRootDir + OrvoResourceDir + "Data\\" + File})
    if (FileExists(Path)) return Path;
  return {};
}

// Registry key of a resolved name: upper case, without ".DATA".
std::string LibraryKey(const std::string& Name) {
  const std::string Upper = UpperCase(Name);
  // "Data\Pot.data" gives "DATA\POT", while "Data\Items.wzl" keeps ".WZL".
  return ExtractFileExt(Upper) == ".DATA" ? ChangeFileExt(Upper, "") : Upper;
}

bool FindIn(const std::map<std::string, TWMImages*>& Map, const std::string& Key, TWMImages*& Lib) {
  const auto It = Map.find(Key);
  Lib = It == Map.end() ? nullptr : It->second;
  return Lib != nullptr;
}

// The library registered under the key of the resolved name, or a new one
// made from AName (or from that key when ByKey) and initialised.
bool FindOrOpen(TWMImageLibManager& Manager, const std::string& AName, bool ByKey, TWMImages*& Lib) {
  // The key comes from the resolved file, so different spellings of one library find the same
  // entry.
  const std::string Key = LibraryKey(Manager.ResolveLibraryFileName(AName));
  if (FindIn(Manager.FLibs, Key, Lib)) return true;
  Lib = Manager.CreateImageLibrary(ByKey ? Key : AName);
  // Runs on whatever CreateImageLibrary returned; an exception from Initialize reaches the caller.
  Lib->Initialize();
  return true;
}

}  // namespace

TWMImageLibManager::~TWMImageLibManager() { FCreatedLibs.clear(); }

std::string TWMImageLibManager::ResolveLibraryFileName(const std::string& AName) const {
  // " data//Pot.v2 " becomes "data\Pot.v2": the slashes turn into backslashes, the doubled
  // separator collapses and the outer blanks go.
  const std::string Name = Trim(StringReplaceAll(StringReplaceAll(AName, "/", "\\"), "\\\\", "\\"));
  if (Name.empty()) return Name;
  // The "$" test reads AName itself; substr(1) then drops the "$" from the normalised name, so
  // "$Data/Map" lies in OrvoResource\Data\Map under the client root.
  if (AName.starts_with("$")) return ClientRootDir + OrvoResourceDir + Name.substr(1);
  if (FileExists(Name)) return Name;
  // A library name may hold dots (Data\Items.old is Items.old.wzl): the name
  // with an extension added comes before the name with its extension replaced.
  std::vector<std::string> Files = {Name};
  // "Data\Items.old" is tried as is, then as Items.old with .wzl, .wil, .wis and .data added, then
  // as Items with each of them; each form is looked for in every folder before the next form is
  // tried.
  if (!ExtractFileExt(Name).empty())
    for (const char* Ext : LibraryExts) Files.push_back(Name + Ext);
  for (const char* Ext : LibraryExts) Files.push_back(ChangeFileExt(Name, Ext));
  for (const std::string& File : Files)
    if (std::string Found = FindClientFile(File); !Found.empty()) return Found;
  // Without a hit the normalised name is returned even though it may not exist; CreateImageLibrary
  // checks it with FileExists.
  return Name;
}

TWMImages* TWMImageLibManager::CreateImageLibrary(const std::string& AName) {
  const std::string MiniFileName = FMiniOpend ? GetMiniFileName(AName) : std::string();
  TWMImages* Found = nullptr;
  // A library already registered under the name's key is returned as it is, and no new object is
  // made.
  if (TryGetLibSatic(AName, Found)) return Found;
  std::unique_ptr<TWMImages> Lib;
  std::string FileName;
  if (!MiniFileName.empty()) {
    const std::string Ext = UpperCase(ExtractFileExt(MiniFileName));
    // A micro-client file with another extension leaves Lib empty, so a TWMVirtualImages is made
    // below with that file name.
    if (Ext == ".WZL")
      Lib = std::make_unique<TWZLImages>();
    else if (Ext == ".DATA")
      Lib = std::make_unique<TWMPackageImages>();
    FileName = MiniFileName;
  } else {
    FileName = ResolveLibraryFileName(AName);
    if (!FileName.empty() && FileExists(FileName)) {
      const std::string Ext = UpperCase(ExtractFileExt(FileName));
      if (Ext == ".WIL" || Ext == ".WIS")
        Lib = std::make_unique<TWILImages>();
      else if (Ext == ".WZL")
        Lib = std::make_unique<TWZLImages>();
      else if (Ext == ".DATA")
        Lib = std::make_unique<TWMPackageImages>();
    }
  }
  // Computed before the virtual fallback fills a null Lib, so only libraries made from a
  // micro-client file of a known format are marked.
  const bool MiniCreate = Lib != nullptr && !MiniFileName.empty();
  if (!Lib) Lib = std::make_unique<TWMVirtualImages>();
  Lib->SetFileName(FileName);
  Lib->SetMiniCreate(MiniCreate);
  FCreatedLibs.push_back(std::move(Lib));
  return FCreatedLibs.back().get();
}

bool TWMImageLibManager::TryGetLib(const std::string& AName, TWMImages*& Lib) {
  Lib = nullptr;
  // An empty name gives false with Lib null; any other name gives a library, a TWMVirtualImages at
  // worst, unless Initialize throws.
  if (AName.empty()) return false;
  return FindOrOpen(*this, AName, false, Lib);
}

bool TWMImageLibManager::TryGetLib2(const std::string& AName, TWMImages*& Lib) {
  // CreateImageLibrary receives the upper-case key without ".DATA" rather than AName.
  return FindOrOpen(*this, AName, true, Lib);
}

bool TWMImageLibManager::TryGetLibSatic(const std::string& AName, TWMImages*& Lib) const {
  return FindIn(FLibs, LibraryKey(AName), Lib);
}

bool TWMImageLibManager::TryGetLibByFullName(const std::string& AName, TWMImages*& Lib) const {
  return FindIn(FFullNameLibs, AName, Lib);
}

void TWMImageLibManager::LoadLibNames(std::vector<std::string>& ANames) const {
  for (const auto& [Key, Lib] : FLibs) {
    if (Lib->Empty()) continue;
    std::string Name = Lib->FileName();
    // The client root is cut first, ignoring case, so OrvoResource\Data\Map.wzl is listed as
    // $Data\Map.wzl.
    if (!ClientRootDir.empty() && UpperCase(Name).starts_with(UpperCase(ClientRootDir)))
      Name.erase(0, ClientRootDir.size());
    if (UpperCase(Name).starts_with(UpperCase(OrvoResourceDir))) Name = "$" + Name.substr(OrvoResourceDir.size());
    ANames.push_back(Name);
  }
}

void TWMImageLibManager::LoadImage(const std::string& FileName, int32_t Index, int32_t Position) {
  TWMImages* Lib = nullptr;
  if (!FindIn(FFullNameLibs, UpperCase(FileName), Lib)) return;
  if (Index < 0 || Index >= Lib->FImageCount || !Lib->FIndexLoaded) TWMImages::RaiseArgumentOutOfRange();
  // Images past the entries the index data holds have entry 0 until they are set.
  if (static_cast<std::size_t>(Index) >= Lib->m_IndexList.size()) {
    // With 3 entries and Index 5 the list grows to 6, entries 3 and 4 become 0, and the cache
    // slots follow the new size.
    Lib->m_IndexList.resize(static_cast<std::size_t>(Index) + 1, 0);
    Lib->ResizeCacheSlots(Lib->m_IndexList.size());
  }
  Lib->m_IndexList[Index] = Position;
}

void TWMImageLibManager::SetOrvoResourceDirName(const std::string& DirName) {
  FOrvoResourceDirName = DirName;
  if (FOrvoResourceDirName.empty()) return;
  FOrvoResourceDirName = StringReplaceAll(FOrvoResourceDirName, "/", "\\");
  if (FOrvoResourceDirName.starts_with("\\")) FOrvoResourceDirName.erase(0, 1);
  if (!FOrvoResourceDirName.ends_with("\\")) FOrvoResourceDirName += "\\";
}

std::string TWMImageLibManager::GetMiniFileName(const std::string& FileName) const {
  if (FileName.empty()) return {};
  // Drops one leading backslash and upper-cases the rest, to match the keys that AddMiniImageFile
  // stores.
  const std::string Name = UpperCase(FileName.starts_with("\\") ? FileName.substr(1) : FileName);
  const std::string Key = ChangeFileExt(Name, "");
  // A library name may hold dots (Data\Items.old): the name as given is looked
  // for first, then as a library file name without its extension.
  std::vector<std::string> Forms = {Name};
  if (Key != Name) Forms.push_back(Key);
  const std::string Dir = UpperCase(FOrvoResourceDirName);
  for (const std::string& Form : Forms) {
    std::vector<std::string> Candidates = {Form, "DATA\\" + Form};
    if (!Dir.empty()) {
      Candidates.push_back(Dir + Form);
      Candidates.push_back(Dir + "DATA\\" + Form);
    }
    for (const std::string& Candidate : Candidates)
      if (const auto It = FMiniImageFile.find(Candidate); It != FMiniImageFile.end()) return It->second;
  }
  TLogger::LogInfo("尝试Orvo Data 中寻找文件失败:" + Key);
  return {};
}

void TWMImageLibManager::ReLoadImageFile(const std::string& FileName) {
  TWMImages* Lib = nullptr;
  bool Success = false;
  try {
    // By the whole file name first: Items.wzl and Items.data share the name
    // without extension.
    if (FindIn(FFullNameLibs, UpperCase(FileName), Lib) ||
        FindIn(FMiniUseLibs, UpperCase(ChangeFileExt(FileName, "")), Lib)) {
      Lib->ReLoad();
      Success = true;
    }
  } catch (...) {
    // A failure is reported before the exception is rethrown, so the host's callback hears of
    // every reload attempt.
    FileReLoadFinish(FileName, false);
    throw;
  }
  // A name found in neither map reports false without any exception.
  FileReLoadFinish(FileName, Success);
}

void TWMImageLibManager::FileReLoadFinish(const std::string& FileName, bool isSucess) {
  TraceMessage("文件重新读取完毕:" + FileName);
  if (FReloadFinished) FReloadFinished(FileName, isSucess);
}

void TWMImageLibManager::FreeMemory() {
  // A new sweep starts only after the previous one has visited every queued library; the queue is
  // then filled in FLibs key order.
  if (FWaitCheckFreeImages.empty())
    for (const auto& [Key, Lib] : FLibs) FWaitCheckFreeImages.push_back(Lib);
  const uint32_t Now = GetTickCount32();
  const std::size_t Count = FWaitCheckFreeImages.size();
  for (std::size_t Visited = 1; Visited <= Count && !FWaitCheckFreeImages.empty(); ++Visited) {
    TWMImages* Lib = FWaitCheckFreeImages.front();
    FWaitCheckFreeImages.pop_front();
    // Unsigned subtraction keeps the age right when the tick counter wraps: a Now of 5 after a
    // tick of 4294967290 gives 11.
    if (Now - Lib->LastCheckFreeTick() > SweepInterval) {
      Lib->FreeOldTextures();
      Lib->SetLastCheckFreeTick(Now);
    }
    // The clock is read on every tenth library; once more than 5 ms have passed, the call stops
    // and the rest of the queue waits for the next call.
    if (Visited % SweepBudgetCheckEvery == 0 && GetTickCount32() - Now > SweepBudget) break;
  }
}

void TWMImageLibManager::FreeAllTextureMemory() {
  const uint32_t Now = GetTickCount32();
  for (const auto& [Key, Lib] : FLibs) {
    // Each library's tick is reset, so the sweep leaves it alone for the next 8000 ticks.
    Lib->ClearCache();
    Lib->SetLastCheckFreeTick(Now);
  }
}

void TWMImageLibManager::ClearTextures() {
  for (const auto& [Key, Lib] : FLibs) {
    try {
      // Only std::exception is swallowed; other thrown types still leave the loop.
      Lib->ClearCache();
    } catch (const std::exception&) {
    }
  }
}

void TWMImageLibManager::AddMiniImageFile(const std::string& Name, const std::string& FileName) {
  const std::string Key = UpperCase(Name);
  TLogger::LogInfo("读取微端文件:" + Key);
  FMiniImageFile[Key] = FileName;
}

void TWMImageLibManager::SetPartTable(const std::string& FileName, const std::vector<uint16_t>& PartOfImage,
                                      int32_t PartCount) {
  // operator[] inserts an empty slot for a new name. The shared record is made once and refilled
  // in place, so libraries that already hold it see the new table.
  PTImageFilePartInfoLite& Record = FPartInfo[UpperCase(FileName)];
  if (!Record) Record = std::make_shared<TImageFilePartInfoLite>();
  Record->FPartIndex = PartOfImage;
  // A negative count gives an empty tick list; resize keeps the ticks of surviving parts and sets
  // new ones to zero.
  Record->FPartRequestTick.resize(static_cast<std::size_t>(std::max(PartCount, 0)));
}
