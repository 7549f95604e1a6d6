#include "client/HttpClient.h"

#include <curl/curl.h>

#include <mutex>

namespace {

struct TSink {
  std::string* Body;
  int64_t MaxBytes;
  const std::atomic<bool>* Cancel;
  bool Overflow = false;
};

// Called by curl about once a second, and whenever data moves: non-zero aborts.
int Progress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* Sink = static_cast<const TSink*>(User);
  return Sink->Cancel != nullptr && Sink->Cancel->load() ? 1 : 0;
}

size_t WriteChunk(char* Data, size_t Size, size_t Count, void* User) {
  auto* Sink = static_cast<TSink*>(User);
  const size_t N = Size * Count;
  if (static_cast<int64_t>(Sink->Body->size() + N) > Sink->MaxBytes) {
    Sink->Overflow = true;
    return 0;  // makes curl stop with a write error
  }
  Sink->Body->append(Data, N);
  return N;
}

void GlobalInitOnce() {
  static std::once_flag Once;
  std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

THttpResponse HttpGet(const std::string& Url, int64_t MaxBytes, long TimeoutSeconds, const std::atomic<bool>* Cancel) {
  GlobalInitOnce();
  THttpResponse Response;
  CURL* Curl = curl_easy_init();
  if (Curl == nullptr) {
    Response.Error = "curl_easy_init failed";
    return Response;
  }
  TSink Sink{&Response.Body, MaxBytes, Cancel};
  curl_easy_setopt(Curl, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, WriteChunk);
  curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &Sink);
  curl_easy_setopt(Curl, CURLOPT_TIMEOUT, TimeoutSeconds);
  curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT, TimeoutSeconds);
  curl_easy_setopt(Curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, &Sink);
  curl_easy_setopt(Curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(Curl, CURLOPT_FOLLOWLOCATION, 0L);
  const CURLcode Rc = curl_easy_perform(Curl);
  curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &Response.Status);
  if (Sink.Overflow)
    Response.Error = "answer larger than " + std::to_string(MaxBytes) + " bytes";
  else if (Rc == CURLE_OPERATION_TIMEDOUT)
    Response.Error = "no answer within " + std::to_string(TimeoutSeconds) + " s (" + curl_easy_strerror(Rc) + ")";
  else if (Rc != CURLE_OK)
    Response.Error = curl_easy_strerror(Rc);
  curl_easy_cleanup(Curl);
  if (!Response.Error.empty()) Response.Body.clear();
  return Response;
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
