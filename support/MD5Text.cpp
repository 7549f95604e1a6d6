/*
 * Computes MD5 digests through OpenSSL's EVP interface and renders each one as upper-case
 * hexadecimal text. The digest can be taken in one call or in pieces through TMD5Digest. Files are
 * digested block by block, and text is digested in its ANSI form.
 */
#include "support/MD5Text.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"

#include <openssl/evp.h>

#include <memory>

namespace {

std::string HexText(const unsigned char* Digest, unsigned int Length) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Text;
  Text.reserve(Length * 2);
  for (unsigned int I = 0; I < Length; ++I) {
    // High nibble first: byte 0x3A becomes "3A".
    Text += Hex[Digest[I] >> 4];
    Text += Hex[Digest[I] & 0x0F];
  }
  return Text;
}

}  // namespace

std::string MD5OfBytes(const void* Data, std::size_t Size) {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Length = 0;
  // Here a failure returns an empty string. TMD5Digest raises instead.
  if (EVP_Digest(Data, Size, Digest, &Length, EVP_md5(), nullptr) != 1) return {};
  return HexText(Digest, Length);
}

TMD5Digest::TMD5Digest() : FContext(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
  if (!FContext || EVP_DigestInit_ex(FContext.get(), EVP_md5(), nullptr) != 1) throw EOrvoError("MD5 is not available");
}

void TMD5Digest::Update(const void* Data, std::size_t Size) {
  if (EVP_DigestUpdate(FContext.get(), Data, Size) != 1) throw EOrvoError("MD5 is not available");
}

std::string TMD5Digest::Text() {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Length = 0;
  // This call finalises the context, so further Updates or Text calls are not valid.
  if (EVP_DigestFinal_ex(FContext.get(), Digest, &Length) != 1) throw EOrvoError("MD5 is not available");
  return HexText(Digest, Length);
}

std::string GetFileMD5(std::string_view FileName, const std::function<void(int64_t)>& Progress) {
  TMD5Digest Digest;
  const bool Opened = ReadFileBlocks(FileName, [&](const unsigned char* Data, std::size_t Size) {
    Digest.Update(Data, Size);
    if (Progress) Progress(static_cast<int64_t>(Size));
  });
  // If the file could not be opened, no bytes were fed, so the result is the digest of zero bytes.
  if (!Opened) return MD5OfBytes("", 0);
  return Digest.Text();
}

std::string GetStrMD5(std::string_view Text) {
  const std::string Ansi = Utf8ToAnsi(Text);
  return MD5OfBytes(Ansi.data(), Ansi.size());
}
