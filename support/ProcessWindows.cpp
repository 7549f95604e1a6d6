/*
 * Runs a program with CreateProcessW, from a command line built by quoting each argument. Its
 * standard input comes from NUL, and its output and error go into two anonymous pipes. The parent
 * keeps only the read ends and drains error on a second thread while it reads output itself. It
 * then waits for the process and takes its exit code.
 */
#include "support/Process.h"

#include "support/WindowsText.h"

#include <windows.h>

#include <cstring>
#include <thread>

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& Arg) {
  // A non-empty argument without blanks or quotes passes unquoted; an empty one becomes "".
  if (!Arg.empty() && Arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return Arg;
  std::wstring Out = L"\"";
  std::size_t Backslashes = 0;
  for (const wchar_t C : Arg) {
    if (C == L'\\') {
      ++Backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    Out.append(C == L'"' ? Backslashes * 2 + 1 : Backslashes, L'\\');
    Backslashes = 0;
    Out += C;
  }
  Out.append(Backslashes * 2, L'\\');  // before the closing quote
  return Out + L"\"";
}

// Owns one handle; nullptr and INVALID_HANDLE_VALUE both mean none. Copying is deleted so that no
// handle is closed twice.
class THandle {
public:
  THandle() = default;
  ~THandle() { Close(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  void Close() {
    if (H != nullptr && H != INVALID_HANDLE_VALUE) ::CloseHandle(H);
    H = nullptr;
  }
  HANDLE H = nullptr;
};

// Reads until ReadFile fails or returns nothing, which happens once every writer of the pipe has
// closed.
void ReadAll(HANDLE From, std::string& Into) {
  char Buffer[65536];
  DWORD Got = 0;
  while (::ReadFile(From, Buffer, sizeof Buffer, &Got, nullptr) && Got > 0) Into.append(Buffer, Got);
}

}  // namespace

TProcessResult RunProcess(const std::vector<std::string>& Args) {
  TProcessResult Result;
  if (Args.empty()) return Result;
  // Handles created with these attributes are inheritable, so the child receives its pipe ends and
  // NUL.
  SECURITY_ATTRIBUTES Inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  THandle OutRead, OutWrite, ErrRead, ErrWrite, Null;
  if (!::CreatePipe(&OutRead.H, &OutWrite.H, &Inherit, 0) || !::CreatePipe(&ErrRead.H, &ErrWrite.H, &Inherit, 0)) {
    Result.Err = "Cannot create a pipe.";
    return Result;
  }
  // Only the child's ends are inherited.
  ::SetHandleInformation(OutRead.H, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(ErrRead.H, HANDLE_FLAG_INHERIT, 0);
  Null.H = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit, OPEN_EXISTING, 0, nullptr);

  std::wstring CommandLine;
  // Args[0] comes first, quoted like the rest; with no application name, CreateProcessW takes the
  // program from this line.
  for (const std::string& A : Args) CommandLine += (CommandLine.empty() ? L"" : L" ") + Quoted(Widen(A));
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdInput = Null.H;
  Startup.hStdOutput = OutWrite.H;
  Startup.hStdError = ErrWrite.H;
  PROCESS_INFORMATION Process{};
  // Passing TRUE lets the child inherit the inheritable handles; CREATE_NO_WINDOW keeps a console
  // program from opening a window.
  if (!::CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &Startup, &Process)) {
    Result.Err = "Cannot run " + Args[0] + ". " + std::strerror(ErrnoOfSystemError(::GetLastError()));
    return Result;
  }
  // The parent's copies of the child's ends are closed, so the reads end when the child exits.
  OutWrite.Close();
  ErrWrite.Close();
  Null.Close();
  // Both pipes are drained at once, so a child that fills one never waits on it.
  std::thread ErrReader([&] { ReadAll(ErrRead.H, Result.Err); });
  ReadAll(OutRead.H, Result.Out);
  ErrReader.join();
  ::WaitForSingleObject(Process.hProcess, INFINITE);
  DWORD Code = 0;
  // -1 when the exit code cannot be read.
  Result.ExitCode = ::GetExitCodeProcess(Process.hProcess, &Code) ? static_cast<int>(Code) : -1;
  ::CloseHandle(Process.hThread);
  ::CloseHandle(Process.hProcess);
  return Result;
}
