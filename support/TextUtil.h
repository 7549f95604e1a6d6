#pragma once
// Text helpers shared by every subsystem. Texts are UTF-8 in std::string;
// UTF-16 appears only at the boundaries of formats defined over it.
#include <string>
#include <string_view>

// Upper-cases a-z only; every other byte (non-ASCII included) is kept.
std::string UpperCase(std::string_view Text);
bool SameText(std::string_view A, std::string_view B);

std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);
// UTF-16LE bytes of a UTF-8 text, and back.
std::string Utf8ToUtf16LEBytes(std::string_view Text);
std::string Utf16LEBytesToUtf8(std::string_view Bytes);

// Every occurrence of From replaced by To; an empty From replaces nothing.
std::string StringReplaceAll(std::string_view Text, std::string_view From, std::string_view To);
