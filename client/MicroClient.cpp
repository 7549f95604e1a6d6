/*
 * Runs the micro-client: Open fetches and checks the package, hooks the image registry and starts
 * the download threads plus one checking thread. A registry request for a missing image becomes a
 * TDownload that goes from FQueue (download threads) to FToCheck (checking thread) to FFinished,
 * where Pump merges it on the caller's thread. The three deques, FInFlight and FStopping are
 * shared under FLock; FStats, FFileErrors and the part states are changed on the caller's thread
 * only. Open must succeed before downloads can be queued.
 */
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
#include "support/MD5Text.h"
#include "support/Platform.h"
#include "support/Streams.h"
#include "support/TextUtil.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

const std::string PackageFileName = "MiniVer.OrvoVer";
// Caps on what a download may bring: a package holds descriptions and digests
// only; a part a little over 64 KiB of images (one image may be large).
constexpr int64_t MaxPackageBytes = int64_t{64} << 20;
constexpr int64_t MaxPartBytes = int64_t{256} << 20;
// Cap on the compressed body of a .z file; MaxZContentBytes caps what it inflates to.
constexpr int64_t MaxZFileBytes = int64_t{1} << 30;
constexpr int64_t MaxZContentBytes = int64_t{4} << 30;
constexpr int MaxDownloaders = 16;
// How long BringToScreen waits for a download before it asks the libraries again.
constexpr std::chrono::milliseconds AskAgainAfter(50);

// Pauses between the attempts of a request that failed transiently.
constexpr std::chrono::milliseconds FirstRetryPause(250);
// With the 250 ms first pause, four attempts are separated by pauses of 250, 500 and 1000 ms.
constexpr int MaxAttempts = 4;

// A transport error text is preferred; the status is named only when there is none.
std::string Describe(const THttpResponse& Answer) {
  return Answer.Error.empty() ? "HTTP status " + std::to_string(Answer.Status) : Answer.Error;
}

std::string LibraryFileName(const std::string& Name, TWZLDATAFormat Format) {
  return Name + PartExtension(Format);
}

// The part's expected record version, read from the data header the package keeps for the library.
uint16_t RecordVersion(const TImageFilePartInfo& Info) {
  const auto& Block = Info.DataHeader();
  TMemoryStream Header(std::string(reinterpret_cast<const char*>(Block.data()), Block.size()));
  return TWMPackageImages::ReadFileHeader(Header).XVersion;
}

}  // namespace

TMicroClient::TMicroClient(TMicroClientSettings Settings, THttpFetch Fetch)
    : FSettings(std::move(Settings)), FFetch(std::move(Fetch)) {}

// FStopping is set under the lock so that every waiting predicate sees it; FCancel also stops
// transfers already running.
TMicroClient::~TMicroClient() {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FStopping = true;
  }
  FCancel = true;
  FWork.notify_all();
  FCheckWork.notify_all();
  FPause.notify_all();
  for (std::thread& Thread : FThreads) Thread.join();
  // The registry is unhooked only after the threads have joined, so no callback reaches this
  // object once it is gone.
  if (FOpened && ImageLibManager != nullptr) {
    ImageLibManager->SetOnAddDownloadImage(nullptr);
    ImageLibManager->SetMiniOpend(false);
  }
}

std::string TMicroClient::UrlOf(const std::string& RelativePath) const {
  return JoinUrl(FSettings.WebRoot, UrlPath(RelativePath));
}

void TMicroClient::Log(const std::string& Line, bool Failure) {
  if (Failure)
    TLogger::LogError(Line);
  else
    TLogger::LogInfo(Line);
  if (FOnLog) FOnLog(Line);
}

TMicroClientStats TMicroClient::Stats() const {
  TMicroClientStats Stats = FStats;
  // Download threads add to FConnections concurrently, hence the atomic read.
  Stats.Connections = FConnections.load();
  return Stats;
}

THttpResponse TMicroClient::FetchWithRetries(THttpSession& Session, const std::string& Url, int64_t MaxBytes) {
  using namespace std::chrono;
  const auto Now = steady_clock::now();
  // The end is the earlier of the per-request limit and the run's deadline: with 30 s and a
  // deadline 10 s away, attempts stop at the deadline.
  const auto End = FDeadline - Now > seconds(FSettings.TimeoutSeconds) ? Now + seconds(FSettings.TimeoutSeconds)
                                                                       : FDeadline;
  THttpOptions Options;
  Options.CaCert = FSettings.CaCert;
  Options.StallSeconds = FSettings.StallSeconds;
  Options.MaxBytes = MaxBytes;
  Options.Cancel = &FCancel;
  milliseconds Pause = FirstRetryPause;
  for (int Attempt = 1;; ++Attempt) {
    // At least 1 ms, so an attempt never gets a zero or negative timeout.
    Options.Timeout = std::max(milliseconds(1), duration_cast<milliseconds>(End - steady_clock::now()));
    THttpResponse Answer;
    // The injected fetch bypasses the session, so its connections are not counted.
    if (FFetch) {
      Answer = FFetch(Url, MaxBytes, Options.Timeout);
    } else {
      const long Before = Session.Connections();
      Answer = Session.Get(Url, Options);
      FConnections += Session.Connections() - Before;
    }
    // Stops on success, on a failure a retry would meet again, on the last attempt or once the
    // client is cancelled.
    if (Answer.Ok() || !Answer.Transient || Attempt == MaxAttempts || FCancel) return Answer;
    // The pause, cut short when the client goes; no attempt starts past the end.
    std::unique_lock<std::mutex> Guard(FLock);
    const auto Resume = steady_clock::now() + Pause;
    // A pause that would reach the end returns the last answer instead of starting an attempt with
    // no time left.
    if (Resume >= End) return Answer;
    FPause.wait_until(Guard, Resume, [this] { return FStopping; });
    if (FStopping) return Answer;
    // 250 ms, then 500, then 1000.
    Pause *= 2;
  }
}

void TMicroClient::Open() {
  if (FOpened) throw EOrvoError("The micro-client is open already");
  const std::string Url = UrlOf(PackageFileName);
  const THttpResponse Answer = FetchWithRetries(FSession, Url, MaxPackageBytes);
  if (!Answer.Ok()) throw EOrvoError("Cannot fetch " + Url + ": " + Describe(Answer));

  // Everything is checked and prepared aside; the client takes it only once
  // nothing can fail any more.
  auto Package = std::make_unique<TMiniResFilePackage>();
  TMemoryStream Stream(Answer.Body);
  // The password is checked only when one is given; otherwise an empty one is passed.
  Package->SetCheckPassword(FSettings.Password.has_value());
  try {
    Package->LoadPackageFromStream(Stream, FSettings.Password.value_or(""));
  } catch (const EOrvoError& E) {
    throw EOrvoError("The package " + Url + " does not open: " + E.what());
  }
  // A package that loaded but is not inited was refused by the password check.
  if (!Package->Inited()) throw EOrvoError("The micro-client password does not match the package " + Url);
  std::map<std::string, TImageFilePartInfo*> Parts;
  std::vector<std::string> LibraryNames;
  std::map<std::string, std::string> FileMD5;
  // Each name is checked before anything is written; a name leaving the folder throws here.
  Package->EachImage([&](const std::string& Name, TImageFilePartInfo& Info) {
    CheckPreparationPath(Name);
    Parts[Name] = &Info;
    LibraryNames.push_back(Name);
  });
  Package->EachFileMD5([&](const std::string& Name, const std::string& MD5) {
    CheckPreparationPath(Name);
    // Library names are kept out of the file digests, so QueueFiles does not offer a library as a
    // file.
    if (!Parts.contains(Name)) FileMD5[Name] = MD5;
  });
  std::sort(LibraryNames.begin(), LibraryNames.end());

  // A local library made from another description (an older build) gives way
  // to a fresh placeholder, before any library is opened.
  for (const auto& [Name, Info] : Parts)
    if (const std::string Why = Info->DropStaleLocalLibrary(); !Why.empty())
      Log("Fresh placeholder for " + Why, false);
  // The package is written only after every check, since LoadMiniImageFile reads it back from this
  // file.
  WriteFileAtomic(PackageFileName, Answer.Body);
  if (!LoadMiniImageFile(*ImageLibManager, PackageFileName))
    throw EOrvoError("The package " + PackageFileName + " does not load");
  Package->BuildAllMiniResourceEmptyFile();

  // The checked results are taken only now, so a throw above leaves the client as it was.
  FPackage = std::move(Package);
  FParts = std::move(Parts);
  FLibraryNames = std::move(LibraryNames);
  FFileMD5 = std::move(FileMD5);
  FStats.BytesDownloaded += static_cast<int64_t>(Answer.Body.size());
  ImageLibManager->SetOnAddDownloadImage([this](const std::string& FileName, int32_t ImageIndex, bool Important) {
    OnAddDownloadImage(FileName, ImageIndex, Important);
  });
  ImageLibManager->SetMiniOpend(true);
  FOpened = true;
  // Downloaders of 0 gives 1 thread, 40 gives 16; one checking thread comes on top.
  const int Threads = std::clamp(FSettings.Downloaders, 1, MaxDownloaders);
  // The first download thread goes on over the package's connection.
  FThreads.emplace_back([this] { DownloadLoop(FSession); });
  for (int I = 1; I < Threads; ++I)
    FThreads.emplace_back([this] {
      THttpSession Session(&FShare);
      DownloadLoop(Session);
    });
  FThreads.emplace_back([this] { CheckLoop(); });
}

TWMImages* TMicroClient::Library(const std::string& Name) {
  const auto It = FParts.find(Name);
  if (It == FParts.end()) throw EOrvoError("The package has no library " + Name);
  TWMImages* Lib = nullptr;
  // Answers what TryGetLib leaves, nullptr when it finds no library.
  ImageLibManager->TryGetLib(LibraryFileName(Name, It->second->Format()), Lib);
  return Lib;
}

TPartState TMicroClient::PartState(const std::string& Name, int32_t Part) const {
  const auto It = FParts.find(Name);
  return It == FParts.end() ? psError : It->second->GetPartState(Part);
}

void TMicroClient::OnAddDownloadImage(const std::string& FileName, int32_t ImageIndex, bool Important) {
  TImageFilePartInfo* Info = nullptr;
  // A file the package does not describe is not downloaded.
  if (!FPackage || !FPackage->TryGetImagePartInfo(FileName, Info)) return;
  TDownload Download;
  Download.Part = Info->GetIndexPart(ImageIndex);
  Download.Expected.Format = Info->Format();
  // An index outside every part is ignored.
  if (!Info->GetPartIndex(Download.Part, Download.Expected.StartIndex, Download.Expected.EndIndex)) return;
  const TPartState State = Info->GetPartState(Download.Part);
  // A part already downloading or merging is not queued twice; a psError part is queued again.
  if (State == psDowing || State == PsMerge) return;
  if (Info->Format() == wDATA) Download.Expected.XVersion = RecordVersion(*Info);
  Download.LibraryFile = LibraryFileName(Info->FileName(), Info->Format());
  Download.PartInfo = Info;
  const std::string Folder = Info->FileName() + "\\";
  Download.Url = UrlOf(PartFilePath(Folder, LibraryNameOfFolder(Folder), Info->Format(), Download.Part));
  // The state is set before queueing, so a request for another image of the same part is dropped
  // at the check above.
  Info->SetPartStat(Download.Part, psDowing);
  // An important image goes to the front of the queue.
  Queue(std::move(Download), Important);
}

void TMicroClient::Queue(TDownload Download, bool Front) {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    if (Front)
      FQueue.push_front(std::move(Download));
    else
      FQueue.push_back(std::move(Download));
    // Counted when queued and uncounted by Pump once handled, so Pending covers every stage.
    ++FInFlight;
  }
  FWork.notify_one();
}

bool TMicroClient::TakeNext(std::condition_variable& Ready, std::deque<TDownload>& Queue, TDownload& Download) {
  std::unique_lock<std::mutex> Guard(FLock);
  // Serves both loops with their own queue and signal; once stopping, what is still queued is
  // left.
  Ready.wait(Guard, [this, &Queue] { return FStopping || !Queue.empty(); });
  if (FStopping) return false;
  Download = std::move(Queue.front());
  Queue.pop_front();
  return true;
}

void TMicroClient::DownloadLoop(THttpSession& Session) {
  for (;;) {
    TDownload Download;
    if (!TakeNext(FWork, FQueue, Download)) return;
    try {
      // A null PartInfo marks a .z file, which gets the larger cap.
      const bool File = Download.PartInfo == nullptr;
      THttpResponse Answer = FetchWithRetries(Session, Download.Url, File ? MaxZFileBytes : MaxPartBytes);
      if (Answer.Ok()) {
        Download.Received = static_cast<int64_t>(Answer.Body.size());
        Download.Bytes = std::move(Answer.Body);
      } else {
        // A file's error carries its URL because it is logged and raised as is; Finish adds the
        // URL for a part.
        Download.Error = File ? "Cannot fetch " + Download.Url + ": " + Describe(Answer) : Describe(Answer);
      }
    } catch (const std::exception& E) {
      // Any exception becomes the download's error, so the thread never ends on one.
      Download.Error = E.what();
    }
    // What came is checked on the checking thread, so this connection goes on
    // to the next request at once.
    const bool Check = Download.Error.empty();
    {
      // A failed download skips the check and goes straight to FFinished.
      std::lock_guard<std::mutex> Guard(FLock);
      (Check ? FToCheck : FFinished).push_back(std::move(Download));
    }
    if (Check)
      FCheckWork.notify_one();
    else
      FDone.notify_all();
  }
}

void TMicroClient::CheckLoop() {
  for (;;) {
    TDownload Download;
    if (!TakeNext(FCheckWork, FToCheck, Download)) return;
    try {
      if (Download.PartInfo == nullptr) {
        // A file's folder is created first; WriteZFileContents checks the MD5 and writes it, and
        // the body is no longer needed.
        if (const std::string Folder = ExtractFilePath(Download.FileName); !Folder.empty()) ForceDirectories(Folder);
        WriteZFileContents(Download.Bytes, Download.MD5, Download.FileName, MaxZContentBytes, Download.Url);
        Download.Bytes.clear();
      } else {
        // A part that fails the check throws; one that passes keeps its bytes for the merge.
        CheckPartBytes(Download.Bytes, Download.Expected);
      }
    } catch (const std::exception& E) {
      Download.Error = E.what();
      Download.Bytes.clear();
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
    // Waits only while nothing is finished, at most Wait; the whole deque is taken at once so
    // Finish runs without the lock.
    FDone.wait_for(Guard, Wait, [this] { return !FFinished.empty(); });
    Ready.swap(FFinished);
  }
  std::exception_ptr First;
  for (TDownload& Download : Ready) {
    try {
      Finish(Download);
    } catch (const std::exception& E) {
      // Only the first error is kept; the rest of the batch is still handled and each failed
      // download abandoned.
      if (!First) First = std::current_exception();
      Abandon(Download, E.what());
    } catch (...) {
      if (!First) First = std::current_exception();
      Abandon(Download, "unknown error");
    }
    std::lock_guard<std::mutex> Guard(FLock);
    // Decremented for every handled download, failed or not, so Pending and WaitForFiles can reach
    // zero.
    --FInFlight;
    if (Download.PartInfo == nullptr) --FFilesQueued;
  }
  if (First) std::rethrow_exception(First);
  return static_cast<int>(Ready.size());
}

void TMicroClient::Abandon(TDownload& Download, const std::string& Why) noexcept {
  try {
    if (Download.PartInfo == nullptr) {
      FFileErrors.push_back(Download.Url + ": " + Why);
    } else if (Download.PartInfo->GetPartState(Download.Part) != PsOk) {
      Download.PartInfo->SetPartStat(Download.Part, psError);
    }
  } catch (...) {
    // Only the error list can fail (memory); the part's state is set before it.
  }
}

int TMicroClient::Pending() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FInFlight;
}

void TMicroClient::Finish(TDownload& Download) {
  // The body counts as downloaded even when its check or merge then fails.
  FStats.BytesDownloaded += Download.Received;
  if (Download.PartInfo == nullptr) {
    if (!Download.Error.empty()) {
      FFileErrors.push_back(Download.Error);
      Log(Download.Error, true);
      return;
    }
    ++FStats.FilesFetched;
    Log("Fetched " + Download.FileName, false);
    return;
  }
  TImageFilePartInfo& Info = *Download.PartInfo;
  if (Download.Error.empty()) {
    // PsMerge keeps a new registry request from queueing the part again during the merge.
    Info.SetPartStat(Download.Part, PsMerge);
    try {
      // A part is never merged into a library made from another description.
      if (!Info.LocalLibraryMatches())
        throw EOrvoError("the local library was made from another description; the part is not merged into it");
      const auto& Block = Info.DataHeader();
      TMemoryStream Header(std::string(reinterpret_cast<const char*>(Block.data()), Block.size()));
      MergePart(Download.LibraryFile, Download.Expected.StartIndex, Download.Expected.EndIndex, Info.ImageCount(),
                Info.Format(), Download.Bytes, Header);
      // The library is reloaded so the registry sees the merged images, then checked image by
      // image.
      ImageLibManager->ReLoadImageFile(Download.LibraryFile);
      CheckPartArrived(Info, Download);
      Info.SetPartStat(Download.Part, PsOk);
      ++FStats.PartsMerged;
      return;
    } catch (const std::exception& E) {
      Download.Error = E.what();
    }
  }
  // Every failed way ends here: a download error, a check error or a merge error.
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
    // Each distinct library is looked up once; an unknown name throws before anything is asked.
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
    // Pumps at most 50 ms, or less near the deadline: with 20 ms left it pumps 20 ms. An error
    // raised by Pump leaves BringToScreen.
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
  // A null texture means the image is not ready yet, and the registry may queue its part.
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
  // An entry above 0 has data that did not decode; -1 keeps it waiting; 0 or another negative is
  // an empty image.
  if (Entry > 0)
    Result.Outcome = TImageOutcome::ioUndecodable;
  else if (Entry != -1)
    Result.Outcome = TImageOutcome::ioEmpty;
}

void TMicroClient::CheckPartArrived(const TImageFilePartInfo& Info, const TDownload& Download) {
  TWMImages* Lib = nullptr;
  ImageLibManager->TryGetLibByFullName(UpperCase(Download.LibraryFile), Lib);
  // The reloaded library must have the description's image count, and each index from StartIndex
  // to EndIndex inclusive must be present.
  if (Lib == nullptr || Lib->ImageCount() != Info.ImageCount())
    throw EOrvoError("the library " + Download.LibraryFile + " was not reloaded after the merge");
  for (int32_t I = Download.Expected.StartIndex; I <= Download.Expected.EndIndex; ++I)
    if (Lib->GetIndex(I) == -1)
      throw EOrvoError("image " + std::to_string(I) + " is still missing from " + Download.LibraryFile +
                       " after the merge");
}

void TMicroClient::QueueFiles(const std::vector<std::string>& Names) {
  std::vector<TDownload> Downloads;
  for (const std::string& Name : Names) {
    CheckPreparationPath(Name);
    // Every name is checked before any is queued, so a bad name queues nothing.
    const auto It = FFileMD5.find(UpperCase(Name));
    if (It == FFileMD5.end()) throw EOrvoError("The package has no file " + Name);
    // Digests are compared without regard to case; a matching local copy is not fetched.
    if (FileExists(Name) && UpperCase(GetFileMD5(Name)) == UpperCase(It->second)) {
      Log("Up to date: " + Name, false);
      continue;
    }
    TDownload Download;
    Download.FileName = Name;
    Download.MD5 = It->second;
    Download.Url = UrlOf(Name + ".z");
    Downloads.push_back(std::move(Download));
  }
  // Only a call with something to fetch needs the client open.
  if (!Downloads.empty() && !FOpened) throw EOrvoError("The micro-client is not open");
  for (TDownload& Download : Downloads) {
    // Counted per file so WaitForFiles knows when all of them have passed Pump.
    ++FFilesQueued;
    Queue(std::move(Download), false);
  }
}

void TMicroClient::WaitForFiles() {
  while (FFilesQueued > 0) Pump(std::chrono::milliseconds(100));
  if (FFileErrors.empty()) return;
  // Only the first error is raised; the others were logged by Finish, and the list starts empty
  // for the next batch.
  const std::string First = FFileErrors.front();
  FFileErrors.clear();
  throw EOrvoError(First);
}

void TMicroClient::FetchFile(const std::string& Name) {
  QueueFiles({Name});
  WaitForFiles();
}
