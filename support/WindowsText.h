#pragma once
// The Windows half of the platform layer's conversions: UTF-8 inside the
// program, UTF-16 at the system, and the system's error codes as errno values
// (so messages read as on every other system).
#include <string>
#include <string_view>

std::wstring Widen(std::string_view Utf8);
std::string Narrow(std::wstring_view Utf16);
int ErrnoOfSystemError(unsigned long Code);
