#pragma once
// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/") and "=" end
// characters.
#include <optional>
#include <string>
#include <string_view>

// The Base64 text of Bytes on one line, with "=" padding: 4 * ceil(n / 3)
// characters for n bytes.
std::string Base64Encode(std::string_view Bytes);

// Strict decoding. ASCII white space (space, tab, CR, LF, FF, VT) anywhere is
// skipped; what remains must be complete groups of four alphabet characters, the
// last group optionally ending in "=" or "==" (and nothing after it). Anything
// else answers nullopt.
std::optional<std::string> Base64Decode(std::string_view Text);

// Lenient group decoding of the password codec's texts. The text is read in
// groups of four characters; characters after the last complete group are
// ignored; within a group, decoding stops at the first "=" and keeps the bytes
// completed so far (0, 1 or 2), then the next group is decoded normally.
// Characters outside the alphabet are not rejected and count as the value 0.
// Never fails.
std::string Base64DecodeGroups(std::string_view Text);
