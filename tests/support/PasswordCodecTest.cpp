// The password codec: Blowfish block vectors, key derivation, the mode
// composition byte for byte (against a reference written here from the format's
// rules on top of OpenSSL's own ECB call), Base64, and the nonce generator.
#include "support/Base64.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/PasswordCodec.h"
#include "support/PasswordCodecDetail.h"
#include "support/TextUtil.h"

#include <gtest/gtest.h>

#include <openssl/blowfish.h>
#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using TBytes = std::string;

// Spaces are removed first, then pairs of hex digits are read. A lone trailing digit is ignored by
// the I + 1 bound. For example, "0753747269 6E" gives six bytes.
TBytes FromHex(std::string_view Text) {
  std::string Hex;
  for (char C : Text)
    if (C != ' ') Hex += C;
  TBytes Bytes;
  for (std::size_t I = 0; I + 1 < Hex.size(); I += 2)
    Bytes += static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16));
  return Bytes;
}

// Upper-case digits, high nibble first, so failures print readably and match the upper-case
// vectors.
std::string ToHex(std::string_view Bytes) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Hex;
  for (unsigned char C : Bytes) {
    Hex += Digits[C >> 4];
    Hex += Digits[C & 15];
  }
  return Hex;
}

// Seeded, so each length's input is the same on every run and a failure reproduces.
TBytes RandomBytes(std::size_t Size, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  TBytes Bytes(Size, '\0');
  for (char& C : Bytes) C = static_cast<char>(Rng() & 0xFF);
  return Bytes;
}

// The codec takes its length as int32_t.
std::string Encrypt(const TBytes& Plain, std::string_view Password) {
  return EncryptBuffer(Plain.data(), static_cast<int32_t>(Plain.size()), Password);
}

std::string Decrypt(const TBytes& Block, std::string_view Password) {
  return DecryptBuffer(Block.data(), static_cast<int32_t>(Block.size()), Password);
}

// Makes the next encryption's nonce the 8 given bytes.
void FixNextNonce(const TBytes& Nonce) {
  // Packs the bytes little-endian: "0102030405060708" becomes 0x0807060504030201. After
  // SetStateForTests the next nonce is the state's bytes taken low byte first, with no advance
  // before them.
  uint64_t State = 0;
  for (int I = 7; I >= 0; --I) State = (State << 8) | static_cast<unsigned char>(Nonce[I]);
  NonceGenerator().SetStateForTests(State);
}

// One-shot SHA-1 through EVP; returns the 20-byte digest and expects the call to succeed.
TBytes Sha1(const TBytes& Data) {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Size = 0;
  EXPECT_EQ(EVP_Digest(Data.data(), Data.size(), Digest, &Size, EVP_sha1(), nullptr), 1);
  return TBytes(reinterpret_cast<char*>(Digest), Size);
}

// ---- A reference of the composition, written from the format's rules on top of
// OpenSSL's BF_ecb_encrypt (which does its own byte-order handling), and the
// wrong variants that the final-block layout must defeat. ----

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

class TRefCipher {
public:
  explicit TRefCipher(const TBytes& Key) {
    // The whole key is passed with its own length, so this matches TBlowfish's use of keys without
    // padding.
    BF_set_key(&FKey, static_cast<int>(Key.size()), reinterpret_cast<const unsigned char*>(Key.data()));
  }
  TBytes E(const TBytes& Block) const { return Run(Block, BF_ENCRYPT); }
  TBytes D(const TBytes& Block) const { return Run(Block, BF_DECRYPT); }

private:
  // One 8-byte block in ECB mode, in the direction given by Mode.
  TBytes Run(const TBytes& Block, int Mode) const {
    EXPECT_EQ(Block.size(), 8u);
    unsigned char Out[8];
    BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(Block.data()), Out, &FKey, Mode);
    return TBytes(reinterpret_cast<char*>(Out), 8);
  }
  BF_KEY FKey;
};

#pragma GCC diagnostic pop

// The result has A's length; B must be at least as long.
TBytes Xor(const TBytes& A, const TBytes& B) {
  TBytes Out(A);
  for (std::size_t I = 0; I < Out.size(); ++I) Out[I] = static_cast<char>(A[I] ^ B[I]);
  return Out;
}

// Output is the nonce followed by a body as long as P. Empty input gives an empty result, with no
// nonce.
TBytes RefEncrypt(const TRefCipher& Bf, const TBytes& Nonce, const TBytes& P) {
  const std::size_t L = P.size();
  if (L == 0) return {};
  TBytes Out = Nonce;
  // Under 8 bytes, each byte is xored with the first byte of E(R). Then R shifts left one byte and
  // takes the ciphertext byte, a one-byte feedback chain seeded by the nonce.
  if (L < 8) {
    TBytes R = Nonce;
    for (char Pc : P) {
      const char C = static_cast<char>(Pc ^ Bf.E(R)[0]);
      Out += C;
      R = R.substr(1) + C;
    }
    return Out;
  }
  // CBC from the nonce over every full block. When a tail exists, the last full block is held back
  // for the stealing step.
  const std::size_t M = L / 8, Rn = L % 8;
  TBytes C = Nonce;
  for (std::size_t I = 0; I < (Rn ? M - 1 : M); ++I) {
    C = Bf.E(Xor(P.substr(8 * I, 8), C));
    Out += C;
  }
  if (Rn) {
    // F encrypts the last full block, chained to C as usual.
    const TBytes F = Bf.E(Xor(P.substr(8 * (M - 1), 8), C));
    // X encrypts the tail padded with F's last 8 - Rn bytes, xored with C rather than with F. The
    // body ends with X and then F's first Rn bytes. For 14 bytes: M = 1, Rn = 6, no loop, so the
    // output is 8 + 8 + 6 = 22 bytes.
    const TBytes X = Bf.E(Xor(P.substr(8 * M) + F.substr(Rn), C));
    Out += X + F.substr(0, Rn);
  }
  return Out;
}

// Right matches RefEncrypt; the other two are plausible stealing layouts the codec's output must
// not decode under.
enum class TTailLayout { Right, PieceFirst, ChainXWithF };

// Decrypts a body of at least 9 bytes that uses block stealing or full blocks.
TBytes RefDecrypt(const TRefCipher& Bf, const TBytes& In, TTailLayout Layout) {
  // B is the body after the 8-byte nonce. The full-block part is plain CBC: D(block) xor the
  // previous ciphertext block.
  const TBytes Nonce = In.substr(0, 8), B = In.substr(8);
  const std::size_t L = B.size(), M = L / 8, Rn = L % 8;
  TBytes Out, C = Nonce;
  for (std::size_t I = 0; I < (Rn ? M - 1 : M); ++I) {
    Out += Xor(Bf.D(B.substr(8 * I, 8)), C);
    C = B.substr(8 * I, 8);
  }
  if (Rn == 0) return Out;
  const std::size_t At = 8 * (M - 1);
  switch (Layout) {
    case TTailLayout::Right: {
      // X comes first, then the Rn bytes of F.
      const TBytes X = B.substr(At, 8), Y = B.substr(At + 8, Rn);
      // D(X) xor C gives the tail followed by F's last 8 - Rn bytes. Those bytes complete F, and
      // D(F) xor C gives the last full block.
      const TBytes Z = Xor(Bf.D(X), C);
      const TBytes F = Y + Z.substr(Rn);
      return Out + Xor(Bf.D(F), C) + Z.substr(0, Rn);
    }
    case TTailLayout::PieceFirst: {  // expects the r-byte piece of F, then X
      const TBytes Y = B.substr(At, Rn), X = B.substr(At + Rn, 8);
      const TBytes Z = Xor(Bf.D(X), C);
      const TBytes F = Y + Z.substr(Rn);
      return Out + Xor(Bf.D(F), C) + Z.substr(0, Rn);
    }
    case TTailLayout::ChainXWithF: {  // expects X = E((T || 0) xor F), the textbook stealing
      const TBytes X = B.substr(At, 8), Y = B.substr(At + 8, Rn);
      // Textbook stealing chains X to F instead of C. So D(X) is not xored with C, and the tail is
      // recovered by xoring with F's leading bytes.
      const TBytes Z = Bf.D(X);
      const TBytes F = Y + Z.substr(Rn);
      return Out + Xor(Bf.D(F), C) + Xor(Z.substr(0, Rn), Y);
    }
  }
  // Reached only for a value outside the enumerators.
  return Out;
}

const std::string ShortPassword = "orvo";  // 4 code units: the 8-byte key "o\0r\0v\0o\0"
// 36 characters, over the 28-unit limit, so this password exercises the hashed key.
const std::string HeaderPassword = "D51E07A9-C3B8-4E1D-A960-2B7C05E31F48";

}  // namespace

// ---- Blowfish block ----

TEST(PasswordCodecBlowfish, PublishedVectorsPassThroughTheBlockWrapper) {
  struct TVector {
    const char* Key;
    const char* Plain;
    const char* Cipher;
  };
  const TVector Vectors[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      // Keys of other lengths are used whole, without padding.
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1D2C3B4A5968778", "FEDCBA9876543210", "15750E7A4F4EC577"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
  };
  // Each vector encrypts in place and must decrypt back to its plaintext.
  for (const TVector& V : Vectors) {
    const TBytes Key = FromHex(V.Key);
    const TBlowfish Bf(Key.data(), static_cast<int>(Key.size()));
    TBytes Block = FromHex(V.Plain);
    Bf.EncryptBlock(reinterpret_cast<uint8_t*>(Block.data()));
    EXPECT_EQ(ToHex(Block), V.Cipher) << "key " << V.Key;
    Bf.DecryptBlock(reinterpret_cast<uint8_t*>(Block.data()));
    EXPECT_EQ(ToHex(Block), V.Plain) << "key " << V.Key;
  }
}

TEST(PasswordCodecBlowfish, KeySizesOutsideOneTo56AreRefused) {
  // 57 bytes exist, so every call reads only valid memory; only the size decides acceptance.
  const TBytes Key(57, 'k');
  EXPECT_THROW(TBlowfish(Key.data(), 0), EOrvoError);
  EXPECT_THROW(TBlowfish(Key.data(), 57), EOrvoError);
  EXPECT_NO_THROW(TBlowfish(Key.data(), 56));
}

// ---- Key derivation ----

TEST(PasswordCodecKey, ShortPasswordsAreTheirUtf16LEBytes) {
  EXPECT_EQ(DerivePasswordKey("orvo"), TBytes("o\0r\0v\0o\0", 8));
  // Two CJK characters are two UTF-16 code units, so the key is 4 bytes.
  EXPECT_EQ(DerivePasswordKey("密码"), TBytes("\xC6\x5B\x01\x78", 4));
  // 28 units make 56 bytes, the largest size TBlowfish accepts, so the bytes are used directly.
  const std::string Units28(28, 'K');
  EXPECT_EQ(DerivePasswordKey(Units28), Utf8ToUtf16LEBytes(Units28));
  EXPECT_EQ(DerivePasswordKey(Units28).size(), 56u);
}

TEST(PasswordCodecKey, LongPasswordsAreHashedWithSha1) {
  const std::string Units29(29, 'K');
  // 29 units would make 58 bytes, over 56, so the key becomes the 20-byte SHA-1 of the UTF-16LE
  // bytes.
  EXPECT_EQ(DerivePasswordKey(Units29), Sha1(Utf8ToUtf16LEBytes(Units29)));
  EXPECT_EQ(DerivePasswordKey(HeaderPassword), Sha1(Utf8ToUtf16LEBytes(HeaderPassword)));
  // SourcePassword is 219 characters, so it is hashed as well.
  EXPECT_EQ(DerivePasswordKey(SourcePassword).size(), 20u);
  // Code units count, not bytes of UTF-8: 28 CJK characters (84 UTF-8 bytes)
  // are a direct 56-byte key, 29 are hashed.
  std::string Cjk28;
  // Fourteen copies of a two-character string make 28 characters.
  for (int I = 0; I < 14; ++I) Cjk28 += "密码";
  EXPECT_EQ(DerivePasswordKey(Cjk28), Utf8ToUtf16LEBytes(Cjk28));
  EXPECT_EQ(DerivePasswordKey(Cjk28 + "密"), Sha1(Utf8ToUtf16LEBytes(Cjk28 + "密")));
}

TEST(PasswordCodecKey, EmptyPasswordIsRefused) {
  const char Data[16] = {};
  EXPECT_THROW(DerivePasswordKey(""), EOrvoError);
  EXPECT_THROW(EncryptBuffer(Data, 16, ""), EOrvoError);
  // Even zero length throws. Compare the non-empty password with a null buffer, which returns an
  // empty string.
  EXPECT_THROW(EncryptBuffer(Data, 0, ""), EOrvoError);
  EXPECT_THROW(DecryptBuffer(Data, 16, ""), EOrvoError);
  EXPECT_THROW(DecryptBuffer(Data, 4, ""), EOrvoError);
  EXPECT_THROW(EncryptText("x", ""), EOrvoError);
  EXPECT_THROW(DecryptText("AAAAAAAAAAAAAAAA", ""), EOrvoError);
  try {
    EncryptBuffer(Data, 16, "");
  } catch (const EOrvoError& E) {
    // The message should say what was wrong.
    EXPECT_NE(std::string(E.what()).find("empty"), std::string::npos) << E.what();
  }
}

TEST(PasswordCodecKey, Key28UnitsIsUsedDirectlyAnd29IsHashedThroughAFixedNonce) {
  const TBytes Nonce = FromHex("0102030405060708");
  // Exactly one block: no stealing and no byte feedback, so the body is E(P xor N).
  const TBytes Plain = "ORVO-KEY";  // one CBC block: body = E(P xor N)
  const std::string Units28 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01";
  const std::string Units29 = Units28 + "2";
  ASSERT_EQ(Units28.size(), 28u);

  FixNextNonce(Nonce);
  const std::string Out28 = Encrypt(Plain, Units28);
  // At 28 units the key is the raw UTF-16LE bytes.
  EXPECT_EQ(Out28, Nonce + TRefCipher(Utf8ToUtf16LEBytes(Units28)).E(Xor(Plain, Nonce)));

  FixNextNonce(Nonce);
  const std::string Out29 = Encrypt(Plain, Units29);
  EXPECT_EQ(Out29, Nonce + TRefCipher(Sha1(Utf8ToUtf16LEBytes(Units29))).E(Xor(Plain, Nonce)));
  // Not the 58 raw bytes (Blowfish itself would take up to 72).
  EXPECT_NE(Out29, Nonce + TRefCipher(Utf8ToUtf16LEBytes(Units29)).E(Xor(Plain, Nonce)));

  FixNextNonce(Nonce);
  EXPECT_EQ(Encrypt(Plain, ShortPassword), Nonce + TRefCipher(TBytes("o\0r\0v\0o\0", 8)).E(Xor(Plain, Nonce)));
}

// ---- Composition ----

TEST(PasswordCodec, LengthTable) {
  // Empty input gives nothing. Any other length adds exactly the 8-byte nonce.
  EXPECT_EQ(Encrypt("", ShortPassword), "");
  for (int L = 1; L <= 7; ++L) EXPECT_EQ(Encrypt(TBytes(L, 'a'), ShortPassword).size(), static_cast<std::size_t>(L + 8));
  EXPECT_EQ(Encrypt(TBytes(8, 'a'), ShortPassword).size(), 16u);
  EXPECT_EQ(Encrypt(TBytes(14, 'a'), HeaderPassword).size(), 22u);
  EXPECT_EQ(Encrypt(TBytes(72, 'a'), HeaderPassword).size(), 80u);
  // Decrypt lengths follow from the input size alone, so junk bytes still give size minus 8.
  EXPECT_EQ(Decrypt(TBytes(80, 'a'), HeaderPassword).size(), 72u);
  EXPECT_EQ(Decrypt(TBytes(22, 'a'), HeaderPassword).size(), 14u);
}

TEST(PasswordCodec, EveryLengthFrom0To80RoundTrips) {
  // The three passwords give a short direct key, a hashed key and a two-unit CJK key.
  for (const std::string& Password : {ShortPassword, HeaderPassword, std::string("密码")}) {
    // 0 to 80 covers the byte path, full blocks and every tail length for up to ten blocks.
    for (int L = 0; L <= 80; ++L) {
      const TBytes Plain = RandomBytes(L, 100 + L);
      const std::string Block = Encrypt(Plain, Password);
      EXPECT_EQ(Block.size(), L == 0 ? 0u : Plain.size() + 8) << L;
      EXPECT_EQ(Decrypt(Block, Password), Plain) << "length " << L << " password " << Password;
    }
  }
}

TEST(PasswordCodec, MatchesTheReferenceCompositionByteForByte) {
  // A fixed nonce lets the codec and RefEncrypt start from the same chaining value.
  const TBytes Nonce = FromHex("F1E2D3C4B5A69788");
  for (const std::string& Password : {ShortPassword, HeaderPassword}) {
    const TRefCipher Ref(DerivePasswordKey(Password));
    std::vector<int> Lengths;
    for (int L = 1; L <= 80; ++L) Lengths.push_back(L);
    for (int L : {1023, 1024, 1025, 2051, 4096}) Lengths.push_back(L);  // more than one 1024-byte piece
    for (int L : Lengths) {
      const TBytes Plain = RandomBytes(L, 7 * L);
      FixNextNonce(Nonce);
      // Compared as hex so a mismatch prints readable bytes.
      EXPECT_EQ(ToHex(Encrypt(Plain, Password)), ToHex(RefEncrypt(Ref, Nonce, Plain))) << "length " << L;
    }
  }
}

TEST(PasswordCodec, KnownAnswers) {
  // Pinned outputs: blocks written by one build must be readable by every other.
  // The "orvo1234" answers (16-byte key) were checked piece by piece against the
  // openssl command line's bf-ecb and bf-cbc.
  const TBytes Nonce = FromHex("0001020304050607");
  const TBytes Record = FromHex("0102030405060708090A0B0C0D0E");  // 14 bytes: stealing with m = 1
  const struct {
    std::string Password;
    TBytes Plain;
    const char* Block;
  } Answers[] = {
      {"orvo1234", "abc", "00010203040506079F5F31"},
      {"orvo1234", Record, "00010203040506079685F7576DF0EECF14F3452190B8"},
      {"orvo1234", FromHex("0102030405060708090A0B0C0D0E0F10"), "000102030405060714F3452190B83478C96EE1B9C1B766D7"},
      {"3A9C64E2-0F5D-4B87-8E21-9D06C7B4A51E", Record, "0001020304050607F4627DEC5DCBB281A21F2A4A8BD2"},
  };
  for (const auto& A : Answers) {
    // With the nonce fixed, each answer pins the encryption output, and the decryption must return
    // the plaintext.
    FixNextNonce(Nonce);
    EXPECT_EQ(ToHex(Encrypt(A.Plain, A.Password)), A.Block) << A.Password;
    EXPECT_EQ(Decrypt(FromHex(A.Block), A.Password), A.Plain) << A.Password;
  }
  // Pins SourcePassword too: every package ever written depends on it.
  const std::string Source =
      "AAECAwQFBgcuEUhyzq8zCioy9qBf0bxTc36k3gQf+/6s6Ayi0KSrIWgvbMjShEch7H66fFU0zS45lTFSVD7RJ/9vv0o1q/bo";
  FixNextNonce(Nonce);
  // EncodeSource also draws its nonce from the generator, so the fixed nonce makes the result
  // exact.
  EXPECT_EQ(EncodeSource("D41D8CD98F00B204E9800998ECF8427E"), Source);
  EXPECT_EQ(DecodeSource(Source), "D41D8CD98F00B204E9800998ECF8427E");
}

// A wrong password is not reported. Decryption returns bytes of the right length that differ from
// the plaintext.
TEST(PasswordCodec, WrongPasswordGivesTheSameLengthAndNoError) {
  for (int L : {1, 7, 8, 14, 72}) {
    const TBytes Plain = RandomBytes(L, L);
    FixNextNonce(FromHex("1020304050607080"));  // a known block: a 1-byte body could match by chance
    const std::string Block = Encrypt(Plain, HeaderPassword);
    std::string Wrong;
    EXPECT_NO_THROW(Wrong = Decrypt(Block, "not the password"));
    EXPECT_EQ(Wrong.size(), Plain.size());
    EXPECT_NE(Wrong, Plain);
  }
}

TEST(PasswordCodec, ShortEncryptedBlocksDecryptToNothing) {
  // Eight bytes is at most a nonce with no body, so K from 0 to 8 must all give an empty result.
  const TBytes Junk = RandomBytes(8, 3);
  for (int K = 0; K <= 8; ++K) EXPECT_EQ(DecryptBuffer(Junk.data(), K, ShortPassword), "") << K;
  EXPECT_EQ(DecryptBuffer(Junk.data(), -1, ShortPassword), "");
  EXPECT_EQ(DecryptBuffer(nullptr, 0, ShortPassword), "");
  EXPECT_EQ(EncryptBuffer(nullptr, 0, ShortPassword), "");
  // A negative length is refused when encrypting but gives an empty result when decrypting.
  EXPECT_THROW(EncryptBuffer(Junk.data(), -1, ShortPassword), EOrvoError);
}

TEST(PasswordCodec, TwoEncryptionsOfTheSameInputDiffer) {
  // No nonce is fixed here, so each call takes fresh bytes from the process-wide generator.
  for (int L : {1, 7, 8, 14, 72}) {
    const TBytes Plain(L, 'x');
    const std::string A = Encrypt(Plain, HeaderPassword);
    const std::string B = Encrypt(Plain, HeaderPassword);
    EXPECT_NE(A.substr(0, 8), B.substr(0, 8));
    // The bodies differ too (a short body may match by chance: 1 in 256 per byte).
    if (L >= 7) {
      EXPECT_NE(A.substr(8), B.substr(8));
    }
    // Both encryptions must still decrypt to the same plaintext.
    EXPECT_EQ(Decrypt(A, HeaderPassword), Plain);
    EXPECT_EQ(Decrypt(B, HeaderPassword), Plain);
  }
}

TEST(PasswordCodec, FinalBlockOrderIsPinned) {
  const TRefCipher Ref(DerivePasswordKey(HeaderPassword));
  for (int M = 1; M <= 3; ++M) {
    for (int R = 1; R <= 7; ++R) {
      // L = 8M + R, and Head counts the bytes before the last full block and tail. For M = 2, R =
      // 3: L = 19 and Head = 8.
      const std::size_t L = 8 * M + R, Head = L - (8 + R);
      const TBytes Plain = RandomBytes(L, 1000 + 8 * M + R);
      FixNextNonce(FromHex("A1B2C3D4E5F60718"));  // a known block: a random one loses a 1-byte tail only mostly
      const std::string Block = Encrypt(Plain, HeaderPassword);
      // The right layout recovers everything, which confirms the block is well formed before the
      // wrong layouts are tried.
      ASSERT_EQ(RefDecrypt(Ref, Block, TTailLayout::Right), Plain) << L;
      for (TTailLayout Wrong : {TTailLayout::PieceFirst, TTailLayout::ChainXWithF}) {
        const TBytes Got = RefDecrypt(Ref, Block, Wrong);
        ASSERT_EQ(Got.size(), L);
        // Bytes before the stolen pair are plain CBC, so every layout decodes them alike.
        EXPECT_EQ(Got.substr(0, Head), Plain.substr(0, Head)) << L;
        // None of the last 8 + r bytes comes back (a chance match of a single
        // byte is allowed, the piece as a whole must be lost).
        EXPECT_NE(Got.substr(Head), Plain.substr(Head)) << "length " << L;
        EXPECT_NE(Got.substr(Head, 8), Plain.substr(Head, 8)) << "length " << L;
        EXPECT_NE(Got.substr(L - R), Plain.substr(L - R)) << "length " << L;
      }
    }
  }
}

TEST(PasswordCodec, InputIsOnlyRead) {
  const TBytes Plain = RandomBytes(30, 9);
  // Copy is passed as the input and must be unchanged afterwards.
  TBytes Copy = Plain;
  const std::string Block = EncryptBuffer(Copy.data(), 30, ShortPassword);
  EXPECT_EQ(Copy, Plain);
  TBytes BlockCopy = Block;
  EXPECT_EQ(DecryptBuffer(BlockCopy.data(), static_cast<int32_t>(BlockCopy.size()), ShortPassword), Plain);
  // Decryption must not write into its input block either.
  EXPECT_EQ(BlockCopy, Block);
}

TEST(PasswordCodec, AKeySetUpOnceGivesTheBytesOfAFreshOne) {
  const TBytes Nonce = FromHex("0F1E2D3C4B5A6978");
  // A TPasswordKey holds a key already set up from the password.
  const TPasswordKey Fresh(HeaderPassword);
  const std::shared_ptr<const TPasswordKey> Shared = SharedPasswordKey(HeaderPassword);
  // The same password returns the same shared object.
  EXPECT_EQ(Shared, SharedPasswordKey(HeaderPassword));  // set up once, then reused
  const TRefCipher Ref(DerivePasswordKey(HeaderPassword));
  // Lengths include the one-byte path, one block, stealing, several blocks and a 1025-byte input.
  for (int L : {1, 7, 8, 14, 72, 1025}) {
    const TBytes Plain = RandomBytes(L, 300 + L);
    // Each encryption gets the same nonce, so all three paths must agree with the reference byte
    // for byte.
    FixNextNonce(Nonce);
    const std::string ByFresh = Fresh.Encrypt(Plain.data(), L);
    FixNextNonce(Nonce);
    const std::string ByShared = Shared->Encrypt(Plain.data(), L);
    FixNextNonce(Nonce);
    const std::string ByPassword = Encrypt(Plain, HeaderPassword);
    EXPECT_EQ(ToHex(ByFresh), ToHex(RefEncrypt(Ref, Nonce, Plain))) << L;
    EXPECT_EQ(ByShared, ByFresh) << L;
    EXPECT_EQ(ByPassword, ByFresh) << L;
    EXPECT_EQ(Shared->Decrypt(ByFresh.data(), static_cast<int32_t>(ByFresh.size())), Plain) << L;
    TBytes Into(Plain.size(), '\0');
    // DecryptInto writes the plaintext into a buffer sized 8 bytes smaller than the block.
    Fresh.DecryptInto(ByFresh.data(), ByFresh.size(), Into.data());
    EXPECT_EQ(Into, Plain) << L;
  }
  EXPECT_THROW(TPasswordKey(""), EOrvoError);
  EXPECT_THROW(SharedPasswordKey(""), EOrvoError);
}

TEST(PasswordCodec, OneKeyServesManyThreadsAtOnce) {
  // Key is used only to build the 22-byte blocks before the threads start. The threads decrypt by
  // password through DecryptBuffer.
  const std::shared_ptr<const TPasswordKey> Key = SharedPasswordKey("3A9C64E2-0F5D-4B87-8E21-9D06C7B4A51E");
  std::vector<TBytes> Plains, Blocks;
  for (int I = 0; I < 64; ++I) {
    Plains.push_back(RandomBytes(14, 500 + I));
    Blocks.push_back(Key->Encrypt(Plains.back().data(), 14));
  }
  std::atomic<int> Wrong{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&] {
      for (int Round = 0; Round < 200; ++Round)
        for (std::size_t I = 0; I < Blocks.size(); ++I)
          if (DecryptBuffer(Blocks[I].data(), 22, "3A9C64E2-0F5D-4B87-8E21-9D06C7B4A51E") != Plains[I]) ++Wrong;
    });
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Wrong.load(), 0);
}

// ---- Texts ----

TEST(PasswordCodecText, TextsRoundTripAsUtf16) {
  // The last two texts mix CJK characters and a four-byte UTF-8 sequence, which is two UTF-16 code
  // units.
  for (const std::string Text : {"a", "abc", "密码", "Orvo 微端 \xF0\x9F\x98\x80", "0123456789ABCDEF0123456789ABCDEF"}) {
    const std::string Encrypted = EncryptText(Text, "pw");
    const std::optional<std::string> Bytes = Base64Decode(Encrypted);
    ASSERT_TRUE(Bytes.has_value());
    // Texts are encrypted as UTF-16LE, so the decoded size is the UTF-16 byte count plus the
    // nonce.
    EXPECT_EQ(Bytes->size(), Utf8ToUtf16LEBytes(Text).size() + 8);
    EXPECT_EQ(DecryptText(Encrypted, "pw"), Text);
  }
  EXPECT_EQ(EncryptText("", "pw"), "");
  EXPECT_EQ(DecryptText("", "pw"), "");
}

// A 32-character MD5 text is 64 UTF-16 bytes. Adding 8 nonce bytes gives 72, which is divisible by
// 3, so it encodes as exactly 96 characters with no padding.
TEST(PasswordCodecText, EncodeSourceOfAnMD5TextIs96Base64Characters) {
  for (const std::string& Password : {std::string(""), std::string("123456"), std::string("微端")}) {
    // The package stores the digest of the micro-client password, so an empty
    // micro-client password is fine: the codec only ever sees SourcePassword.
    const std::string Md5 = GetStrMD5(Password);
    ASSERT_EQ(Md5.size(), 32u);
    const std::string Encoded = EncodeSource(Md5);
    EXPECT_EQ(Encoded.size(), 96u);
    EXPECT_EQ(Encoded.find('='), std::string::npos);
    EXPECT_EQ(Base64Decode(Encoded)->size(), 72u);
    EXPECT_EQ(DecodeSource(Encoded), Md5);
    EXPECT_NE(EncodeSource(Md5), Encoded);  // a new nonce every time
    // Another password must not return the digest.
    EXPECT_NE(DecryptText(Encoded, "another password"), Md5);
  }
  EXPECT_EQ(EncodeSource(""), "");
  EXPECT_EQ(DecodeSource(""), "");
}

TEST(PasswordCodecText, SourcePasswordIsSixGuidShapedGroups) {
  // 219 characters: 192 upper-case hex digits, with all 27 others hyphens.
  EXPECT_EQ(SourcePassword.size(), 219u);
  int Hex = 0, Hyphens = 0;
  for (char C : SourcePassword) {
    if ((C >= '0' && C <= '9') || (C >= 'A' && C <= 'F')) ++Hex;
    else if (C == '-') ++Hyphens;
  }
  EXPECT_EQ(Hex, 6 * 32);
  EXPECT_EQ(Hyphens, 219 - 6 * 32);
}

TEST(PasswordCodecText, MalformedBase64IsDecodedAsFarAsTheGroupsAllow) {
  // 22 bytes leave 1 over after groups of three, hence 8 groups with "==" padding.
  const std::string Encrypted = EncryptText("ABCDEFG", "pw");  // 14 + 8 = 22 bytes: 32 characters, "=="
  ASSERT_EQ(Encrypted.size(), 32u);
  // Characters after the last complete group are ignored.
  EXPECT_EQ(DecryptText(Encrypted + "QUJ", "pw"), "ABCDEFG");
  // Decoding stops at the first "=" of a group and goes on with the next group.
  const std::string FirstGroup = Encrypted.substr(0, 4);
  // The first group's two characters plus "==" decode to one byte, then the 22 bytes follow, 23 in
  // all.
  EXPECT_EQ(Base64DecodeGroups(FirstGroup.substr(0, 2) + "==" + Encrypted).size(), 1u + 22u);
  // Garbage is no error.
  EXPECT_NO_THROW(DecryptText("!!!!****^^^^~~~~%%%%&&&&", "pw"));
  EXPECT_NO_THROW(DecryptText("=", "pw"));
  // An odd byte count drops the last byte: 11 bytes decrypt to 3 bytes, 1 code unit.
  const std::string Odd = Base64Encode(EncryptBuffer("a\0b", 3, "pw"));
  EXPECT_EQ(DecryptText(Odd, "pw"), "a");
}

// ---- Base64 ----

TEST(Base64, Rfc4648Vectors) {
  // RFC 4648 vectors, checked through the strict decoder (optional result) and the group decoder.
  const std::pair<const char*, const char*> Vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [Plain, Text] : Vectors) {
    EXPECT_EQ(Base64Encode(Plain), Text);
    EXPECT_EQ(Base64Decode(Text), std::optional<std::string>(Plain));
    EXPECT_EQ(Base64DecodeGroups(Text), Plain);
  }
  // Appended high bytes make sure values from 0xEF to 0xFF survive a round trip.
  const TBytes All = RandomBytes(300, 5) + TBytes("\xFF\xFE\xFB\xEF\x00", 5);
  EXPECT_EQ(Base64Decode(Base64Encode(All)), std::optional<std::string>(All));
  // Checks the two alphabet characters "+" and "/".
  EXPECT_EQ(Base64Encode("\xFB\xFF"), "+/8=");
}

TEST(Base64, StrictDecodingSkipsWhiteSpaceAndRefusesTheRest) {
  // Whitespace is skipped and mid-stream or extra padding is refused. An incomplete group or a
  // character outside the alphabet also gives nullopt.
  EXPECT_EQ(Base64Decode("B1N0cmluZ3MBBgFhAA=="), std::optional<std::string>(FromHex("0753747269 6E677301060161 00")));
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy\n"), std::optional<std::string>("foobar"));
  EXPECT_EQ(Base64Decode(" Zm 8= "), std::optional<std::string>("fo"));
  EXPECT_EQ(Base64Decode("Zm9"), std::nullopt);
  EXPECT_EQ(Base64Decode("Zm9*"), std::nullopt);
  EXPECT_EQ(Base64Decode("Zg==Zm8="), std::nullopt);
  EXPECT_EQ(Base64Decode("Z==="), std::nullopt);
  EXPECT_EQ(Base64Decode("Zm=v"), std::nullopt);
}

TEST(Base64, GroupDecodingOfTheCodec) {
  // The group decoder is the lenient one the text functions use.
  EXPECT_EQ(Base64DecodeGroups("Zm9vYg"), "foo");        // incomplete last group ignored
  EXPECT_EQ(Base64DecodeGroups("Zg==Zm8="), "ffo");      // each group on its own
  EXPECT_EQ(Base64DecodeGroups("Zm=vZm9v"), "ffoo");     // stops at the first "=" of a group
  EXPECT_EQ(Base64DecodeGroups("Z===Zm9v"), "foo");      // one character completes no byte
  EXPECT_EQ(Base64DecodeGroups("====Zm9v"), "foo");
  EXPECT_EQ(Base64DecodeGroups("Zm9*"), Base64DecodeGroups("Zm9A"));  // outside the alphabet: 0
  EXPECT_EQ(Base64DecodeGroups(""), "");
}

// ---- Nonce generator ----

TEST(NonceGenerator, AdvancesOnceAtCreationAndAfterEveryEightBytes) {
  // The generator is a 64-bit linear congruential step, state * A + 1, with unsigned wraparound.
  // Creation advances once, so the first bytes come from S1, not from Seed.
  constexpr uint64_t A = 6364136223846793005ull;
  const uint64_t Seed = 0x0123456789ABCDEFull;
  const uint64_t S1 = Seed * A + 1, S2 = S1 * A + 1, S3 = S2 * A + 1;
  TNonceGenerator G(Seed);
  std::array<uint8_t, 8> First{}, Second{};
  // Each state gives its 8 bytes low byte first.
  G.Take(First.data(), 8);
  G.Take(Second.data(), 8);
  for (int I = 0; I < 8; ++I) {
    EXPECT_EQ(First[I], static_cast<uint8_t>(S1 >> (8 * I))) << I;
    EXPECT_EQ(Second[I], static_cast<uint8_t>(S2 >> (8 * I))) << I;
  }
  // Bytes are handed out across state boundaries in order.
  uint8_t Three[3], Eight[8];
  G.Take(Three, 3);
  // Three bytes from S3 leave five. The 8-byte take uses those five, advances to S4 and takes
  // three more.
  G.Take(Eight, 8);
  for (int I = 0; I < 3; ++I) EXPECT_EQ(Three[I], static_cast<uint8_t>(S3 >> (8 * I)));
  for (int I = 0; I < 5; ++I) EXPECT_EQ(Eight[I], static_cast<uint8_t>(S3 >> (8 * (I + 3))));
  const uint64_t S4 = S3 * A + 1;
  for (int I = 0; I < 3; ++I) EXPECT_EQ(Eight[5 + I], static_cast<uint8_t>(S4 >> (8 * I)));
}

TEST(NonceGenerator, IsOneProcessWideGeneratorThatEncryptionsDrawFrom) {
  // The same object on every call: one generator for the process.
  EXPECT_EQ(&NonceGenerator(), &NonceGenerator());
  NonceGenerator().SetStateForTests(0x8877665544332211ull);
  const std::string First = Encrypt("record", ShortPassword);
  // After SetStateForTests the nonce is the state's own bytes, low first, with no advance first.
  EXPECT_EQ(First.substr(0, 8), FromHex("1122334455667788"));
  // The second encryption sees the state advanced once by the class's Multiplier.
  const uint64_t Next = 0x8877665544332211ull * TNonceGenerator::Multiplier + 1;
  TBytes NextBytes;
  for (int I = 0; I < 8; ++I) NextBytes += static_cast<char>(Next >> (8 * I));
  EXPECT_EQ(Encrypt("record", ShortPassword).substr(0, 8), NextBytes);
  // Decryption takes nothing from the generator.
  NonceGenerator().SetStateForTests(42);
  Decrypt(First, ShortPassword);
  // With the state set to 42 and then a decryption, the next nonce still starts with 42, its low
  // byte, so decryption did not advance the state.
  EXPECT_EQ(Encrypt("r", ShortPassword).substr(0, 1), TBytes(1, 42));
}
