/*
 * Fills file stamps from stat and reads the clock and the cache folder from the POSIX environment.
 */
#include "support/FileStamp.h"

#include "support/Platform.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

namespace {

// For example, 2 s and 5 ns give 2000000005.
int64_t Nanoseconds(const timespec& T) { return static_cast<int64_t>(T.tv_sec) * 1000000000 + T.tv_nsec; }

}  // namespace

bool FileStampOf(std::string_view Path, TFileStamp& Stamp) {
  struct stat St;
  // A failed stat or anything that is not a regular file, such as a folder, answers false before
  // Stamp is touched.
  if (::stat(NativePath(Path).c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return false;
  Stamp.Device = St.st_dev;
  Stamp.Inode = St.st_ino;
  Stamp.Size = St.st_size;
  Stamp.ModifiedNs = Nanoseconds(St.st_mtim);
  Stamp.ChangedNs = Nanoseconds(St.st_ctim);
  return true;
}

int64_t WallClockNs() {
  timespec Now;
  ::clock_gettime(CLOCK_REALTIME, &Now);
  return Nanoseconds(Now);
}

std::string UserCacheFolder() {
  const char* Cache = std::getenv("XDG_CACHE_HOME");
  // A value that does not start with "/" is passed over, as is a relative HOME below.
  if (Cache != nullptr && Cache[0] == '/') return IncludeTrailingBackslash(std::string(Cache) + "/microres");
  const char* Home = std::getenv("HOME");
  if (Home != nullptr && Home[0] == '/') return IncludeTrailingBackslash(std::string(Home) + "/.cache/microres");
  return {};
}
