#include "support/InflateDigest.h"

#include "support/EOrvoError.h"

#include <algorithm>
#include <climits>

namespace {

constexpr std::size_t BlockSize = std::size_t{1} << 20;
// The block a stream starts with: a small stream never needs the whole size.
constexpr std::size_t FirstBlockSize = std::size_t{64} << 10;

}  // namespace

// ---- TInflateLoop ----

TInflateLoop::TInflateLoop() {
  if (inflateInit(&FStream) != Z_OK) throw EOrvoError("zlib inflate cannot start");
}

TInflateLoop::~TInflateLoop() { inflateEnd(&FStream); }

TInflateLoop::TResult TInflateLoop::Inflate(std::string_view Input, const TRoom& Room, const TMade& Made) {
  FUnread = Input.size();
  // zlib counts in 32 bits: longer input and windows go in pieces; and it
  // never keeps a pointer into Input once this returns or raises.
  struct TForget {
    z_stream& Z;
    ~TForget() {
      Z.next_in = nullptr;
      Z.avail_in = 0;
    }
  } Forget{FStream};
  for (;;) {
    if (FStream.avail_in == 0 && !Input.empty()) {
      const std::size_t Piece = std::min<std::size_t>(Input.size(), UINT_MAX);
      FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Input.data()));
      FStream.avail_in = static_cast<uInt>(Piece);
      Input.remove_prefix(Piece);
    }
    const auto [Window, Size] = Room();
    FStream.next_out = Window;
    FStream.avail_out = static_cast<uInt>(std::min<std::size_t>(Size, UINT_MAX));
    const uInt Before = FStream.avail_out;
    const int Result = inflate(&FStream, Z_NO_FLUSH);
    if (Before != FStream.avail_out) Made(Before - FStream.avail_out);
    if (Result == Z_STREAM_END) {
      FUnread = FStream.avail_in + Input.size();
      return irEnded;
    }
    if (Result != Z_OK && Result != Z_BUF_ERROR) return irDamaged;
    if (FStream.avail_in == 0 && Input.empty() && FStream.avail_out != 0) return irMore;
  }
}

// ---- TInflateDigest ----

TInflateDigest::TInflateDigest(TSink Sink) : FSink(std::move(Sink)), FBlock(FirstBlockSize) {}

TInflateDigest::TFeedResult TInflateDigest::Feed(std::string_view Input) {
  FUnread = Input.size();
  if (FState != frMore) return FState;
  // Until the loop answers, a sink that raises leaves the stream stopped.
  FState = frDamaged;
  const TInflateLoop::TResult Result = FLoop.Inflate(
      Input, [this] { return std::pair<unsigned char*, std::size_t>(FBlock.data(), FBlock.size()); },
      [this](std::size_t Made) {
        FInflated += static_cast<int64_t>(Made);
        FDigest.Update(FBlock.data(), Made);
        if (FSink) FSink(reinterpret_cast<const char*>(FBlock.data()), Made);
        if (Made == FBlock.size() && FBlock.size() < BlockSize) FBlock.resize(std::min(FBlock.size() * 2, BlockSize));
      });
  FUnread = FLoop.Unread();
  FState = Result == TInflateLoop::irMore ? frMore : Result == TInflateLoop::irEnded ? frEnded : frDamaged;
  return FState;
}
