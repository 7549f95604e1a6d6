#pragma once
// Plain HTTP GET through libcurl, for the micro-client's downloads.
#include <atomic>
#include <cstdint>
#include <string>

struct THttpResponse {
  long Status = 0;      // HTTP status; 0 when no answer came
  std::string Body;
  std::string Error;    // transport error text, empty when an answer came
  bool Ok() const { return Error.empty() && Status == 200; }
};

// Fetches Url into memory. MaxBytes caps the body: a longer answer is cut off
// and reported as an error. TimeoutSeconds bounds the whole transfer, the
// connection included; setting *Cancel stops it within a second. Never raises
// for network failures.
THttpResponse HttpGet(const std::string& Url, int64_t MaxBytes, long TimeoutSeconds = 30,
                      const std::atomic<bool>* Cancel = nullptr);
// Url with every character outside the unreserved set and "/" percent-encoded,
// each "\" turned into "/" (for a relative path in a URL).
std::string UrlPath(const std::string& RelativePath);
