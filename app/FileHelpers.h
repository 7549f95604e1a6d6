#pragma once
// Folder walks and the duration text shared by the build operations.
// Listings follow the platform's sorted order; the optional Pump runs the
// window's message pump while a walk goes on.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/Platform.h"

using TMessagePump = std::function<void()>;

// Appends Folder + "\" + name for every folder below Folder, depth first,
// each folder followed by the folders below it before its next sibling. A
// folder reached again through a link (to a folder above, say) is left out.
void FindSubDirs(const std::string& Folder, std::vector<std::string>& List, const TMessagePump& Pump = {});

// Recursive: Folder (without a trailing separator) and every folder below it,
// in FindSubDirs order; each contributes its matches (folders included).
// Not recursive: Folder must end with a separator; plain files only.
void FindFiles(const std::string& Folder, const std::string& Mask, std::vector<std::string>& List, bool Recursive,
               const TMessagePump& Pump = {});

// "1天1小时1分1秒1毫秒"; units with a count of 0 are left out, 0 gives "".
std::string GetDurationText(uint32_t Milliseconds);
