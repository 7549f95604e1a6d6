#pragma once
// Texts in the JSON output of the commands.
#include <string>

// Text as a JSON string: quoted, with quotes, backslashes and control
// characters escaped.
std::string JsonString(const std::string& Text);
