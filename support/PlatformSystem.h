#pragma once
// What each system's half of the platform layer gives the shared half
// (Platform.cpp): the few primitives through which it resolves names, lists
// folders and tells running processes. PlatformPosix.cpp and
// PlatformWindows.cpp each define all of them; nothing outside support/ uses them.
#include "support/Platform.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace PlatformSystem {

// The separator of native paths.
extern const char Separator;
// Length of the root that starts a native path ("/", "C:\", "\\host\share\"),
// 0 for a relative path. The root is never matched without regard to case.
std::size_t RootLength(std::string_view Native);
// True when the native path names an existing entry spelled exactly so; false
// tells the shared half to look for the spelling on disk.
bool ExistsAsSpelled(const std::string& Native);

struct TFolderEntry {
  std::string Name;
  bool IsDirectory = false;
};
// Every entry of a native folder but "." and "..", in the folder's own order;
// with Kinds false IsDirectory is not worked out. False when the folder
// cannot be listed.
bool ReadFolder(const std::string& Native, std::vector<TFolderEntry>& Entries, bool Kinds);

enum class TKind { Missing, File, Folder, Other };
// What a native path names, links followed.
TKind KindOf(const std::string& Native);
// Creates one folder; false with the system's reason in Error when it cannot.
bool MakeFolder(const std::string& Native, std::string& Error);

// The local date and time from the system clock.
TLocalTime LocalTime();

unsigned long CurrentProcessId();
// True only when no process with this id runs any more.
bool ProcessEnded(unsigned long Pid);
// Removes a file; false when it could not be removed.
bool RemoveFile(const std::string& Native);

}  // namespace PlatformSystem
