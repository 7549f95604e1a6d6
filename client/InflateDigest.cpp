/*
 * Inflates one zlib stream handed over in pieces through Feed, hashing each inflated byte with MD5
 * and passing it to the optional sink as it comes. Output goes through one reused block that grows
 * while zlib keeps filling it, and MD5 gives the digest of everything inflated.
 */
#include "client/InflateDigest.h"

#include "support/EOrvoError.h"

#include <algorithm>

namespace {

constexpr std::size_t BlockSize = std::size_t{1} << 20;
// The block a stream starts with: a small stream never needs the whole size.
constexpr std::size_t FirstBlockSize = std::size_t{64} << 10;
// zlib counts its input in 32 bits: a longer input goes in pieces of this size.
constexpr std::size_t InputPiece = std::size_t{1} << 30;

// Two upper-case hex digits per byte, high half first: the byte 0xA7 gives "A7".
std::string HexText(const unsigned char* Bytes, unsigned Size) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Text;
  for (unsigned I = 0; I < Size; ++I) {
    Text += Digits[Bytes[I] >> 4];
    Text += Digits[Bytes[I] & 15];
  }
  return Text;
}

}  // namespace

TInflateDigest::TInflateDigest(TSink Sink)
    : FSink(std::move(Sink)), FDigest(EVP_MD_CTX_new(), EVP_MD_CTX_free), FBlock(FirstBlockSize) {
  if (!FDigest || EVP_DigestInit_ex(FDigest.get(), EVP_md5(), nullptr) != 1) throw EOrvoError("MD5 cannot start");
  if (inflateInit(&FStream) != Z_OK) throw EOrvoError("zlib inflate cannot start");
}

TInflateDigest::~TInflateDigest() { inflateEnd(&FStream); }

TInflateDigest::TFeedResult TInflateDigest::Feed(std::string_view Input) {
  // All of the input counts as unread until the stream ends inside it, so an already ended stream
  // reports every byte unread.
  FUnread = Input.size();
  if (FEnded) return frEnded;
  for (;;) {
    // A new piece is handed over only once zlib has taken all of the previous one; a 3 GiB input
    // goes in as three 1 GiB pieces.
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
      EVP_DigestUpdate(FDigest.get(), FBlock.data(), Made);
      if (FSink) FSink(reinterpret_cast<const char*>(FBlock.data()), Made);
    }
    if (Result == Z_STREAM_END) {
      FEnded = true;
      // The bytes past the end of the stream: what zlib has not taken plus what was never handed
      // to it.
      FUnread = FStream.avail_in + Input.size();
      return frEnded;
    }
    // Z_BUF_ERROR only means no progress was possible this round, so it is not treated as damage.
    if (Result != Z_OK && Result != Z_BUF_ERROR) return frDamaged;
    // A full block may leave output pending; the block then grows 64, 128, 256, 512 KiB and stops
    // at 1 MiB.
    if (FStream.avail_out == 0 && FBlock.size() < BlockSize) FBlock.resize(std::min(FBlock.size() * 2, BlockSize));
    // Input is used up and zlib left room in the block, so it has nothing more to give until the
    // next Feed.
    if (FStream.avail_in == 0 && Input.empty() && FStream.avail_out != 0) return frMore;
  }
}

std::string TInflateDigest::MD5() {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned Size = 0;
  EVP_DigestFinal_ex(FDigest.get(), Digest, &Size);
  return HexText(Digest, Size);
}
