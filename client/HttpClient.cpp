/*
 * Fetches HTTP(S) answers into memory through libcurl after a once-per-process global init.
 * THttpShare wraps a share handle that locks one mutex per kind of shared data. THttpSession owns
 * one easy handle whose options Get resets on each call. Get points WriteChunk and Progress at a
 * TSink on its stack, then turns the sink's flags, curl's code and the HTTP status into a
 * response. Helpers escape relative paths and join them to a base URL.
 */
#include "client/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

void GlobalInitOnce() {
  static std::once_flag Once;
  // Concurrent first calls wait until the single init finishes.
  std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks of one request see. Nothing thrown may cross libcurl's
// C frames: the callbacks catch and stop the transfer instead.
struct TSink {
  std::string* Body;
  int64_t MaxBytes;
  const std::atomic<bool>* Cancel;
  std::chrono::seconds Stall;  // zero: never stalls
  std::chrono::steady_clock::time_point LastMove = std::chrono::steady_clock::now();
  // Starts at -1 so the first callback counts as movement whatever it has received, and the stall
  // clock starts from that call.
  curl_off_t LastBytes = -1;
  bool Overflow = false;
  bool OutOfMemory = false;
  bool Stalled = false;
};

// Called by curl at least about once a second, and whenever data moves:
// non-zero aborts. A transfer stalls when no byte came (nor the connection)
// for Stall since the last one did or the request began; curl's own
// low-speed check averages over several seconds, too slow for a body that
// stops half-way.
int Progress(void* User, curl_off_t, curl_off_t Received, curl_off_t, curl_off_t) noexcept {
  auto* Sink = static_cast<TSink*>(User);
  // Cancel is checked first on every call, so a set flag stops the transfer within about a second.
  if (Sink->Cancel != nullptr && Sink->Cancel->load()) return 1;
  const auto Now = std::chrono::steady_clock::now();
  // Any change in the received count restarts the clock: with Stall 10 s and a last byte at t = 3
  // s, the first call at or after t = 13 s aborts.
  if (Received != Sink->LastBytes) {
    Sink->LastBytes = Received;
    Sink->LastMove = Now;
  } else if (Sink->Stall.count() > 0 && Now - Sink->LastMove >= Sink->Stall) {
    Sink->Stalled = true;
    return 1;
  }
  return 0;
}

size_t WriteChunk(char* Data, size_t Size, size_t Count, void* User) noexcept {
  auto* Sink = static_cast<TSink*>(User);
  const size_t N = Size * Count;
  // Checked before appending, so Body never exceeds MaxBytes: with 100 allowed and 90 held, a
  // 20-byte chunk is refused whole.
  if (static_cast<int64_t>(Sink->Body->size() + N) > Sink->MaxBytes) {
    Sink->Overflow = true;
    return 0;  // makes curl stop with a write error
  }
  try {
    Sink->Body->append(Data, N);
  } catch (const std::bad_alloc&) {
    // Kept as a flag for Get to report; returning 0 stops the transfer.
    Sink->OutOfMemory = true;
    return 0;
  }
  return N;
}

// Prefix must be lower case, because only Text's characters are folded.
bool StartsWithNoCase(const std::string& Text, std::string_view Prefix) {
  if (Text.size() < Prefix.size()) return false;
  for (std::size_t I = 0; I < Prefix.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(Text[I])) != Prefix[I]) return false;
  return true;
}

// The first of curl's usual variables that is set and not empty.
const char* Environment(std::initializer_list<const char*> Names) {
  for (const char* Name : Names)
    if (const char* Value = std::getenv(Name); Value != nullptr && *Value != '\0') return Value;
  return nullptr;
}

// Whole seconds, or tenths below ten seconds when they are not whole.
std::string Seconds(std::chrono::milliseconds Time) {
  // Rounds to tenths first: 2450 ms is 25 tenths, shown 2.5 s; 3000 ms is 30, shown 3 s; 12340 ms
  // is 123, shown 12 s.
  const long long Tenths = (Time.count() + 50) / 100;
  if (Tenths % 10 == 0 || Tenths >= 100) return std::to_string((Tenths + 5) / 10) + " s";
  return std::to_string(Tenths / 10) + "." + std::to_string(Tenths % 10) + " s";
}

// These are failures a later attempt may not meet: name lookup, connecting, a cut or failed send
// or receive, an empty answer, and HTTP/2 or TLS handshake errors. Any other code is final.
bool TransientCode(CURLcode Rc) {
  switch (Rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_CONNECT_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct THttpShare::TState {
  CURLSH* Share = nullptr;
  // One mutex per kind of shared data, indexed by curl_lock_data; shared and exclusive access both
  // take it.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> Locks;

  static void Lock(CURL*, curl_lock_data Data, curl_lock_access, void* User) {
    static_cast<TState*>(User)->Locks.at(static_cast<std::size_t>(Data)).lock();
  }
  static void Unlock(CURL*, curl_lock_data Data, void* User) {
    static_cast<TState*>(User)->Locks.at(static_cast<std::size_t>(Data)).unlock();
  }
};

THttpShare::THttpShare() : FState(std::make_unique<TState>()) {
  GlobalInitOnce();
  FState->Share = curl_share_init();
  if (FState->Share == nullptr) throw std::bad_alloc();
  curl_share_setopt(FState->Share, CURLSHOPT_LOCKFUNC, &TState::Lock);
  curl_share_setopt(FState->Share, CURLSHOPT_UNLOCKFUNC, &TState::Unlock);
  curl_share_setopt(FState->Share, CURLSHOPT_USERDATA, FState.get());
  curl_share_setopt(FState->Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(FState->Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

THttpShare::~THttpShare() { curl_share_cleanup(FState->Share); }

void* THttpShare::Handle() const { return FState->Share; }

struct THttpSession::TCurl {
  std::unique_ptr<CURL, void (*)(CURL*)> Handle{nullptr, curl_easy_cleanup};
  THttpShare* Share = nullptr;
  // curl writes a detailed error text here, and Get clears it before each request.
  char ErrorText[CURL_ERROR_SIZE] = {};
};

THttpSession::THttpSession(THttpShare* Share) : FCurl(std::make_unique<TCurl>()) {
  GlobalInitOnce();
  FCurl->Handle.reset(curl_easy_init());
  if (!FCurl->Handle) throw std::bad_alloc();
  FCurl->Share = Share;
}

THttpSession::~THttpSession() = default;

THttpResponse THttpSession::Get(const std::string& Url, const THttpOptions& Options) {
  THttpResponse Response;
  CURL* Curl = FCurl->Handle.get();
  // Options go back to their defaults; the open connections, the DNS and TLS
  // session caches and the certificate store stay.
  curl_easy_reset(Curl);
  TSink Sink{&Response.Body, Options.MaxBytes, Options.Cancel, std::chrono::seconds(Options.StallSeconds)};
  // Decides the redirect protocols below and the message given for a refused protocol.
  const bool Https = StartsWithNoCase(Url, "https://");
  FCurl->ErrorText[0] = '\0';
  curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, FCurl->ErrorText);
  if (FCurl->Share != nullptr) curl_easy_setopt(Curl, CURLOPT_SHARE, FCurl->Share->Handle());
  curl_easy_setopt(Curl, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(Curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(Curl, CURLOPT_MAXREDIRS, MaxRedirects);
  curl_easy_setopt(Curl, CURLOPT_REDIR_PROTOCOLS_STR, Https ? "https" : "http,https");
  // Nothing compressed is asked for (the files are compressed already), but
  // an answer compressed anyway is decoded.
  curl_easy_setopt(Curl, CURLOPT_ACCEPT_ENCODING, "identity");
  curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, WriteChunk);
  curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &Sink);
  // Timeout is in ms and at least 1, since 0 means no limit to curl, so a zero Timeout gives 1 ms.
  // Connecting gets the same bound.
  const long TimeoutMs = std::max<long>(1, static_cast<long>(Options.Timeout.count()));
  curl_easy_setopt(Curl, CURLOPT_TIMEOUT_MS, TimeoutMs);
  curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT_MS, TimeoutMs);
  curl_easy_setopt(Curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, &Sink);
  // The progress callback runs only with NOPROGRESS off; NOSIGNAL keeps curl's timeouts from using
  // signals, as threaded use needs.
  curl_easy_setopt(Curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
  // A bundle in Options wins; otherwise CURL_CA_BUNDLE, then SSL_CERT_FILE. SSL_CERT_DIR is added
  // only when Options gives no bundle.
  if (!Options.CaCert.empty())
    curl_easy_setopt(Curl, CURLOPT_CAINFO, Options.CaCert.c_str());
  else if (const char* Bundle = Environment({"CURL_CA_BUNDLE", "SSL_CERT_FILE"}))
    curl_easy_setopt(Curl, CURLOPT_CAINFO, Bundle);
  if (Options.CaCert.empty())
    if (const char* Folder = Environment({"SSL_CERT_DIR"})) curl_easy_setopt(Curl, CURLOPT_CAPATH, Folder);

  const CURLcode Rc = curl_easy_perform(Curl);
  curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &Response.Status);
  long Connects = 0;
  curl_easy_getinfo(Curl, CURLINFO_NUM_CONNECTS, &Connects);
  FConnections += Connects;
  // The error buffer, when curl filled it, is more specific than the code's generic text.
  const std::string Detail = FCurl->ErrorText[0] != '\0' ? FCurl->ErrorText : curl_easy_strerror(Rc);
  // The sink's flags come before the code, since each ends the transfer with a generic code. A
  // stall, for example, returns ABORTED_BY_CALLBACK and would otherwise read as cancelled.
  if (Sink.Overflow) {
    Response.Error = "answer larger than " + std::to_string(Options.MaxBytes) + " bytes";
  } else if (Sink.OutOfMemory) {
    Response.Error = "out of memory for the answer";
  } else if (Sink.Stalled) {
    Response.Error = "no byte came for " + std::to_string(Options.StallSeconds) + " s; the transfer stalled";
    Response.Transient = true;
  } else if (Rc == CURLE_OPERATION_TIMEDOUT) {
    Response.Error = "no answer within " + Seconds(Options.Timeout) + " (" + Detail + ")";
  } else if (Rc == CURLE_ABORTED_BY_CALLBACK) {
    Response.Error = "cancelled";
  } else if (Rc == CURLE_UNSUPPORTED_PROTOCOL && Https) {
    Response.Error = "a redirect from https to http is refused (" + Detail + ")";
  } else if (Rc == CURLE_TOO_MANY_REDIRECTS) {
    Response.Error = "more than " + std::to_string(MaxRedirects) + " redirects (" + Detail + ")";
  } else if (Rc == CURLE_BAD_CONTENT_ENCODING) {
    Response.Error = "the answer's Content-Encoding cannot be decoded (" + Detail + ")";
  } else if (Rc != CURLE_OK) {
    Response.Error = Detail;
    Response.Transient = TransientCode(Rc);
  } else if (Response.Status >= 500 || Response.Status == 408 || Response.Status == 429) {
    Response.Transient = true;
  }
  // Only a 200 answer without error keeps its body, so partial or error-page data never reaches
  // the caller.
  if (!Response.Ok()) Response.Body.clear();
  return Response;
}

THttpResponse HttpGet(const std::string& Url, int64_t MaxBytes, long TimeoutSeconds, const std::atomic<bool>* Cancel) {
  THttpOptions Options;
  Options.MaxBytes = MaxBytes;
  Options.Timeout = std::chrono::seconds(TimeoutSeconds);
  Options.Cancel = Cancel;
  // Makes a fresh session per call, so no connection or cache is reused between calls.
  return THttpSession().Get(Url, Options);
}

std::string UrlPath(const std::string& RelativePath) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Out;
  for (char C : RelativePath) {
    const unsigned char U = static_cast<unsigned char>(C);
    if (C == '\\' || C == '/') {
      Out += '/';
    } else if ((U >= 'A' && U <= 'Z') || (U >= 'a' && U <= 'z') || (U >= '0' && U <= '9') || C == '-' || C == '.' ||
               C == '_' || C == '~') {
      Out += C;
    } else {
      Out += '%';
      Out += Hex[U >> 4];
      Out += Hex[U & 0x0F];
    }
  }
  return Out;
}

std::string JoinUrl(const std::string& Base, const std::string& RelativeUrl) {
  const std::size_t Fragment = std::min(Base.find('#'), Base.size());
  const std::size_t Query = std::min(Base.find('?'), Fragment);
  std::string Folder = Base.substr(0, Query);
  // Only the characters before :// are lowered; host and path keep their case.
  if (const std::size_t Scheme = Folder.find("://"); Scheme != std::string::npos)
    for (std::size_t I = 0; I < Scheme; ++I)
      Folder[I] = static_cast<char>(std::tolower(static_cast<unsigned char>(Folder[I])));
  if (!Folder.ends_with("/")) Folder += '/';
  return Folder + RelativeUrl + Base.substr(Query, Fragment - Query);
}

bool IsHttpUrl(const std::string& Url) { return StartsWithNoCase(Url, "http://") || StartsWithNoCase(Url, "https://"); }
