#pragma once
// What the file system says about a file without reading it: enough to tell
// that a file is still the one whose bytes were digested earlier. Part of the
// platform layer.
#include <cstdint>
#include <string>
#include <string_view>

struct TFileStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;      // with Device: the file's identity
  int64_t Size = 0;
  int64_t ModifiedNs = 0;  // nanoseconds since the epoch
  int64_t ChangedNs = 0;   // status change: renames, links and mode changes move it too

  bool operator==(const TFileStamp&) const = default;
};

// The stamp of the regular file at Path; false when there is none.
bool FileStampOf(std::string_view Path, TFileStamp& Stamp);

// The wall clock in nanoseconds since the epoch, as file times count it.
int64_t WallClockNs();

// The user's cache folder for this program ($XDG_CACHE_HOME/microres, else
// ~/.cache/microres), ending with a separator; empty when neither is known.
// It is not created.
std::string UserCacheFolder();
