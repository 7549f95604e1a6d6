#pragma once
// HTTP(S) GET through libcurl, for the micro-client's downloads.
//
// A THttpSession owns one curl handle and is used by one thread at a time: its
// requests go over the connection the previous one left open (keep-alive, or
// HTTP/2 where the server offers it over TLS), and the certificate store it
// read once. Sessions made with one THttpShare share the DNS cache and the TLS
// sessions, so a second connection to a server resumes instead of making a
// full handshake. Redirects are followed up to MaxRedirects, from http to
// https but never from https back to http. A compressed answer
// (Content-Encoding) is decoded; an encoding libcurl does not know is refused
// with a message that names it. curl's usual environment variables hold: the
// proxy variables, and CURL_CA_BUNDLE, SSL_CERT_FILE and SSL_CERT_DIR for the
// certificates trusted when no bundle is given.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct THttpResponse {
  long Status = 0;         // HTTP status of the last answer; 0 when no answer came
  std::string Body;        // the answer's body; empty unless Ok()
  std::string Error;       // transport error text, empty when an answer came
  bool Transient = false;  // a failure that a later attempt may not meet (a cut, a stall, a 5xx answer)
  bool Ok() const { return Error.empty() && Status == 200; }
};

struct THttpOptions {
  std::string CaCert;                    // a certificate bundle to trust instead of the system's; empty: the system's
  std::chrono::milliseconds Timeout{30000};  // the longest one request takes, the connection included
  long StallSeconds = 0;                 // a transfer that moves no byte for this long is dropped; 0: never
  int64_t MaxBytes = int64_t{1} << 30;   // a longer body is cut off and reported as an error
  const std::atomic<bool>* Cancel = nullptr;  // when set, the running request stops within a second
};

// The state that sessions share: DNS answers and TLS sessions. Outlives its sessions.
class THttpShare {
public:
  THttpShare();
  ~THttpShare();
  THttpShare(const THttpShare&) = delete;
  THttpShare& operator=(const THttpShare&) = delete;
  void* Handle() const;

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

class THttpSession {
public:
  static constexpr long MaxRedirects = 5;
  // Share may be null (nothing shared).
  explicit THttpSession(THttpShare* Share = nullptr);
  ~THttpSession();
  THttpSession(const THttpSession&) = delete;
  THttpSession& operator=(const THttpSession&) = delete;

  // Fetches Url into memory. Never raises for network failures or answers.
  THttpResponse Get(const std::string& Url, const THttpOptions& Options);
  // Connections this session opened so far.
  long Connections() const { return FConnections; }

private:
  struct TCurl;
  std::unique_ptr<TCurl> FCurl;
  long FConnections = 0;
};

// One request on a session of its own (TimeoutSeconds for all of it).
THttpResponse HttpGet(const std::string& Url, int64_t MaxBytes, long TimeoutSeconds = 30,
                      const std::atomic<bool>* Cancel = nullptr);
// Url with every character outside the unreserved set and "/" percent-encoded,
// each "\" turned into "/" (for a relative path in a URL).
std::string UrlPath(const std::string& RelativePath);
// Base + RelativeUrl (an escaped path), with the query of Base (from its "?")
// kept after the path: http://host/mini/?t=1 + Data/a.wzl0 gives
// http://host/mini/Data/a.wzl0?t=1. A fragment of Base is dropped; a "/" is
// put between the folder and the path when missing. The scheme is written in
// lower case.
std::string JoinUrl(const std::string& Base, const std::string& RelativeUrl);
// True when Url starts with http:// or https:// in any letter case.
bool IsHttpUrl(const std::string& Url);
