#include "client/MicroClient.h"

#include "client/ZFileWriter.h"
#include "imagelib/ImageLibManager.h"
#include "imagelib/PackageImages.h"
#include "imagelib/WMImages.h"
#include "package/PreparationPath.h"
#include "package/RegistryTables.h"
#include "parts/MergePart.h"
#include "support/EOrvoError.h"
#include "support/Logger.h"
#include "support/Platform.h"
#include "support/Streams.h"
#include "support/TextUtil.h"

#include <algorithm>
#include <set>

namespace {

const std::string PackageFileName = "MiniVer.OrvoVer";
// Caps on what a download may bring: a package holds descriptions and digests
// only; a part a little over 64 KiB of images (one image may be large).
constexpr int64_t MaxPackageBytes = int64_t{64} << 20;
constexpr int64_t MaxPartBytes = int64_t{256} << 20;
constexpr int64_t MaxZFileBytes = int64_t{1} << 30;
constexpr int64_t MaxZContentBytes = int64_t{4} << 30;
constexpr int MaxDownloaders = 16;
// How long BringToScreen waits for a download before it asks the libraries again.
constexpr std::chrono::milliseconds AskAgainAfter(50);

std::string Describe(const THttpResponse& Answer) {
  return Answer.Error.empty() ? "HTTP status " + std::to_string(Answer.Status) : Answer.Error;
}

std::string LibraryFileName(const std::string& Name, TWZLDATAFormat Format) {
  return Name + PartExtension(Format);
}

uint16_t RecordVersion(const TImageFilePartInfo& Info) {
  const auto& Block = Info.DataHeader();
  TMemoryStream Header(std::string(reinterpret_cast<const char*>(Block.data()), Block.size()));
  return TWMPackageImages::ReadFileHeader(Header).XVersion;
}

}  // namespace

TMicroClient::TMicroClient(TMicroClientSettings Settings, THttpFetch Fetch)
    : FSettings(std::move(Settings)), FFetch(std::move(Fetch)) {
  if (!FSettings.WebRoot.ends_with("/")) FSettings.WebRoot += "/";
  if (!FFetch) {
    const long Timeout = FSettings.TimeoutSeconds;
    FFetch = [this, Timeout](const std::string& Url, int64_t MaxBytes) {
      return HttpGet(Url, MaxBytes, Timeout, &FCancel);
    };
  }
}

TMicroClient::~TMicroClient() {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FStopping = true;
  }
  FCancel = true;
  FWork.notify_all();
  for (std::thread& Thread : FThreads) Thread.join();
  if (FOpened && ImageLibManager != nullptr) {
    ImageLibManager->SetOnAddDownloadImage(nullptr);
    ImageLibManager->SetMiniOpend(false);
  }
}

std::string TMicroClient::UrlOf(const std::string& RelativePath) const {
  return FSettings.WebRoot + UrlPath(RelativePath);
}

void TMicroClient::Log(const std::string& Line, bool Failure) {
  if (Failure)
    TLogger::LogError(Line);
  else
    TLogger::LogInfo(Line);
  if (FOnLog) FOnLog(Line);
}

void TMicroClient::Open() {
  if (FOpened) throw EOrvoError("The micro-client is open already");
  const std::string Url = UrlOf(PackageFileName);
  const THttpResponse Answer = FFetch(Url, MaxPackageBytes);
  if (!Answer.Ok()) throw EOrvoError("Cannot fetch " + Url + ": " + Describe(Answer));

  TMemoryStream Stream(Answer.Body);
  FPackage.SetCheckPassword(FSettings.Password.has_value());
  try {
    FPackage.LoadPackageFromStream(Stream, FSettings.Password.value_or(""));
  } catch (const EOrvoError& E) {
    throw EOrvoError("The package " + Url + " does not open: " + E.what());
  }
  if (!FPackage.Inited()) throw EOrvoError("The micro-client password does not match the package " + Url);
  std::set<std::string> Libraries;
  FPackage.EachImage([&](const std::string& Name, TImageFilePartInfo& Info) {
    CheckPreparationPath(Name);
    FParts[Name] = &Info;
    FLibraryNames.push_back(Name);
    Libraries.insert(Name);
  });
  FPackage.EachFileMD5([&](const std::string& Name, const std::string& MD5) {
    CheckPreparationPath(Name);
    if (!Libraries.contains(Name)) FFileMD5[Name] = MD5;
  });
  std::sort(FLibraryNames.begin(), FLibraryNames.end());

  // A local library made from another description (an older build) gives way
  // to a fresh placeholder, before any library is opened.
  for (const auto& [Name, Info] : FParts)
    if (const std::string Why = Info->DropStaleLocalLibrary(); !Why.empty())
      Log("Fresh placeholder for " + Why, false);
  WriteFileAtomic(PackageFileName, Answer.Body);
  if (!LoadMiniImageFile(*ImageLibManager, PackageFileName))
    throw EOrvoError("The package " + PackageFileName + " does not load");
  FPackage.BuildAllMiniResourceEmptyFile();
  ImageLibManager->SetOnAddDownloadImage([this](const std::string& FileName, int32_t ImageIndex, bool Important) {
    OnAddDownloadImage(FileName, ImageIndex, Important);
  });
  ImageLibManager->SetMiniOpend(true);
  FOpened = true;
  const int Threads = std::clamp(FSettings.Downloaders, 1, MaxDownloaders);
  for (int I = 0; I < Threads; ++I) FThreads.emplace_back([this] { DownloadLoop(); });
}

TWMImages* TMicroClient::Library(const std::string& Name) {
  const auto It = FParts.find(Name);
  if (It == FParts.end()) throw EOrvoError("The package has no library " + Name);
  TWMImages* Lib = nullptr;
  ImageLibManager->TryGetLib(LibraryFileName(Name, It->second->Format()), Lib);
  return Lib;
}

TPartState TMicroClient::PartState(const std::string& Name, int32_t Part) const {
  const auto It = FParts.find(Name);
  return It == FParts.end() ? psError : It->second->GetPartState(Part);
}

void TMicroClient::OnAddDownloadImage(const std::string& FileName, int32_t ImageIndex, bool Important) {
  TImageFilePartInfo* Info = nullptr;
  if (!FPackage.TryGetImagePartInfo(FileName, Info)) return;
  TDownload Download;
  Download.Part = Info->GetIndexPart(ImageIndex);
  Download.Spec.Format = Info->Format();
  if (!Info->GetPartIndex(Download.Part, Download.Spec.StartIndex, Download.Spec.EndIndex)) return;
  const TPartState State = Info->GetPartState(Download.Part);
  if (State == psDowing || State == PsMerge) return;
  if (Info->Format() == wDATA) Download.Spec.XVersion = RecordVersion(*Info);
  Download.LibraryFile = LibraryFileName(Info->FileName(), Info->Format());
  Download.PartInfo = Info;
  const std::string Folder = Info->FileName() + "\\";
  Download.Url = UrlOf(PartFilePath(Folder, LibraryNameOfFolder(Folder), Info->Format(), Download.Part));
  Info->SetPartStat(Download.Part, psDowing);
  {
    std::lock_guard<std::mutex> Guard(FLock);
    if (Important)
      FQueue.push_front(std::move(Download));
    else
      FQueue.push_back(std::move(Download));
    ++FInFlight;
  }
  FWork.notify_one();
}

void TMicroClient::DownloadLoop() {
  for (;;) {
    TDownload Download;
    {
      std::unique_lock<std::mutex> Guard(FLock);
      FWork.wait(Guard, [this] { return FStopping || !FQueue.empty(); });
      if (FStopping) return;
      Download = std::move(FQueue.front());
      FQueue.pop_front();
    }
    try {
      THttpResponse Answer = FFetch(Download.Url, MaxPartBytes);
      Download.Received = static_cast<int64_t>(Answer.Body.size());
      if (!Answer.Ok()) {
        Download.Error = Describe(Answer);
      } else {
        CheckPartBytes(Answer.Body, Download.Spec);
        Download.Bytes = std::move(Answer.Body);
      }
    } catch (const std::exception& E) {
      Download.Error = E.what();
    }
    {
      std::lock_guard<std::mutex> Guard(FLock);
      FFinished.push_back(std::move(Download));
    }
    FDone.notify_all();
  }
}

int TMicroClient::Pump(std::chrono::milliseconds Wait) {
  std::deque<TDownload> Ready;
  {
    std::unique_lock<std::mutex> Guard(FLock);
    FDone.wait_for(Guard, Wait, [this] { return !FFinished.empty(); });
    Ready.swap(FFinished);
  }
  for (TDownload& Download : Ready) {
    Finish(Download);
    std::lock_guard<std::mutex> Guard(FLock);
    --FInFlight;
  }
  return static_cast<int>(Ready.size());
}

int TMicroClient::Pending() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FInFlight;
}

void TMicroClient::Finish(TDownload& Download) {
  TImageFilePartInfo& Info = *Download.PartInfo;
  FStats.BytesDownloaded += Download.Received;
  if (Download.Error.empty()) {
    Info.SetPartStat(Download.Part, PsMerge);
    try {
      if (!Info.LocalLibraryMatches())
        throw EOrvoError("the local library was made from another description; the part is not merged into it");
      const auto& Block = Info.DataHeader();
      TMemoryStream Header(std::string(reinterpret_cast<const char*>(Block.data()), Block.size()));
      MergePart(Download.LibraryFile, Download.Spec.StartIndex, Download.Spec.EndIndex, Info.ImageCount(),
                Info.Format(), Download.Bytes, Header);
      ImageLibManager->ReLoadImageFile(Download.LibraryFile);
      CheckPartArrived(Info, Download);
      Info.SetPartStat(Download.Part, PsOk);
      ++FStats.PartsMerged;
      return;
    } catch (const std::exception& E) {
      Download.Error = E.what();
    }
  }
  Info.SetPartStat(Download.Part, psError);
  ++FStats.PartsFailed;
  Log("Part " + std::to_string(Download.Part) + " of " + Download.LibraryFile + " failed (" + Download.Url +
          "): " + Download.Error,
      true);
}

std::vector<TImageResult> TMicroClient::BringToScreen(const std::vector<TImageRequest>& Requests,
                                                      std::chrono::milliseconds Timeout) {
  std::vector<TImageResult> Results;
  std::map<std::string, TWMImages*> Libraries;
  for (const TImageRequest& Request : Requests) {
    Results.push_back({Request});
    if (!Libraries.contains(Request.Library)) Libraries[Request.Library] = Library(Request.Library);
  }
  const auto Deadline = std::chrono::steady_clock::now() + Timeout;
  for (;;) {
    bool Waiting = false;
    for (TImageResult& Result : Results) {
      if (Result.Outcome != TImageOutcome::ioWaiting) continue;
      Ask(*Libraries.at(Result.Request.Library), Result);
      Waiting = Waiting || Result.Outcome == TImageOutcome::ioWaiting;
    }
    const auto Now = std::chrono::steady_clock::now();
    if (!Waiting || Now >= Deadline) return Results;
    Pump(std::min(AskAgainAfter, std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Now)));
  }
}

void TMicroClient::Ask(TWMImages& Lib, TImageResult& Result) {
  const int32_t Index = Result.Request.Index;
  if (Lib.ImageCount() < 0) return;  // the library file has not arrived
  if (Index < 0 || Index >= Lib.ImageCount()) {
    Result.Outcome = TImageOutcome::ioEmpty;
    return;
  }
  Result.Texture = Lib.GetCachedImage(Index, Result.Px, Result.Py);
  if (Result.Texture != nullptr) {
    Result.Outcome = TImageOutcome::ioDecoded;
    return;
  }
  int32_t Entry = -1;
  try {
    Entry = Lib.GetIndex(Index);
  } catch (const EOrvoError&) {
    return;  // the index has not been read yet
  }
  if (Entry > 0)
    Result.Outcome = TImageOutcome::ioUndecodable;
  else if (Entry != -1)
    Result.Outcome = TImageOutcome::ioEmpty;
}

void TMicroClient::CheckPartArrived(const TImageFilePartInfo& Info, const TDownload& Download) {
  TWMImages* Lib = nullptr;
  ImageLibManager->TryGetLibByFullName(UpperCase(Download.LibraryFile), Lib);
  if (Lib == nullptr || Lib->ImageCount() != Info.ImageCount())
    throw EOrvoError("the library " + Download.LibraryFile + " was not reloaded after the merge");
  for (int32_t I = Download.Spec.StartIndex; I <= Download.Spec.EndIndex; ++I)
    if (Lib->GetIndex(I) == -1)
      throw EOrvoError("image " + std::to_string(I) + " is still missing from " + Download.LibraryFile +
                       " after the merge");
}

void TMicroClient::FetchFile(const std::string& Name) {
  CheckPreparationPath(Name);
  const auto It = FFileMD5.find(UpperCase(Name));
  if (It == FFileMD5.end()) throw EOrvoError("The package has no file " + Name);
  const std::string Url = UrlOf(Name + ".z");
  const THttpResponse Answer = FFetch(Url, MaxZFileBytes);
  if (!Answer.Ok()) throw EOrvoError("Cannot fetch " + Url + ": " + Describe(Answer));
  if (const std::string Folder = ExtractFilePath(Name); !Folder.empty()) ForceDirectories(Folder);
  WriteZFileContents(Answer.Body, It->second, Name, MaxZContentBytes, Url);
  FStats.BytesDownloaded += static_cast<int64_t>(Answer.Body.size());
  Log("Fetched " + Name, false);
}
