#include "cli/InspectPackageKinds.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/Streams.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const int64_t HeaderSize = 36;
const int64_t BlockSize = 1 << 20;

std::string HexText(const unsigned char* Bytes, unsigned Size) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Text;
  for (unsigned I = 0; I < Size; ++I) {
    Text += Digits[Bytes[I] >> 4];
    Text += Digits[Bytes[I] & 15];
  }
  return Text;
}

// Inflates a zlib stream fed in blocks, digesting what comes out.
class TInflateDigest {
public:
  TInflateDigest() : FDigest(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!FDigest || EVP_DigestInit_ex(FDigest.get(), EVP_md5(), nullptr) != 1) throw EOrvoError("MD5 cannot start");
    if (inflateInit(&FStream) != Z_OK) throw EOrvoError("zlib inflate cannot start");
  }
  ~TInflateDigest() { inflateEnd(&FStream); }
  TInflateDigest(const TInflateDigest&) = delete;
  TInflateDigest& operator=(const TInflateDigest&) = delete;

  // False once the stream has ended.
  bool Feed(const char* Data, int64_t Size) {
    FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data));
    FStream.avail_in = static_cast<uInt>(Size);
    do {
      FStream.next_out = FOut.data();
      FStream.avail_out = static_cast<uInt>(FOut.size());
      const int Result = inflate(&FStream, Z_NO_FLUSH);
      const std::size_t Made = FOut.size() - FStream.avail_out;
      EVP_DigestUpdate(FDigest.get(), FOut.data(), Made);
      FInflated += static_cast<int64_t>(Made);
      if (Result == Z_STREAM_END) return false;
      if (Result != Z_OK && Result != Z_BUF_ERROR) throw EOrvoError("zlib stream is damaged");
    } while (FStream.avail_in > 0 || FStream.avail_out == 0);
    return true;
  }
  int64_t Inflated() const { return FInflated; }
  std::string MD5() {
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned Size = 0;
    EVP_DigestFinal_ex(FDigest.get(), Digest, &Size);
    return HexText(Digest, Size);
  }

private:
  z_stream FStream{};
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> FDigest;
  std::vector<Bytef> FOut = std::vector<Bytef>(BlockSize);
  int64_t FInflated = 0;
};

}  // namespace

TZFileContent ReadZFileContent(const std::string& Path) {
  TFileStream In(Path, TFileMode::fmOpenRead);
  TZFileContent Z;
  char Header[HeaderSize];
  if (In.Read(Header, HeaderSize) != HeaderSize) throw EOrvoError(".z 文件头不完整");
  Z.MagicOk = std::memcmp(Header, "\xDD\xEE\xFF\xCC", 4) == 0;
  Z.RecordedMD5.assign(Header + 4, 32);
  TInflateDigest Inflater;
  std::vector<char> Block(BlockSize);
  bool Open = true;
  while (Open) {
    const int64_t Got = In.Read(Block.data(), BlockSize);
    if (Got == 0) throw EOrvoError("zlib stream is cut short");
    Z.PackedSize += Got;
    Open = Inflater.Feed(Block.data(), Got);
  }
  Z.InflatedSize = Inflater.Inflated();
  Z.InflatedMD5 = Inflater.MD5();
  return Z;
}

void InspectZFile(const TInspectRequest& Request, std::ostream& Out) {
  const TZFileContent Z = ReadZFileContent(Request.Path);
  const bool Matches = Z.InflatedMD5 == Z.RecordedMD5;
  if (Request.Json) {
    Out << "{\"kind\":\"z\",\"path\":" << JsonString(Request.Path) << ",\"magicOk\":" << (Z.MagicOk ? "true" : "false")
        << ",\"recordedMD5\":" << JsonString(Z.RecordedMD5) << ",\"packedSize\":" << Z.PackedSize
        << ",\"inflatedSize\":" << Z.InflatedSize << ",\"inflatedMD5\":" << JsonString(Z.InflatedMD5)
        << ",\"md5Matches\":" << (Matches ? "true" : "false") << "}\n";
    return;
  }
  Out << ".z file:      " << DisplayPath(Request.Path) << "\n"
      << "Magic:        " << (Z.MagicOk ? "DD EE FF CC" : "wrong (not DD EE FF CC)") << "\n"
      << "Recorded MD5: " << Z.RecordedMD5 << "\n"
      << "zlib stream:  " << Z.PackedSize << " bytes\n"
      << "Inflated:     " << Z.InflatedSize << " bytes, MD5 " << Z.InflatedMD5
      << (Matches ? " (matches)" : " (DIFFERS from the recorded MD5)") << "\n";
}

