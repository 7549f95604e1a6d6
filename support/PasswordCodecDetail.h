#pragma once
// Building blocks of the password codec, exposed for its tests. Product code uses
// the operations of PasswordCodec.h only.
#include <openssl/blowfish.h>

#include <cstdint>
#include <string>
#include <string_view>

// One Blowfish key schedule (OpenSSL's BF_set_key) and single-block operations in
// the standard byte order: a block is two big-endian 32-bit halves, the left half
// from bytes 0 to 3. The schedule is wiped when the object goes.
class TBlowfish {
public:
  static constexpr int BlockSize = 8;
  static constexpr int MaxKeySize = 56;

  // Key of 1 to MaxKeySize bytes, used whole; other sizes raise EOrvoError.
  TBlowfish(const void* Key, int KeySize);
  ~TBlowfish();
  TBlowfish(const TBlowfish&) = delete;
  TBlowfish& operator=(const TBlowfish&) = delete;

  // In place, on the 8 bytes at Block.
  void EncryptBlock(uint8_t* Block) const;
  void DecryptBlock(uint8_t* Block) const;

private:
  BF_KEY FKey;
};

// The key bytes of a password: its UTF-16LE bytes when they are 1 to 56 bytes
// long, otherwise their 20-byte SHA-1 digest. An empty password raises
// EOrvoError. The caller wipes the result.
std::string DerivePasswordKey(std::string_view Password);
