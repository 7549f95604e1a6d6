#pragma once
// Opens an image library file of any of the three formats by its extension.
#include "imagelib/WMImages.h"

#include <memory>
#include <string>

// The name of the format a library object reads: "WZL", "DATA" or "WIL".
std::string LibraryFormatName(const TWMImages& Library);

// Creates the library object for FileName by its extension (.wzl, .data, .wil,
// .wis, any letter case), assigns the name and initialises it. Raises
// EOrvoError for another extension, a missing or unreadable file, and the
// errors of Initialize.
std::unique_ptr<TWMImages> OpenImageLibrary(const std::string& FileName);

// The title stored at the start of a .wzl or .wil file (the .data title lies
// in its encrypted header); empty when the file is too short.
std::string ReadPlainTitle(TStream& Stream);
