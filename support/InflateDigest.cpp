#include "support/InflateDigest.h"

#include "support/EOrvoError.h"

#include <algorithm>

namespace {

constexpr std::size_t BlockSize = std::size_t{1} << 20;
// zlib counts its input in 32 bits: a longer input goes in pieces of this size.
constexpr std::size_t InputPiece = std::size_t{1} << 30;

}  // namespace

TInflateDigest::TInflateDigest(TSink Sink) : FSink(std::move(Sink)), FBlock(BlockSize) {
  if (inflateInit(&FStream) != Z_OK) throw EOrvoError("zlib inflate cannot start");
}

TInflateDigest::~TInflateDigest() { inflateEnd(&FStream); }

TInflateDigest::TFeedResult TInflateDigest::Feed(std::string_view Input) {
  FUnread = Input.size();
  if (FState != frMore) return FState;
  for (;;) {
    if (FStream.avail_in == 0 && !Input.empty()) {
      const std::size_t Piece = std::min(Input.size(), InputPiece);
      FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Input.data()));
      FStream.avail_in = static_cast<uInt>(Piece);
      Input.remove_prefix(Piece);
    }
    FStream.next_out = FBlock.data();
    FStream.avail_out = static_cast<uInt>(FBlock.size());
    const int Result = inflate(&FStream, Z_NO_FLUSH);
    const std::size_t Made = FBlock.size() - FStream.avail_out;
    if (Made > 0) {
      FInflated += static_cast<int64_t>(Made);
      FDigest.Update(FBlock.data(), Made);
      if (FSink) {
        try {
          FSink(reinterpret_cast<const char*>(FBlock.data()), Made);
        } catch (...) {
          FState = frDamaged;
          FStream.avail_in = 0;
          throw;
        }
      }
    }
    if (Result == Z_STREAM_END) {
      FState = frEnded;
      FUnread = FStream.avail_in + Input.size();
      return FState;
    }
    if (Result != Z_OK && Result != Z_BUF_ERROR) {
      // zlib's state is not to be fed again: the input it kept goes with it.
      FState = frDamaged;
      FStream.avail_in = 0;
      return FState;
    }
    if (FStream.avail_in == 0 && Input.empty() && FStream.avail_out != 0) {
      // The stream's input points into this Input, which goes once Feed returns.
      FStream.next_in = nullptr;
      return frMore;
    }
  }
}
