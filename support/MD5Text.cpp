#include "support/MD5Text.h"

#include "support/Platform.h"

#include <openssl/evp.h>

std::string MD5OfBytes(const void* Data, std::size_t Size) {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Length = 0;
  static const char Hex[] = "0123456789ABCDEF";
  std::string Text;
  if (EVP_Digest(Data, Size, Digest, &Length, EVP_md5(), nullptr) != 1) return Text;
  Text.reserve(Length * 2);
  for (unsigned int I = 0; I < Length; ++I) {
    Text += Hex[Digest[I] >> 4];
    Text += Hex[Digest[I] & 0x0F];
  }
  return Text;
}

std::string GetFileMD5(std::string_view FileName) {
  TMappedFile Map;
  if (!Map.Open(FileName)) return MD5OfBytes("", 0);
  return MD5OfBytes(Map.Data(), Map.Size());
}

std::string GetStrMD5(std::string_view Text) {
  const std::string Ansi = Utf8ToAnsi(Text);
  return MD5OfBytes(Ansi.data(), Ansi.size());
}
