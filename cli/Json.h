#pragma once
// Texts in the JSON output of the commands. The output is always valid UTF-8:
// a byte that is not part of a character is written as the escape \u00XX.
#include <string>
#include <string_view>

// UTF-8 text as a JSON string: quoted, with quotes, backslashes and control
// characters escaped, and bytes outside valid UTF-8 sequences escaped.
std::string JsonString(std::string_view Text);
// Text in the ANSI code page (titles and passwords in library headers) as a
// JSON string: each character of the code page converted to UTF-8, each byte
// that is no character of it escaped.
std::string JsonAnsiString(std::string_view Bytes);
