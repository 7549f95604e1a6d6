/*
 * Writes and checks .z files: a header from ZFileHeader followed by one zlib stream that
 * TZDeflater produces block by block. WriteZFile streams a source file through it into a
 * TAtomicFileStream, and BuildZFileBytes does the same for bytes already in memory. ZFileUpToDate
 * reads only the header back to compare the MD5 text.
 */
#include "app/ZFile.h"

#include "parts/ZFileHeader.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/Streams.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

const std::size_t BlockSize = 1048576;
const std::size_t OutChunk = 256 * 1024;

// One zlib stream with the .z file's parameters; compressed bytes go to Sink
// as they are produced.
class TZDeflater {
public:
  using TSink = std::function<void(const unsigned char*, std::size_t)>;
  explicit TZDeflater(TSink Sink) : FSink(std::move(Sink)), FOut(OutChunk) {
    if (deflateInit2(&FZ, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw EOrvoError("zlib: deflateInit failed");
  }
  ~TZDeflater() { deflateEnd(&FZ); }
  TZDeflater(const TZDeflater&) = delete;
  TZDeflater& operator=(const TZDeflater&) = delete;

  // Compresses one block; the last block finishes the stream.
  void Feed(const unsigned char* Data, std::size_t Size, bool Last) {
    FZ.next_in = const_cast<Bytef*>(Data);
    FZ.avail_in = static_cast<uInt>(Size);
    const int Flush = Last ? Z_FINISH : Z_NO_FLUSH;
    int Rc;
    // The loop goes on while deflate filled the whole output buffer, since more output may be
    // waiting, and on the last block it goes on until the stream end is written. Each pass hands
    // the bytes produced, possibly none, to the sink.
    do {
      FZ.next_out = FOut.data();
      FZ.avail_out = static_cast<uInt>(FOut.size());
      Rc = deflate(&FZ, Flush);
      if (Rc == Z_STREAM_ERROR) throw EOrvoError("zlib: deflate failed");
      FSink(FOut.data(), FOut.size() - FZ.avail_out);
    } while (FZ.avail_out == 0 || (Last && Rc != Z_STREAM_END));
  }

private:
  TSink FSink;
  z_stream FZ{};
  std::vector<unsigned char> FOut;
};

}  // namespace

bool ZFileUpToDate(const std::string& ZPath, const std::string& MD5) {
  if (!FileExists(ZPath)) return false;
  try {
    const std::optional<TZFileHeader> Header = ReadZFileHeader(ZPath);
    return Header && Header->MagicOk && Header->MD5 == MD5;
  } catch (const EOrvoError&) {
    return false;
  }
}

std::string BuildZFileBytes(const unsigned char* Contents, std::size_t Size, const std::string& MD5) {
  std::string Out = ZFileHeader(MD5);
  TZDeflater Z([&Out](const unsigned char* Data, std::size_t N) { Out.append(reinterpret_cast<const char*>(Data), N); });
  std::size_t Fed = 0;
  // The do-while feeds at least once, so an empty source still gets a finished zlib stream: Size 0
  // gives one empty block marked last.
  do {
    const std::size_t Block = std::min(BlockSize, Size - Fed);
    Z.Feed(Contents + Fed, Block, Fed + Block == Size);
    Fed += Block;
  } while (Fed < Size);
  return Out;
}

void WriteZFile(const std::string& SourcePath, const std::string& ZPath, const std::string& MD5,
                const std::function<void(int64_t)>& Progress) {
  TFileStream Source(SourcePath, TFileMode::fmOpenRead);
  const int64_t Size = Source.Size();
  TAtomicFileStream Out(ZPath);
  Out.WriteBuffer(ZFileHeader(MD5));
  TZDeflater Z([&Out](const unsigned char* Data, std::size_t N) { Out.WriteBuffer(Data, static_cast<int64_t>(N)); });
  // The buffer holds one block at most, and for a small file no more than the file itself.
  std::vector<unsigned char> Block(static_cast<std::size_t>(std::min<int64_t>(Size, BlockSize)));
  int64_t Fed = 0;
  do {
    const int64_t N = std::min<int64_t>(static_cast<int64_t>(BlockSize), Size - Fed);
    Source.ReadBuffer(Block.data(), N);
    Fed += N;
    Z.Feed(Block.data(), static_cast<std::size_t>(N), Fed == Size);
    // Progress hears the bytes read from the source, not the compressed bytes.
    if (Progress) Progress(N);
  } while (Fed < Size);
  // Its header alone says it is up to date: its bytes are on the disk before its name.
  Out.Commit(TCommitOrder::coDataFirst);
}
