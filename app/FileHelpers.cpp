/*
 * Walks folders for the build operations and formats durations. FindFiles either lists one
 * folder's matching files, or first collects every folder below the start through FindSubDirs and
 * then lists each folder's matches. Both walks call the optional pump between entries.
 */
#include "app/FileHelpers.h"

#include <set>

namespace {

void Pumped(const TMessagePump& Pump) {
  if (Pump) Pump();
}

// Seen holds the folders already walked: a folder reached a second time
// (through a link to a folder above it or beside it) is not walked again.
void WalkSubDirs(const std::string& Folder, std::vector<std::string>& List, const TMessagePump& Pump,
                 std::set<std::string>& Seen) {
  bool First = true;
  for (const TDirEntry& Entry : ListDirectory(Folder)) {
    if (Entry.IsDirectory) {
      const std::string Sub = Folder + "\\" + Entry.Name;
      if (Seen.insert(FolderIdentity(Sub)).second) {
        List.push_back(Sub);
        WalkSubDirs(Sub, List, Pump, Seen);
      }
    }
    // The pump is skipped for each folder's first entry, so it runs once per entry after the
    // first.
    if (!First) Pumped(Pump);
    First = false;
  }
}

}  // namespace

void FindSubDirs(const std::string& Folder, std::vector<std::string>& List, const TMessagePump& Pump) {
  // The start folder is marked seen first, so a link back to it is not walked.
  std::set<std::string> Seen{FolderIdentity(Folder)};
  WalkSubDirs(Folder, List, Pump, Seen);
}

void FindFiles(const std::string& Folder, const std::string& Mask, std::vector<std::string>& List, bool Recursive,
               const TMessagePump& Pump) {
  if (!Recursive) {
    for (const TDirEntry& Entry : ListDirectory(Folder))
      if (!Entry.IsDirectory && Entry.Archive && MatchesMask(Entry.Name, Mask)) List.push_back(Folder + Entry.Name);
    return;
  }
  std::vector<std::string> Folders{Folder};
  FindSubDirs(Folder, Folders, Pump);
  for (const std::string& F : Folders) {
    bool First = true;
    for (const TDirEntry& Entry : ListDirectory(F)) {
      if (!MatchesMask(Entry.Name, Mask)) continue;
      List.push_back(F + "\\" + Entry.Name);
      if (!First) Pumped(Pump);
      First = false;
    }
  }
}

std::string GetDurationText(uint32_t Milliseconds) {
  struct TUnit {
    uint32_t Size;
    const char* Name;
  };
  static const TUnit Units[] = {{86400000u, "天"}, {3600000u, "小时"}, {60000u, "分"}, {1000u, "秒"}, {1u, "毫秒"}};
  std::string Text;
  uint32_t Rest = Milliseconds;
  for (const TUnit& Unit : Units) {
    const uint32_t Count = Rest / Unit.Size;
    if (Count > 0) Text += std::to_string(Count) + Unit.Name;
    // For example, 3661001 ms gives "1小时1分1秒1毫秒": the day unit has a count of 0 and is left out.
    Rest -= Count * Unit.Size;
  }
  return Text;
}
