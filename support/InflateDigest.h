#pragma once
// TInflateDigest: inflates one zlib stream fed in pieces of any size and takes
// the MD5 of what comes out. Each inflated block (1 MiB at most) goes to the
// sink as soon as it is made, so memory stays at one block whatever the stream
// inflates to; a sink that raises stops the inflating for good. A stream found
// damaged (or stopped by its sink) stays so: every later Feed answers
// frDamaged and inflates nothing.
// Owns zlib's state and the digest's.
#include "support/MD5Text.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TInflateDigest {
public:
  enum TFeedResult { frMore, frEnded, frDamaged };
  using TSink = std::function<void(const char* Data, std::size_t Size)>;

  // Raises EOrvoError when zlib or MD5 cannot start.
  explicit TInflateDigest(TSink Sink = {});
  ~TInflateDigest();
  TInflateDigest(const TInflateDigest&) = delete;
  TInflateDigest& operator=(const TInflateDigest&) = delete;

  // Inflates Input: frMore when the stream wants more input, frEnded once it
  // has ended (Unread bytes of this Input follow its end), frDamaged when
  // zlib refused it, now or at an earlier Feed.
  TFeedResult Feed(std::string_view Input);
  // Bytes of the last Input that follow the end of the stream.
  std::size_t Unread() const { return FUnread; }
  int64_t Inflated() const { return FInflated; }
  // MD5 text of every inflated byte; asked once, after the last Feed.
  std::string MD5() { return FDigest.Text(); }

private:
  TSink FSink;
  z_stream FStream{};
  TMD5Digest FDigest;
  std::vector<Bytef> FBlock;
  int64_t FInflated = 0;
  std::size_t FUnread = 0;
  TFeedResult FState = frMore;
};
