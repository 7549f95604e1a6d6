#include "support/PasswordCodec.h"

#include "support/Base64.h"
#include "support/EOrvoError.h"
#include "support/PasswordCodecDetail.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

// Six GUID-shaped groups run together; a hyphen joins the first and second, the
// third and fourth, and the fifth and sixth. Writer and reader of every package
// must agree on it, so it is never to change.
constexpr char SourcePasswordText[] =
    "C4580880-B454-4CE5-91AD-DA7F4180EC90-2F00812C-F45E-4745-A1BE-5EE16AB64A4A"
    "58BBA9DE-4C99-4EE2-B17C-B2810A8FF1FB-50653511-3046-44CB-ACA8-C429F92605C8"
    "A54843AD-1C65-4C1C-9915-EFBFAA48AB6C-6681DC90-77C5-4991-9E3F-8EED9CF78FDC";
static_assert(sizeof(SourcePasswordText) - 1 == 219);

const std::string_view SourcePassword(SourcePasswordText, sizeof(SourcePasswordText) - 1);

namespace {

constexpr int BlockSize = TBlowfish::BlockSize;
constexpr int NonceSize = 8;

// Overwrites a region with zeros when the scope ends, also on an exception.
class TWipeOnExit {
public:
  TWipeOnExit(void* Data, std::size_t Size) : FData(Data), FSize(Size) {}
  explicit TWipeOnExit(std::string& Bytes) : FData(Bytes.data()), FSize(Bytes.size()) {}
  ~TWipeOnExit() {
    if (FSize != 0) OPENSSL_cleanse(FData, FSize);
  }
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;

private:
  void* FData;
  std::size_t FSize;
};

uint32_t LoadBigEndian32(const uint8_t* Bytes) {
  return (uint32_t{Bytes[0]} << 24) | (uint32_t{Bytes[1]} << 16) | (uint32_t{Bytes[2]} << 8) | uint32_t{Bytes[3]};
}

void StoreBigEndian32(uint32_t Value, uint8_t* Bytes) {
  Bytes[0] = static_cast<uint8_t>(Value >> 24);
  Bytes[1] = static_cast<uint8_t>(Value >> 16);
  Bytes[2] = static_cast<uint8_t>(Value >> 8);
  Bytes[3] = static_cast<uint8_t>(Value);
}

// Out = A xor B over one block; Out may be A or B.
void XorBlock(uint8_t* Out, const uint8_t* A, const uint8_t* B) {
  for (int I = 0; I < BlockSize; ++I) Out[I] = A[I] ^ B[I];
}

// The byte count of a block as the codec's 32-bit signed length.
int32_t CheckedLength(std::size_t Size) {
  if (Size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() - NonceSize))
    throw EOrvoError("Password codec: the data is too long");
  return static_cast<int32_t>(Size);
}

// CFB-8 over L bytes (fewer than a block): the register starts as the nonce
// and takes in each ciphertext byte (the input when decrypting).
void Cfb8(const TBlowfish& Cipher, const uint8_t* Nonce, const uint8_t* In, std::size_t L, uint8_t* Out,
          bool Decrypting) {
  uint8_t Register[BlockSize];
  uint8_t Work[BlockSize];
  TWipeOnExit WipeRegister(Register, sizeof Register);
  TWipeOnExit WipeWork(Work, sizeof Work);
  std::memcpy(Register, Nonce, BlockSize);
  for (std::size_t I = 0; I < L; ++I) {
    std::memcpy(Work, Register, BlockSize);
    Cipher.EncryptBlock(Work);
    Out[I] = In[I] ^ Work[0];
    const uint8_t C = Decrypting ? In[I] : Out[I];
    std::memmove(Register, Register + 1, BlockSize - 1);
    Register[BlockSize - 1] = C;
  }
}

// Writes Nonce and the L encrypted bytes of Plain to Out (L + 8 bytes), L >= 1.
void EncryptBlockChain(const TBlowfish& Cipher, const uint8_t* Plain, std::size_t L, const uint8_t* Nonce,
                       uint8_t* Out) {
  std::memcpy(Out, Nonce, NonceSize);
  uint8_t* Body = Out + NonceSize;
  uint8_t Work[BlockSize];
  uint8_t F[BlockSize];
  TWipeOnExit WipeWork(Work, sizeof Work);
  TWipeOnExit WipeF(F, sizeof F);

  if (L < BlockSize) {
    Cfb8(Cipher, Nonce, Plain, L, Body, false);
    return;
  }

  const std::size_t M = L / BlockSize;
  const std::size_t R = L % BlockSize;
  const std::size_t Plainly = R == 0 ? M : M - 1;  // blocks done in plain CBC
  const uint8_t* Chain = Out;                        // C0 is the nonce
  for (std::size_t I = 0; I < Plainly; ++I) {
    uint8_t* C = Body + I * BlockSize;
    XorBlock(C, Plain + I * BlockSize, Chain);
    Cipher.EncryptBlock(C);
    Chain = C;
  }
  if (R == 0) return;

  // Block stealing. Chain is C(m-1), the nonce when m is 1.
  const uint8_t* Pm = Plain + (M - 1) * BlockSize;
  const uint8_t* Tail = Plain + M * BlockSize;
  XorBlock(F, Pm, Chain);  // F = E(Pm xor C)
  Cipher.EncryptBlock(F);
  std::memcpy(Work, Tail, R);  // X = E((T || F[r..7]) xor C): chained with C, not with F
  std::memcpy(Work + R, F + R, BlockSize - R);
  XorBlock(Work, Work, Chain);
  Cipher.EncryptBlock(Work);
  uint8_t* Last = Body + (M - 1) * BlockSize;
  std::memcpy(Last, Work, BlockSize);  // X first, then the r-byte piece of F
  std::memcpy(Last + BlockSize, F, R);
}

// Writes the K - 8 decrypted bytes of In (K bytes, K > 8) to Out.
void DecryptBlockChain(const TBlowfish& Cipher, const uint8_t* In, std::size_t K, uint8_t* Out) {
  const uint8_t* Nonce = In;
  const uint8_t* Body = In + NonceSize;
  const std::size_t L = K - NonceSize;
  uint8_t Work[BlockSize];
  uint8_t Z[BlockSize];
  TWipeOnExit WipeWork(Work, sizeof Work);
  TWipeOnExit WipeZ(Z, sizeof Z);

  if (L < BlockSize) {
    Cfb8(Cipher, Nonce, Body, L, Out, true);
    return;
  }

  const std::size_t M = L / BlockSize;
  const std::size_t R = L % BlockSize;
  const std::size_t Plainly = R == 0 ? M : M - 1;
  const uint8_t* Chain = Nonce;
  for (std::size_t I = 0; I < Plainly; ++I) {
    const uint8_t* B = Body + I * BlockSize;
    std::memcpy(Work, B, BlockSize);
    Cipher.DecryptBlock(Work);
    XorBlock(Out + I * BlockSize, Work, Chain);
    Chain = B;
  }
  if (R == 0) return;

  const uint8_t* X = Body + (M - 1) * BlockSize;  // the full block X
  const uint8_t* Y = X + BlockSize;               // the r-byte piece of F
  std::memcpy(Z, X, BlockSize);  // Z = D(X) xor C = T || F[r..7]
  Cipher.DecryptBlock(Z);
  XorBlock(Z, Z, Chain);
  std::memcpy(Work, Y, R);  // F = Y || Z[r..7]
  std::memcpy(Work + R, Z + R, BlockSize - R);
  Cipher.DecryptBlock(Work);
  XorBlock(Out + (M - 1) * BlockSize, Work, Chain);  // Pm = D(F) xor C
  std::memcpy(Out + M * BlockSize, Z, R);            // the tail T
}

uint64_t ReadSeed() {
  uint64_t Seed = 0;
  if (SystemRandomBytes(&Seed, sizeof Seed)) return Seed;
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
#endif
}

}  // namespace

// --- Blowfish block and key ---------------------------------------------------

// OpenSSL 3 marks the low-level Blowfish calls deprecated; they are the block
// cipher this format is defined over, so the warning is silenced for them alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

TBlowfish::TBlowfish(const void* Key, int KeySize) {
  if (KeySize < 1 || KeySize > MaxKeySize) throw EOrvoError("Blowfish key must be 1 to 56 bytes long");
  BF_set_key(&FKey, KeySize, static_cast<const unsigned char*>(Key));
}

void TBlowfish::EncryptBlock(uint8_t* Block) const {
  BF_LONG Halves[2] = {LoadBigEndian32(Block), LoadBigEndian32(Block + 4)};
  BF_encrypt(Halves, &FKey);
  StoreBigEndian32(Halves[0], Block);
  StoreBigEndian32(Halves[1], Block + 4);
  OPENSSL_cleanse(Halves, sizeof Halves);
}

void TBlowfish::DecryptBlock(uint8_t* Block) const {
  BF_LONG Halves[2] = {LoadBigEndian32(Block), LoadBigEndian32(Block + 4)};
  BF_decrypt(Halves, &FKey);
  StoreBigEndian32(Halves[0], Block);
  StoreBigEndian32(Halves[1], Block + 4);
  OPENSSL_cleanse(Halves, sizeof Halves);
}

#pragma GCC diagnostic pop

TBlowfish::~TBlowfish() { OPENSSL_cleanse(&FKey, sizeof FKey); }

std::string DerivePasswordKey(std::string_view Password) {
  if (Password.empty()) throw EOrvoError("Password codec: the password must not be empty");
  std::string Wide = Utf8ToUtf16LEBytes(Password);
  if (Wide.size() <= static_cast<std::size_t>(TBlowfish::MaxKeySize)) return Wide;

  TWipeOnExit WipeWide(Wide);
  unsigned char Digest[EVP_MAX_MD_SIZE];
  TWipeOnExit WipeDigest(Digest, sizeof Digest);
  unsigned int DigestSize = 0;
  if (EVP_Digest(Wide.data(), Wide.size(), Digest, &DigestSize, EVP_sha1(), nullptr) != 1 || DigestSize != 20)
    throw EOrvoError("Password codec: SHA-1 is not available");
  return std::string(reinterpret_cast<const char*>(Digest), DigestSize);
}

// --- Password keys -------------------------------------------------------------

namespace {

// The password's key schedule; the key bytes are wiped at once.
std::unique_ptr<const TBlowfish> MakeCipher(std::string_view Password) {
  std::string Key = DerivePasswordKey(Password);
  TWipeOnExit WipeKey(Key);
  return std::make_unique<const TBlowfish>(Key.data(), static_cast<int>(Key.size()));
}

// Passwords whose keys are kept: the system uses a handful (the .data header and
// record passwords, SourcePassword, the micro-client's); the bound keeps a stream
// of other passwords from piling up keys.
constexpr std::size_t MaxSharedKeys = 32;

}  // namespace

TPasswordKey::TPasswordKey(std::string_view Password) : FCipher(MakeCipher(Password)) {}

TPasswordKey::~TPasswordKey() = default;

std::string TPasswordKey::Encrypt(const void* Data, int32_t Size) const {
  if (Size < 0) throw EOrvoError("EncryptBuffer: negative length");
  if (Size > std::numeric_limits<int32_t>::max() - NonceSize) throw EOrvoError("Password codec: the data is too long");
  if (Size == 0) return std::string();
  uint8_t Nonce[NonceSize];
  NonceGenerator().Take(Nonce, sizeof Nonce);
  std::string Result(static_cast<std::size_t>(Size) + NonceSize, '\0');
  EncryptBlockChain(*FCipher, static_cast<const uint8_t*>(Data), static_cast<std::size_t>(Size), Nonce,
                    reinterpret_cast<uint8_t*>(Result.data()));
  return Result;
}

std::string TPasswordKey::Decrypt(const void* Data, int32_t Size) const {
  if (Size <= NonceSize) return std::string();
  std::string Result(static_cast<std::size_t>(Size) - NonceSize, '\0');
  DecryptInto(Data, static_cast<std::size_t>(Size), Result.data());
  return Result;
}

void TPasswordKey::DecryptInto(const void* Data, std::size_t Size, void* Out) const {
  if (Size <= static_cast<std::size_t>(NonceSize)) return;
  DecryptBlockChain(*FCipher, static_cast<const uint8_t*>(Data), Size, static_cast<uint8_t*>(Out));
}

std::shared_ptr<const TPasswordKey> SharedPasswordKey(std::string_view Password) {
  static std::mutex Lock;
  static std::map<std::string, std::shared_ptr<const TPasswordKey>, std::less<>> Keys;
  {
    std::lock_guard<std::mutex> Guard(Lock);
    const auto Found = Keys.find(Password);
    if (Found != Keys.end()) return Found->second;
  }
  auto Key = std::make_shared<const TPasswordKey>(Password);  // set up outside the lock
  std::lock_guard<std::mutex> Guard(Lock);
  if (Keys.size() >= MaxSharedKeys) return Key;
  return Keys.try_emplace(std::string(Password), std::move(Key)).first->second;
}

// --- Nonce generator ----------------------------------------------------------

TNonceGenerator::TNonceGenerator(uint64_t Seed) : FState(Seed * Multiplier + Increment) {}

void TNonceGenerator::Take(void* Out, std::size_t Count) {
  std::lock_guard<std::mutex> Guard(FLock);
  auto* Bytes = static_cast<uint8_t*>(Out);
  for (std::size_t I = 0; I < Count; ++I) {
    if (FUsed == 8) {
      FState = FState * Multiplier + Increment;
      FUsed = 0;
    }
    Bytes[I] = static_cast<uint8_t>(FState >> (8 * FUsed));
    ++FUsed;
  }
}

void TNonceGenerator::SetStateForTests(uint64_t State) {
  std::lock_guard<std::mutex> Guard(FLock);
  FState = State;
  FUsed = 0;
}

TNonceGenerator& NonceGenerator() {
  static TNonceGenerator Generator(ReadSeed());
  return Generator;
}

// --- Operations ---------------------------------------------------------------

std::string EncryptBuffer(const void* Data, int32_t Size, std::string_view Password) {
  return SharedPasswordKey(Password)->Encrypt(Data, Size);
}

std::string DecryptBuffer(const void* Data, int32_t Size, std::string_view Password) {
  return SharedPasswordKey(Password)->Decrypt(Data, Size);
}

std::string EncryptText(std::string_view PlainText, std::string_view Password) {
  std::string Wide = Utf8ToUtf16LEBytes(PlainText);
  TWipeOnExit WipeWide(Wide);
  return Base64Encode(EncryptBuffer(Wide.data(), CheckedLength(Wide.size()), Password));
}

std::string DecryptText(std::string_view Base64Text, std::string_view Password) {
  const std::string Encrypted = Base64DecodeGroups(Base64Text);
  std::string Wide = DecryptBuffer(Encrypted.data(), CheckedLength(Encrypted.size()), Password);
  TWipeOnExit WipeWide(Wide);
  return Utf16LEBytesToUtf8(Wide);  // an odd last byte is dropped
}

std::string EncodeSource(std::string_view PlainText) { return EncryptText(PlainText, SourcePassword); }

std::string DecodeSource(std::string_view Base64Text) { return DecryptText(Base64Text, SourcePassword); }
