/*
 * Converts between the program's UTF-8 and Windows wide strings through the shared UTF-16
 * routines, and maps Windows system error codes to errno values.
 */
#include "support/WindowsText.h"

#include "support/TextUtil.h"

#include <windows.h>

#include <cerrno>

// Widen and Narrow copy UTF-16 units straight into and out of wchar_t, which holds only while the
// two are the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring Widen(std::string_view Utf8) {
  const std::u16string Wide = Utf8ToUtf16(Utf8);
  return std::wstring(Wide.begin(), Wide.end());
}

std::string Narrow(std::wstring_view Utf16) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(Utf16.data()), Utf16.size()));
}

int ErrnoOfSystemError(unsigned long Code) {
  switch (Code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    // Any code not listed reads as a general I/O error.
    default:
      return EIO;
  }
}
