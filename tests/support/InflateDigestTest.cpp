#include "support/InflateDigest.h"

#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "tests/client/Deflate.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>

namespace {

// Contents of several output blocks that compress to some ten KiB.
std::string Contents() {
  std::mt19937 Random(7);
  std::string Text(3 << 20, 'm');
  for (std::size_t I = 0; I < 20000; ++I) Text[Random() % Text.size()] = static_cast<char>('a' + Random() % 26);
  return Text;
}

// The stream fed in pieces of Piece bytes until it ends; what the sink saw.
struct TFed {
  TInflateDigest::TFeedResult Result = TInflateDigest::frMore;
  std::size_t Unread = 0;
  int64_t Inflated = 0;
  std::string Out;
  std::string MD5;
};
TFed FeedInPieces(const std::string& Stream, std::size_t Piece) {
  TFed Fed;
  TInflateDigest Inflater([&](const char* Data, std::size_t Size) {
    EXPECT_LE(Size, std::size_t{1} << 20);
    Fed.Out.append(Data, Size);
  });
  for (std::size_t At = 0; At < Stream.size() && Fed.Result == TInflateDigest::frMore; At += Piece) {
    Fed.Result = Inflater.Feed(std::string_view(Stream).substr(At, Piece));
    Fed.Unread = Inflater.Unread();
  }
  Fed.Inflated = Inflater.Inflated();
  Fed.MD5 = Inflater.MD5();
  return Fed;
}

TEST(InflateDigest, AStreamInAnyPiecesInflatesAlikeAndTellsWhatFollowsIt) {
  const std::string Data = Contents();
  const std::string Stream = Deflate(Data);
  ASSERT_GT(Stream.size(), 20000u);
  const std::string MD5 = MD5OfBytes(Data.data(), Data.size());
  for (const std::size_t Piece : {Stream.size(), std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
    SCOPED_TRACE(Piece);
    const TFed Whole = FeedInPieces(Stream, Piece);
    EXPECT_EQ(Whole.Result, TInflateDigest::frEnded);
    EXPECT_EQ(Whole.Unread, 0u);
    EXPECT_EQ(Whole.Inflated, static_cast<int64_t>(Data.size()));
    EXPECT_TRUE(Whole.Out == Data);
    EXPECT_EQ(Whole.MD5, MD5);

    const TFed Cut = FeedInPieces(Stream.substr(0, Stream.size() - 3), Piece);
    EXPECT_EQ(Cut.Result, TInflateDigest::frMore);  // every byte came, the checksum did not

    for (const std::size_t At : {std::size_t{1}, Stream.size() - 1}) {  // the header, the checksum
      std::string Damaged = Stream;
      Damaged[At] ^= 0x10;
      EXPECT_EQ(FeedInPieces(Damaged, Piece).Result, TInflateDigest::frDamaged) << At;
    }
  }
  // Bytes after the end of the stream are left unread, in the piece that held the end.
  const TFed Followed = FeedInPieces(Stream + "xyz", Stream.size() + 3);
  EXPECT_EQ(Followed.Result, TInflateDigest::frEnded);
  EXPECT_EQ(Followed.Unread, 3u);
  EXPECT_EQ(Followed.MD5, MD5);
  const TFed Split = FeedInPieces(Stream + "xyz", Stream.size() - 1);
  EXPECT_EQ(Split.Result, TInflateDigest::frEnded);
  EXPECT_EQ(Split.Unread, 3u);

  // An empty stream of nothing: no byte reaches the sink.
  const TFed Empty = FeedInPieces(Deflate(""), 1);
  EXPECT_EQ(Empty.Result, TInflateDigest::frEnded);
  EXPECT_EQ(Empty.Inflated, 0);
  EXPECT_EQ(Empty.MD5, "D41D8CD98F00B204E9800998ECF8427E");
}

// Once zlib refused a stream, the inflater stays failed: no later piece, not
// even a whole new stream, inflates anything or makes it end.
TEST(InflateDigest, ADamagedStreamStaysDamaged) {
  const std::string Data = Contents();
  const std::string Stream = Deflate(Data);
  std::string Damaged = Stream;
  Damaged[Stream.size() / 2] ^= 0x5A;
  Damaged[Stream.size() / 2 + 1] ^= 0xA5;
  std::string Out;
  TInflateDigest Inflater([&](const char* Bytes, std::size_t Size) { Out.append(Bytes, Size); });
  TInflateDigest::TFeedResult Result = TInflateDigest::frMore;
  std::size_t At = 0;
  for (; At < Damaged.size() && Result == TInflateDigest::frMore; At += 4096)
    Result = Inflater.Feed(std::string_view(Damaged).substr(At, 4096));
  ASSERT_EQ(Result, TInflateDigest::frDamaged);
  const std::size_t OutAtFault = Out.size();
  for (const std::string& Later : {Damaged.substr(std::min(At, Damaged.size())), Stream, std::string(), Deflate("")})
    EXPECT_EQ(Inflater.Feed(Later), TInflateDigest::frDamaged);
  EXPECT_EQ(Out.size(), OutAtFault);
  EXPECT_EQ(Inflater.Inflated(), static_cast<int64_t>(OutAtFault));

  // A sink that refuses a block (too much, say) stops the stream for good.
  int Blocks = 0;
  TInflateDigest Refused([&](const char*, std::size_t) {
    if (++Blocks == 2) throw EOrvoError("too much");
  });
  EXPECT_THROW(Refused.Feed(Stream), EOrvoError);
  for (const std::string& Later : {Stream.substr(Stream.size() / 2), std::string()})
    EXPECT_EQ(Refused.Feed(Later), TInflateDigest::frDamaged);
  EXPECT_EQ(Blocks, 2);
}

}  // namespace
