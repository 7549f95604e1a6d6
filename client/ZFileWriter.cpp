#include "client/ZFileWriter.h"

#include "parts/MiniDataFormat.h"
#include "support/EOrvoError.h"
#include "support/Streams.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int64_t ZHeaderSize = 36;
constexpr std::size_t BlockSize = std::size_t{1} << 20;

std::string HexText(const unsigned char* Bytes, unsigned Size) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Text;
  for (unsigned I = 0; I < Size; ++I) {
    Text += Digits[Bytes[I] >> 4];
    Text += Digits[Bytes[I] & 15];
  }
  return Text;
}

// zlib's inflate state, ended however the inflating ends.
struct TInflater {
  z_stream Stream{};
  TInflater() {
    if (inflateInit(&Stream) != Z_OK) throw EOrvoError("zlib inflate cannot start");
  }
  ~TInflater() { inflateEnd(&Stream); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
};

}  // namespace

void WriteZFileContents(std::string_view ZFile, const std::string& ExpectedMD5, const std::string& Destination,
                        int64_t MaxBytes, const std::string& What) {
  const auto Refuse = [&](const std::string& Why) { throw EOrvoError(What + ": " + Why); };
  uint32_t Magic = 0;
  if (static_cast<int64_t>(ZFile.size()) >= ZHeaderSize) std::memcpy(&Magic, ZFile.data(), sizeof Magic);
  if (Magic != MiniFileMagic) Refuse("not a .z file (" + std::to_string(ZFile.size()) + " bytes)");
  if (ZFile.substr(4, 32) != ExpectedMD5) Refuse("records another MD5 than the package (another build?)");

  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> Digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!Digest || EVP_DigestInit_ex(Digest.get(), EVP_md5(), nullptr) != 1) throw EOrvoError("MD5 cannot start");
  TInflater Z;
  const std::string_view Packed = ZFile.substr(ZHeaderSize);
  if (Packed.size() > UINT32_MAX) Refuse("larger than zlib takes in one piece");
  Z.Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Packed.data()));
  Z.Stream.avail_in = static_cast<uInt>(Packed.size());
  TAtomicFileStream Out(Destination);
  std::vector<Bytef> Block(BlockSize);
  int64_t Inflated = 0;
  for (;;) {
    Z.Stream.next_out = Block.data();
    Z.Stream.avail_out = static_cast<uInt>(Block.size());
    const int Result = inflate(&Z.Stream, Z_NO_FLUSH);
    const std::size_t Made = Block.size() - Z.Stream.avail_out;
    Inflated += static_cast<int64_t>(Made);
    if (Inflated > MaxBytes) Refuse("inflates to more than " + std::to_string(MaxBytes) + " bytes");
    EVP_DigestUpdate(Digest.get(), Block.data(), Made);
    Out.WriteBuffer(Block.data(), static_cast<int64_t>(Made));
    if (Result == Z_STREAM_END) break;
    if (Result == Z_BUF_ERROR && Z.Stream.avail_in == 0) Refuse("the zlib stream is cut short");
    if (Result != Z_OK) Refuse("the zlib stream is damaged");
  }
  if (Z.Stream.avail_in != 0) Refuse(std::to_string(Z.Stream.avail_in) + " bytes follow the zlib stream");
  unsigned char Sum[EVP_MAX_MD_SIZE];
  unsigned Size = 0;
  EVP_DigestFinal_ex(Digest.get(), Sum, &Size);
  if (HexText(Sum, Size) != ExpectedMD5) Refuse("does not hold the contents the package describes");
  Out.Commit();
}
