#include "cli/Json.h"

#include <cstdio>

std::string JsonString(const std::string& Text) {
  std::string Json = "\"";
  for (const char C : Text) {
    const auto Byte = static_cast<unsigned char>(C);
    if (C == '"' || C == '\\') {
      Json += '\\';
      Json += C;
    } else if (Byte < 0x20) {
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\u%04x", Byte);
      Json += Escape;
    } else {
      Json += C;
    }
  }
  return Json + "\"";
}
