#pragma once
// The password codec: small items protected under a password.
//
// The password becomes a Blowfish key (its UTF-16LE bytes when they are 1 to 56
// bytes long, otherwise their SHA-1 digest). The data is encrypted with Blowfish
// in CBC mode under a random 8-byte nonce stored in front of the ciphertext; a
// final partial block is handled by block stealing, and a message of 1 to 7
// bytes by 8-bit cipher feedback. Output is always 8 bytes longer than the input
// (an empty input gives an empty output). Nothing in the output lets a reader
// check the password: decryption under a wrong password yields bytes of the
// right length and no error.
//
// Texts are UTF-8 inside the program; passwords and the texts of EncryptText /
// EncodeSource are converted to UTF-16LE at this boundary. Byte blocks are
// std::string of bytes owned by the caller. The input is only read.
//
// An empty password is refused with EOrvoError (no caller passes one). A
// password's key schedule is set up once (TPasswordKey) and kept for the
// passwords the system uses again and again; keys are read-only once set up, so
// the operations may run on any thread at once. Keys are wiped when they go.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class TBlowfish;

// The Blowfish key schedule of one password, set up once. Read-only after
// construction: one key may serve any number of threads at the same time.
class TPasswordKey {
public:
  // Raises EOrvoError for an empty password.
  explicit TPasswordKey(std::string_view Password);
  ~TPasswordKey();
  TPasswordKey(const TPasswordKey&) = delete;
  TPasswordKey& operator=(const TPasswordKey&) = delete;

  // As EncryptBuffer / DecryptBuffer under this key.
  std::string Encrypt(const void* Data, int32_t Size) const;
  std::string Decrypt(const void* Data, int32_t Size) const;
  // Decrypts Size bytes (more than 8) into Out, which takes Size - 8 bytes.
  void DecryptInto(const void* Data, std::size_t Size, void* Out) const;

private:
  std::unique_ptr<const TBlowfish> FCipher;
};

// The key of a password, set up on its first use and shared from then on (a
// few dozen passwords are kept; beyond them each call sets up a key of its own).
std::shared_ptr<const TPasswordKey> SharedPasswordKey(std::string_view Password);

// Encrypts Size bytes at Data: 8 nonce bytes followed by Size encrypted bytes;
// 0 bytes give an empty block. A negative Size raises EOrvoError.
std::string EncryptBuffer(const void* Data, int32_t Size, std::string_view Password);
// Decrypts a block made by EncryptBuffer: Size - 8 bytes; 8 bytes or fewer (or a
// negative Size) give an empty block. Never fails on bad data.
std::string DecryptBuffer(const void* Data, int32_t Size, std::string_view Password);

// Base64 of the encrypted UTF-16LE bytes of PlainText; "" gives "".
std::string EncryptText(std::string_view PlainText, std::string_view Password);
// Back to UTF-8. Malformed Base64 is decoded as far as the group rules allow
// (Base64DecodeGroups); an odd last decrypted byte is dropped. Never fails on bad
// data: a wrong password gives unreadable characters.
std::string DecryptText(std::string_view Base64Text, std::string_view Password);

// EncryptText / DecryptText under the built-in SourcePassword.
std::string EncodeSource(std::string_view PlainText);
std::string DecodeSource(std::string_view Base64Text);

// The built-in password of EncodeSource / DecodeSource (219 characters).
extern const std::string_view SourcePassword;

// Source of the nonces: a 64-bit state handed out least significant byte first;
// after its 8 bytes have been handed out, the state advances as
// state = state * 6364136223846793005 + 1 (mod 2^64).
class TNonceGenerator {
public:
  static constexpr uint64_t Multiplier = 6364136223846793005ull;
  static constexpr uint64_t Increment = 1;

  // Starts from Seed advanced once.
  explicit TNonceGenerator(uint64_t Seed);
  TNonceGenerator(const TNonceGenerator&) = delete;
  TNonceGenerator& operator=(const TNonceGenerator&) = delete;

  // Hands out the next Count bytes.
  void Take(void* Out, std::size_t Count);

  // For tests only: makes State the current state with none of its bytes handed
  // out yet, so the next 8 bytes (the next encryption's nonce) are State's bytes,
  // least significant first.
  void SetStateForTests(uint64_t State);

private:
  std::mutex FLock;  // encryption may run on more than one thread
  uint64_t FState;
  unsigned FUsed = 0;  // bytes of FState already handed out
};

// The process-wide generator, created on first use and seeded from the operating
// system's random source (getrandom), or the time-stamp counter if that fails.
TNonceGenerator& NonceGenerator();
