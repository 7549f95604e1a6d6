#pragma once
// Names that come from a package become paths relative to the current folder;
// this check keeps every such path inside that folder.
#include <string_view>

// Raises EOrvoError unless Name is a non-empty relative path without a drive,
// a colon or a ".." component (either separator counts).
void CheckPreparationPath(std::string_view Name);
