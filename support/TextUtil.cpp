/*
 * Provides ASCII-only case helpers, UTF-8 and UTF-16 conversion both ways, UTF-16LE byte packing
 * and plain substring replacement. The UTF-16 paths go through a private decoder and encoder that
 * turn malformed input into U+FFFD instead of failing.
 */
#include "support/TextUtil.h"

std::string UpperCase(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Result;
}

// Compares byte by byte after folding a-z to upper case, so texts of different byte length are
// never equal and non-ASCII bytes must match exactly.
bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    char X = A[I], Y = B[I];
    if (X >= 'a' && X <= 'z') X = static_cast<char>(X - 'a' + 'A');
    if (Y >= 'a' && Y <= 'z') Y = static_cast<char>(Y - 'a' + 'A');
    if (X != Y) return false;
  }
  return true;
}

namespace {

// Decodes one UTF-8 sequence at Pos; malformed bytes become U+FFFD.
char32_t NextCodePoint(std::string_view Text, std::size_t& Pos) {
  const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
  const unsigned char Lead = Byte(Pos);
  std::size_t Need = 0;
  char32_t Cp = 0;
  if (Lead < 0x80) { ++Pos; return Lead; }
  if ((Lead & 0xE0) == 0xC0) { Need = 1; Cp = Lead & 0x1F; }
  else if ((Lead & 0xF0) == 0xE0) { Need = 2; Cp = Lead & 0x0F; }
  else if ((Lead & 0xF8) == 0xF0) { Need = 3; Cp = Lead & 0x07; }
  else { ++Pos; return 0xFFFD; }
  // A sequence running past the text's end, or a bad continuation byte below, consumes only the
  // lead byte, so decoding resumes on the next byte.
  if (Pos + Need >= Text.size()) { ++Pos; return 0xFFFD; }
  for (std::size_t I = 1; I <= Need; ++I) {
    if ((Byte(Pos + I) & 0xC0) != 0x80) { ++Pos; return 0xFFFD; }
    // Each continuation adds six bits: for C3 A9, Cp starts at 0x03 and becomes 0x03<<6 | 0x29 =
    // 0xE9.
    Cp = (Cp << 6) | (Byte(Pos + I) & 0x3F);
  }
  Pos += Need + 1;
  return Cp;
}

void AppendUtf8(std::string& Out, char32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view Text) {
  std::u16string Result;
  Result.reserve(Text.size());
  std::size_t Pos = 0;
  while (Pos < Text.size()) {
    const char32_t Cp = NextCodePoint(Text, Pos);
    // Code points above the BMP split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
    // giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
    if (Cp >= 0x10000) {
      Result += static_cast<char16_t>(0xD800 + ((Cp - 0x10000) >> 10));
      Result += static_cast<char16_t>(0xDC00 + ((Cp - 0x10000) & 0x3FF));
    } else {
      Result += static_cast<char16_t>(Cp);
    }
  }
  return Result;
}

std::string Utf16ToUtf8(std::u16string_view Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (std::size_t I = 0; I < Text.size(); ++I) {
    char32_t Cp = Text[I];
    // A high surrogate followed by a low one combines into one code point and the index skips the
    // pair; any unpaired surrogate becomes U+FFFD.
    if (Cp >= 0xD800 && Cp < 0xDC00 && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] < 0xE000) {
      Cp = 0x10000 + ((Cp - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      ++I;
    } else if (Cp >= 0xD800 && Cp < 0xE000) {
      Cp = 0xFFFD;
    }
    AppendUtf8(Result, Cp);
  }
  return Result;
}

std::string Utf8ToUtf16LEBytes(std::string_view Text) {
  const std::u16string Wide = Utf8ToUtf16(Text);
  std::string Bytes;
  Bytes.reserve(Wide.size() * 2);
  for (char16_t C : Wide) {
    Bytes += static_cast<char>(C & 0xFF);
    Bytes += static_cast<char>(C >> 8);
  }
  return Bytes;
}

std::string Utf16LEBytesToUtf8(std::string_view Bytes) {
  std::u16string Wide;
  Wide.reserve(Bytes.size() / 2);
  // An odd trailing byte has no partner and is dropped.
  for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2)
    Wide += static_cast<char16_t>(static_cast<unsigned char>(Bytes[I]) |
                                  (static_cast<unsigned char>(Bytes[I + 1]) << 8));
  return Utf16ToUtf8(Wide);
}

// Scans left to right and skips past each replaced match, so matches never overlap: "aaa" with
// From "aa" and To "b" gives "ba".
std::string StringReplaceAll(std::string_view Text, std::string_view From, std::string_view To) {
  if (From.empty()) return std::string(Text);
  std::string Result;
  std::size_t Pos = 0;
  for (;;) {
    const std::size_t Hit = Text.find(From, Pos);
    if (Hit == std::string_view::npos) break;
    Result.append(Text.substr(Pos, Hit - Pos));
    Result.append(To);
    Pos = Hit + From.size();
  }
  Result.append(Text.substr(Pos));
  return Result;
}
