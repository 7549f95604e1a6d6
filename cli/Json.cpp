#include "cli/Json.h"

#include "support/Platform.h"

#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at Text[Pos], or 0.
std::size_t Utf8SequenceLength(std::string_view Text, std::size_t Pos) {
  const auto At = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
  const unsigned char Lead = At(Pos);
  if (Lead < 0x80) return 1;
  std::size_t Length = 0;
  unsigned char Low = 0x80, High = 0xBF;
  // Lead bytes C0, C1 and F5 or above never start a valid sequence. The narrowed second-byte
  // ranges reject overlong forms (E0, F0), surrogates (ED) and code points past U+10FFFF (F4).
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    if (Lead == 0xE0) Low = 0xA0;
    if (Lead == 0xED) High = 0x9F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    if (Lead == 0xF0) Low = 0x90;
    if (Lead == 0xF4) High = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (Pos + Length > Text.size()) return 0;
  for (std::size_t I = 1; I < Length; ++I) {
    const unsigned char C = At(Pos + I);
    if (C < (I == 1 ? Low : 0x80) || C > (I == 1 ? High : 0xBF)) return 0;
  }
  return Length;
}

void AppendEscapedByte(std::string& Json, unsigned char Byte) {
  char Escape[8];
  std::snprintf(Escape, sizeof Escape, "\\u%04x", Byte);
  Json += Escape;
}

// Appends UTF-8 text, escaping what JSON and valid UTF-8 need escaped.
void AppendText(std::string& Json, std::string_view Text) {
  for (std::size_t Pos = 0; Pos < Text.size();) {
    const char C = Text[Pos];
    const auto Byte = static_cast<unsigned char>(C);
    const std::size_t Length = Utf8SequenceLength(Text, Pos);
    if (Length == 0 || Byte < 0x20) {
      AppendEscapedByte(Json, Byte);
      ++Pos;
      continue;
    }
    if (C == '"' || C == '\\') Json += '\\';
    Json.append(Text.substr(Pos, Length));
    Pos += Length;
  }
}

// The UTF-8 form of the code-page character of Length bytes at Bytes[Pos],
// or empty when those bytes are no character of the code page.
std::string AnsiCharacter(std::string_view Bytes, std::size_t Pos, std::size_t Length) {
  const std::string_view Character = Bytes.substr(Pos, Length);
  const std::string Utf8 = AnsiToUtf8(Character);
  // A conversion is kept only if it is not empty, contains no question mark and converts back to
  // exactly the same bytes.
  if (Utf8.empty() || Utf8.find('?') != std::string::npos || Utf8ToAnsi(Utf8) != Character) return {};
  return Utf8;
}

}  // namespace

std::string JsonString(std::string_view Text) {
  std::string Json = "\"";
  AppendText(Json, Text);
  return Json + "\"";
}

std::string JsonAnsiString(std::string_view Bytes) {
  std::string Json = "\"";
  for (std::size_t Pos = 0; Pos < Bytes.size();) {
    // ASCII bytes need no conversion and go straight to the UTF-8 escaping.
    if (static_cast<unsigned char>(Bytes[Pos]) < 0x80) {
      AppendText(Json, Bytes.substr(Pos, 1));
      ++Pos;
      continue;
    }
    std::size_t Length = 0;
    std::string Utf8;
    // The shortest length that converts wins. Length is left at the last length tried, which is
    // the successful one whenever Utf8 is set.
    for (std::size_t L = 1; L <= 4 && Pos + L <= Bytes.size() && Utf8.empty(); ++L) {
      Utf8 = AnsiCharacter(Bytes, Pos, L);
      Length = L;
    }
    if (Utf8.empty()) {
      AppendEscapedByte(Json, static_cast<unsigned char>(Bytes[Pos]));
      ++Pos;
    } else {
      AppendText(Json, Utf8);
      Pos += Length;
    }
  }
  return Json + "\"";
}
