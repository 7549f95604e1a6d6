#pragma once
// web.config of a target folder: declares every file extension found under
// the folder as downloadable (application/octet-stream) for IIS.
//
// IIS compares extensions without regard to case and refuses the whole file
// when one is declared twice, so each extension is declared once, in the
// spelling met first. ".z" files are not published this way. The file is
// UTF-8, as its first line declares; an extension that is not valid UTF-8 or
// holds a character that XML would need escaped is left out.
#include "app/FileHelpers.h"

#include <string>
#include <vector>

struct TWebConfigExtensions {
  std::vector<std::string> Declared;  // in listing order
  std::vector<std::string> LeftOut;   // could not be declared safely
};

// The extensions of Paths (the text from the last dot of each file name).
TWebConfigExtensions WebConfigExtensions(const std::vector<std::string>& Paths);
// The file's bytes, every line ended by CR LF.
std::string WebConfigText(const std::vector<std::string>& Extensions);
// Writes Target (a folder ending with a separator) + "web.config", by
// temporary file and rename, declaring the extensions of Listing: everything
// under Target, files and folders alike, as FindFiles "*.*" lists it. Answers
// the extensions.
TWebConfigExtensions WriteWebConfig(const std::string& Target, const std::vector<std::string>& Listing);
