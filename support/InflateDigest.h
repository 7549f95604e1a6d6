#pragma once
// Inflating zlib streams. TInflateLoop is the one loop over zlib's inflate in
// the system: it inflates a stream fed in pieces of any size into output
// windows that its caller hands out, so a caller may grow one buffer in place
// or reuse one block.
//
// TInflateDigest inflates one zlib stream fed in pieces and takes the MD5 of
// what comes out. Each inflated block (1 MiB at most) goes to the sink as soon
// as it is made, so memory stays at one block whatever the stream inflates
// to; the block starts at 64 KiB and grows only for a stream that fills it. A
// sink that raises stops the inflating for good. A stream found damaged
// (or stopped by its sink) stays so: every later Feed answers frDamaged and
// inflates nothing. Owns zlib's state and the digest's.
#include "support/MD5Text.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TInflateLoop {
public:
  enum TResult { irMore, irEnded, irDamaged };
  // Where inflated bytes go next: a window of at least one byte.
  using TRoom = std::function<std::pair<unsigned char*, std::size_t>()>;
  // Hears how many bytes went into the window last handed out.
  using TMade = std::function<void(std::size_t)>;

  // Raises EOrvoError when zlib cannot start.
  TInflateLoop();
  ~TInflateLoop();
  TInflateLoop(const TInflateLoop&) = delete;
  TInflateLoop& operator=(const TInflateLoop&) = delete;

  // Inflates Input into the windows Room hands out: irMore once all of Input
  // is taken and the stream wants more, irEnded once it ended (Unread bytes
  // of Input follow its end), irDamaged when zlib refuses it. Whatever Room or
  // Made raise leaves through Inflate; the loop keeps no pointer into Input.
  TResult Inflate(std::string_view Input, const TRoom& Room, const TMade& Made);
  std::size_t Unread() const { return FUnread; }

private:
  z_stream FStream{};
  std::size_t FUnread = 0;
};

class TInflateDigest {
public:
  enum TFeedResult { frMore, frEnded, frDamaged };
  using TSink = std::function<void(const char* Data, std::size_t Size)>;

  // Raises EOrvoError when zlib or MD5 cannot start.
  explicit TInflateDigest(TSink Sink = {});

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
  TInflateLoop FLoop;
  TMD5Digest FDigest;
  std::vector<Bytef> FBlock;
  int64_t FInflated = 0;
  std::size_t FUnread = 0;
  TFeedResult FState = frMore;
};
