/*
 * Encodes and decodes Base64 through one alphabet string and a 256-entry reverse table built from
 * it at compile time. The strict decoder first strips white space and checks the length. The group
 * decoder reads the text as it stands and substitutes zero for unknown characters.
 */
#include "support/Base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int NotInAlphabet = -1;

// Every byte value maps to -1 except the 64 alphabet characters, which map to their index, so
// ValueOf answers -1 for "=" as well.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> Table{};
  for (auto& Value : Table) Value = NotInAlphabet;
  for (int I = 0; I < 64; ++I) Table[static_cast<unsigned char>(Alphabet[I])] = static_cast<int8_t>(I);
  return Table;
}

constexpr std::array<int8_t, 256> DecodeTable = MakeDecodeTable();

int ValueOf(char C) { return DecodeTable[static_cast<unsigned char>(C)]; }

bool IsAsciiSpace(char C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || C == '\v';
}

}  // namespace

std::string Base64Encode(std::string_view Bytes) {
  std::string Text;
  Text.reserve((Bytes.size() + 2) / 3 * 4);
  std::size_t I = 0;
  const auto Byte = [&](std::size_t K) { return static_cast<uint32_t>(static_cast<unsigned char>(Bytes[K])); };
  // Each three bytes make a 24-bit value cut into four 6-bit indexes; for example "Man" gives
  // 0x4D616E and the text "TWFu".
  for (; I + 3 <= Bytes.size(); I += 3) {
    const uint32_t V = (Byte(I) << 16) | (Byte(I + 1) << 8) | Byte(I + 2);
    Text += Alphabet[(V >> 18) & 63];
    Text += Alphabet[(V >> 12) & 63];
    Text += Alphabet[(V >> 6) & 63];
    Text += Alphabet[V & 63];
  }
  // One leftover byte fills two characters and two "=", while two leftover bytes fill three
  // characters and one "=".
  const std::size_t Rest = Bytes.size() - I;
  if (Rest == 1) {
    const uint32_t V = Byte(I) << 16;
    Text += Alphabet[(V >> 18) & 63];
    Text += Alphabet[(V >> 12) & 63];
    Text += "==";
  } else if (Rest == 2) {
    const uint32_t V = (Byte(I) << 16) | (Byte(I + 1) << 8);
    Text += Alphabet[(V >> 18) & 63];
    Text += Alphabet[(V >> 12) & 63];
    Text += Alphabet[(V >> 6) & 63];
    Text += '=';
  }
  return Text;
}

std::optional<std::string> Base64Decode(std::string_view Text) {
  std::string Compact;
  Compact.reserve(Text.size());
  for (char C : Text)
    if (!IsAsciiSpace(C)) Compact += C;
  // The length is checked after white space is removed, so "QQ" and "==" split by a line feed
  // still count as one group of four.
  if (Compact.size() % 4 != 0) return std::nullopt;

  std::string Bytes;
  Bytes.reserve(Compact.size() / 4 * 3);
  for (std::size_t G = 0; G < Compact.size(); G += 4) {
    const bool Last = G + 4 == Compact.size();
    int Pad = 0;
    // Only the last group may carry padding; an "=" anywhere else is looked up, found outside the
    // alphabet, and fails the decode.
    if (Last && Compact[G + 3] == '=') Pad = Compact[G + 2] == '=' ? 2 : 1;
    uint32_t V = 0;
    for (int K = 0; K < 4 - Pad; ++K) {
      const int Value = ValueOf(Compact[G + K]);
      if (Value == NotInAlphabet) return std::nullopt;
      V |= static_cast<uint32_t>(Value) << (18 - 6 * K);
    }
    Bytes += static_cast<char>((V >> 16) & 0xFF);
    if (Pad < 2) Bytes += static_cast<char>((V >> 8) & 0xFF);
    if (Pad < 1) Bytes += static_cast<char>(V & 0xFF);
  }
  return Bytes;
}

std::string Base64DecodeGroups(std::string_view Text) {
  std::string Bytes;
  Bytes.reserve(Text.size() / 4 * 3);
  for (std::size_t G = 0; G + 4 <= Text.size(); G += 4) {
    uint32_t V = 0;
    int Count = 0;  // characters of the group before its first "="
    // A group without "=" stops at Count 4, while "QQ==" stops at 2; a lone character before "="
    // yields no byte.
    while (Count < 4 && Text[G + Count] != '=') {
      const int Value = ValueOf(Text[G + Count]);
      V |= static_cast<uint32_t>(Value == NotInAlphabet ? 0 : Value) << (18 - 6 * Count);
      ++Count;
    }
    // Each complete byte needs 8 bits: 2 characters give 1 byte, 3 give 2, 4 give 3.
    const int Complete = Count * 6 / 8;
    for (int K = 0; K < Complete; ++K) Bytes += static_cast<char>((V >> (16 - 8 * K)) & 0xFF);
  }
  return Bytes;
}
