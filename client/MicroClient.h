#pragma once
// TMicroClient: the game client's side of the micro-client system, working in
// the current folder (the client's folder). Open fetches the package
// MiniVer.OrvoVer from the web root, refuses it when a name in it could leave
// the folder (or the password does not match), stores it, teaches the library
// registry (ImageLibManager) its libraries, prepares the empty placeholder
// libraries and switches the registry's micro-client mode on.
//
// From then on, a request of the registry for an image whose part is missing
// becomes a download of that part (web root + library folder + part file
// name) on a download thread; a checking thread checks each downloaded part
// whole (CheckPartBytes). Pump, on the caller's thread, merges only complete
// and sound parts into the placeholder library and reloads it. Each part's state in the
// package's part table follows: psDowing while it downloads, PsMerge while it
// is merged, PsOk when it is in the library, psError when anything failed. A
// failed part is asked for again only when the registry asks again (after its
// 10000 ms rule).
//
// Every request is made again a few times, after a growing pause, when it
// failed in a way a later attempt may not meet (a cut or stalled transfer, a
// refused connection, a 5xx answer); a transfer that moves nothing for
// StallSeconds counts as stalled. Each download thread keeps its connection
// open between requests (the first one goes on over the package's), and the
// threads share DNS answers and TLS sessions. The .z files asked for go to
// the download threads beside the parts (a file whose local copy already has
// the package's MD5 is not fetched) and are inflated and written on the
// checking thread, so the download threads go on with the next request at
// once.
//
// Each placeholder library keeps beside it the description it was made from
// (Data\Hat.MiniData beside Data\Hat.wzl). Open replaces a local library
// that was made from another description (the server published a new build)
// by a fresh placeholder, so its parts are fetched again; a library that is
// complete and unchanged is never touched, and a part is never merged into a
// library made from another description.
//
// The client owns its package, its download threads and their queues; the
// libraries belong to the registry. One client at a time per registry; the
// library objects are used from the caller's thread only.
#include "client/HttpClient.h"
#include "client/MicroClientPartCheck.h"
#include "package/MiniResFilePackage.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TWMImages;
class TTexture;

// Fetches a URL, answering at most MaxBytes of body (a longer answer is an
// error), within Timeout. Stands in for the client's own HTTP sessions in tests.
using THttpFetch =
    std::function<THttpResponse(const std::string& Url, int64_t MaxBytes, std::chrono::milliseconds Timeout)>;

struct TMicroClientSettings {
  // The URL of the target folder; a missing final "/" is added. A query
  // (http://cdn/mini/?token=abc) is kept on every request, after the path.
  std::string WebRoot;
  std::optional<std::string> Password;  // checked against the package's digest when given
  int Downloaders = 2;                  // download threads
  long TimeoutSeconds = 30;             // the longest one file or part is waited for, its attempts included
  long StallSeconds = 5;                // a transfer that moves no byte for this long is dropped and made again
  std::string CaCert;                   // a certificate bundle to trust; empty: the system's (or CURL_CA_BUNDLE's)
};

// One image asked for through the registry, and what became of it.
struct TImageRequest {
  std::string Library;  // a library name of the package (Data\Hat)
  int32_t Index = 0;
};
enum class TImageOutcome { ioWaiting, ioDecoded, ioEmpty, ioUndecodable };
struct TImageResult {
  TImageRequest Request;
  TImageOutcome Outcome = TImageOutcome::ioWaiting;
  TTexture* Texture = nullptr;  // owned by the library's cache
  int32_t Px = 0, Py = 0;
};

struct TMicroClientStats {
  int32_t PartsMerged = 0;
  int32_t PartsFailed = 0;
  int32_t FilesFetched = 0;
  int64_t BytesDownloaded = 0;  // bodies of the answers taken (error pages not counted)
  int64_t Connections = 0;      // connections the client's own sessions opened
};

class TMicroClient {
public:
  // Fetch defaults to the client's own HTTP sessions.
  explicit TMicroClient(TMicroClientSettings Settings, THttpFetch Fetch = {});
  // Stops the download threads (running downloads of the client's own
  // sessions are cancelled) and unhooks the registry.
  ~TMicroClient();
  TMicroClient(const TMicroClient&) = delete;
  TMicroClient& operator=(const TMicroClient&) = delete;

  // No request runs past Deadline (a whole run's end); the default is none.
  void SetDeadline(std::chrono::steady_clock::time_point Deadline) { FDeadline = Deadline; }

  // Raises EOrvoError when the package cannot be fetched, does not open, has a
  // name that leaves the folder or another password; then nothing is written
  // and the client stays as it was.
  void Open();

  // The package's library names (Data\Hat), sorted.
  const std::vector<std::string>& LibraryNames() const { return FLibraryNames; }
  // The registry's library for a package name, opened on first use.
  TWMImages* Library(const std::string& Name);
  // The state of a part of a library (psError for an unknown one).
  TPartState PartState(const std::string& Name, int32_t Part) const;

  // Works off the finished downloads; when none is ready, waits for one at
  // most Wait. Answers how many were handled. When handling one raises, the
  // others are handled all the same (a part that could not be is psError),
  // and the first error is raised then.
  int Pump(std::chrono::milliseconds Wait);
  // Downloads queued, running or waiting for Pump.
  int Pending() const;

  // Asks for every image through GetCachedImage and pumps downloads until each
  // has decoded or turned out empty or undecodable, or Timeout has passed
  // (images still missing then stay ioWaiting).
  std::vector<TImageResult> BringToScreen(const std::vector<TImageRequest>& Requests,
                                          std::chrono::milliseconds Timeout);

  // Queues the .z files of Names (files of the package, Map\0.map) for the
  // download threads; each is checked against the package's MD5 and written
  // to its name (block by block; it appears only once its MD5 matched). A
  // file whose local copy has that MD5 already is not fetched. Raises
  // EOrvoError, before anything is queued, when a name is not in the package
  // or leaves the folder.
  void QueueFiles(const std::vector<std::string>& Names);
  // Pumps until every queued file has been handled. Raises EOrvoError naming
  // the URL of the first file that could not be fetched or did not match
  // (the others are logged).
  void WaitForFiles();
  // QueueFiles and WaitForFiles of one file.
  void FetchFile(const std::string& Name);

  TMicroClientStats Stats() const;
  // Receives a line for every part that failed and every file fetched.
  void SetOnLog(std::function<void(const std::string&)> OnLog) { FOnLog = std::move(OnLog); }

private:
  // One part or .z file on its way: filled when queued, completed by a
  // download thread.
  struct TDownload {
    std::string Url;
    // A part:
    std::string LibraryFile;                 // the library's file name (Data\Hat.wzl)
    TImageFilePartInfo* PartInfo = nullptr;  // owned by FPackage; null for a file
    int32_t Part = 0;
    TExpectedPart Expected;
    // A file:
    std::string FileName;  // Map\0.map
    std::string MD5;
    // The outcome:
    int64_t Received = 0;  // body bytes of the answer taken
    std::string Bytes;     // what came; then the part, when it passed the check
    std::string Error;     // why it did not
  };
  void OnAddDownloadImage(const std::string& FileName, int32_t ImageIndex, bool Important);
  void Queue(TDownload Download, bool Front);
  // Waits on Ready until Queue holds a download, and takes it; false once the client stops.
  bool TakeNext(std::condition_variable& Ready, std::deque<TDownload>& Queue, TDownload& Download);
  void DownloadLoop(THttpSession& Session);
  // Checks each part that came, and inflates and writes each file.
  void CheckLoop();
  // Fetches Url, again after a growing pause while the failure is transient,
  // until the attempts, the per-request time or the deadline run out.
  THttpResponse FetchWithRetries(THttpSession& Session, const std::string& Url, int64_t MaxBytes);
  void Finish(TDownload& Download);
  // What must happen to a download whose handling raised: it never stays downloading.
  void Abandon(TDownload& Download, const std::string& Why) noexcept;
  // Raises EOrvoError unless the reloaded library holds every image of the part.
  void CheckPartArrived(const TImageFilePartInfo& Info, const TDownload& Download);
  // Asks the library for one image and settles the outcome when it can.
  void Ask(TWMImages& Lib, TImageResult& Result);
  void Log(const std::string& Line, bool Failure);
  std::string UrlOf(const std::string& RelativePath) const;

  TMicroClientSettings FSettings;
  THttpFetch FFetch;
  std::chrono::steady_clock::time_point FDeadline = std::chrono::steady_clock::time_point::max();
  std::unique_ptr<TMiniResFilePackage> FPackage;
  std::vector<std::string> FLibraryNames;
  std::map<std::string, TImageFilePartInfo*> FParts;  // by library name; owned by FPackage
  std::map<std::string, std::string> FFileMD5;  // upper-case file name -> MD5 text
  TMicroClientStats FStats;
  bool FOpened = false;
  std::function<void(const std::string&)> FOnLog;
  int FFilesQueued = 0;                 // files queued and not yet handled by Pump
  std::vector<std::string> FFileErrors;  // since the last WaitForFiles

  THttpShare FShare;
  THttpSession FSession{&FShare};  // the package's, then the first download thread's
  std::atomic<int64_t> FConnections{0};

  mutable std::mutex FLock;
  std::condition_variable FWork;  // a download was queued, or the threads must stop
  std::condition_variable FPause;      // wakes a pause between attempts when the threads must stop
  std::condition_variable FCheckWork;  // a download came and waits for its check
  std::condition_variable FDone;  // a download finished
  std::deque<TDownload> FQueue;
  std::deque<TDownload> FToCheck;
  std::deque<TDownload> FFinished;
  int FInFlight = 0;  // queued, running or finished but not yet handled
  bool FStopping = false;
  std::atomic<bool> FCancel{false};  // set when the client goes: running downloads and pauses stop
  std::vector<std::thread> FThreads;
};
