/*
 * Fills file stamps from the handle's file information and converts FILETIME counts to nanoseconds
 * since 1970, so stamps and the wall clock use the same scale as the POSIX build.
 */
#include "support/FileStamp.h"

#include "support/Platform.h"
#include "support/WindowsText.h"

#include <windows.h>

#include <cstdlib>

namespace {

// FILETIME counts 100 ns steps since 1601; file times here count from 1970.
constexpr int64_t EpochDifference100ns = 116444736000000000;

// At exactly 116444736000000000 ticks the result is 0; one tick later it is 100.
int64_t Nanoseconds(int64_t Ticks100ns) { return (Ticks100ns - EpochDifference100ns) * 100; }

// Closes the handle it owns when it goes out of scope, unless the open failed; copying is deleted
// so the handle is closed only once.
class THandle {
public:
  explicit THandle(HANDLE H) : FHandle(H) {}
  ~THandle() {
    if (FHandle != INVALID_HANDLE_VALUE) ::CloseHandle(FHandle);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return FHandle; }

private:
  HANDLE FHandle;
};

}  // namespace

bool FileStampOf(std::string_view Path, TFileStamp& Stamp) {
  // Opened for its attributes only, sharing everything, so a file that a
  // writer holds open is still stamped.
  const THandle File(::CreateFileW(Widen(NativePath(Path)).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (File.Get() == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION Info;
  FILE_BASIC_INFO Basic;
  // Both queries must succeed, and a folder opened this way is refused here.
  if (!::GetFileInformationByHandle(File.Get(), &Info) ||
      !::GetFileInformationByHandleEx(File.Get(), FileBasicInfo, &Basic, sizeof Basic) ||
      (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  // The volume serial number and the 64-bit file index play the parts of device and inode.
  Stamp.Device = Info.dwVolumeSerialNumber;
  Stamp.Inode = (static_cast<uint64_t>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow;
  Stamp.Size = static_cast<int64_t>((static_cast<uint64_t>(Info.nFileSizeHigh) << 32) | Info.nFileSizeLow);
  Stamp.ModifiedNs = Nanoseconds(Basic.LastWriteTime.QuadPart);
  Stamp.ChangedNs = Nanoseconds(Basic.ChangeTime.QuadPart);
  return true;
}

int64_t WallClockNs() {
  FILETIME Now;
  ::GetSystemTimePreciseAsFileTime(&Now);
  return Nanoseconds(static_cast<int64_t>((static_cast<uint64_t>(Now.dwHighDateTime) << 32) | Now.dwLowDateTime));
}

std::string UserCacheFolder() {
  const wchar_t* Local = ::_wgetenv(L"LOCALAPPDATA");
  // An unset or empty LOCALAPPDATA gives no folder.
  if (Local == nullptr || Local[0] == L'\0') return {};
  return IncludeTrailingBackslash(Narrow(Local) + "\\microres");
}
