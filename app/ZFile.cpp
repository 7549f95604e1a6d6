#include "app/ZFile.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/Streams.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const unsigned char ZMagic[4] = {0xDD, 0xEE, 0xFF, 0xCC};
const std::size_t HeaderSize = 36;
const std::size_t BlockSize = 1048576;

}  // namespace

bool ZFileUpToDate(const std::string& ZPath, const std::string& MD5) {
  if (!FileExists(ZPath)) return false;
  try {
    TFileStream In(ZPath, TFileMode::fmOpenRead);
    char Header[HeaderSize];
    if (In.Read(Header, 4) < 4 || std::memcmp(Header, ZMagic, 4) != 0) return false;
    if (In.Read(Header + 4, 32) < 32) return false;
    return MD5.size() == 32 && std::memcmp(Header + 4, MD5.data(), 32) == 0;
  } catch (const EOrvoError&) {
    return false;
  }
}

std::string BuildZFileBytes(const unsigned char* Contents, std::size_t Size, const std::string& MD5) {
  std::string Out(reinterpret_cast<const char*>(ZMagic), 4);
  Out += MD5;
  z_stream Z{};
  if (deflateInit2(&Z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw EOrvoError("zlib: deflateInit failed");
  Out.resize(HeaderSize + deflateBound(&Z, Size));
  Z.next_out = reinterpret_cast<Bytef*>(Out.data() + HeaderSize);
  Z.avail_out = static_cast<uInt>(Out.size() - HeaderSize);
  std::size_t Fed = 0;
  int Rc = Z_OK;
  do {
    const std::size_t Block = std::min(BlockSize, Size - Fed);
    Z.next_in = const_cast<Bytef*>(Contents + Fed);
    Z.avail_in = static_cast<uInt>(Block);
    Fed += Block;
    Rc = deflate(&Z, Fed == Size ? Z_FINISH : Z_NO_FLUSH);
  } while (Rc == Z_OK && Fed < Size);
  while (Rc == Z_OK) Rc = deflate(&Z, Z_FINISH);
  const std::size_t Written = HeaderSize + Z.total_out;
  deflateEnd(&Z);
  if (Rc != Z_STREAM_END) throw EOrvoError("zlib: deflate failed");
  Out.resize(Written);
  return Out;
}

void WriteZFile(const std::string& SourcePath, const std::string& ZPath, const std::string& MD5) {
  TMappedFile Source;
  if (!Source.Open(SourcePath))
    throw EOrvoError("Cannot open file \"" + DisplayPath(SourcePath) + "\". " + std::strerror(errno));
  WriteFileAtomic(ZPath, BuildZFileBytes(Source.Data(), Source.Size(), MD5));
}
