#pragma once
// Helpers of the fault tests: runs of microres in a child process that is
// killed part-way (a fork of the test on Linux, the built program on
// Windows), and the comparison of an output folder with a clean one.
#include "imagelib/PackageImages.h"
#include "support/Streams.h"
#include "tests/cli/RunMicrores.h"

#include <gtest/gtest.h>
#include <zlib.h>

#ifdef _WIN32
#include "support/Platform.h"
#include "support/WindowsText.h"

#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace faults {

namespace fs = std::filesystem;

#ifdef _WIN32
// Starts the built program (beside the test's own) with Args in the current
// folder. The arguments are paths and words without quotes or trailing
// backslashes, so quoting each is enough.
inline PROCESS_INFORMATION StartProgram(const std::vector<std::string>& Args) {
  std::wstring CommandLine = L"\"" + Widen(ProgramFolder() + "microres.exe") + L"\"";
  for (const std::string& A : Args) CommandLine += L" \"" + Widen(A) + L"\"";
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  PROCESS_INFORMATION Child{};
  if (!::CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &Startup, &Child))
    ADD_FAILURE() << "cannot start the program, error " << ::GetLastError();
  return Child;
}

// Waits Wait milliseconds for a started program, then terminates it. Answers
// whether it was terminated.
inline bool EndProgram(const PROCESS_INFORMATION& Child, DWORD Wait) {
  if (Child.hProcess == nullptr) return false;
  const bool Killed = ::WaitForSingleObject(Child.hProcess, Wait) == WAIT_TIMEOUT &&
                      ::TerminateProcess(Child.hProcess, 9);
  ::WaitForSingleObject(Child.hProcess, INFINITE);
  ::CloseHandle(Child.hThread);
  ::CloseHandle(Child.hProcess);
  return Killed;
}

// How long the program takes to start and end with nothing to do (the
// shortest of a few runs). A child process starts from scratch, where a
// forked one is running already: a delay into a run's work counts from here.
inline std::chrono::milliseconds ProgramStartTime() {
  static const std::chrono::milliseconds Time = [] {
    auto Shortest = std::chrono::milliseconds::max();
    for (int Run = 0; Run < 3; ++Run) {
      const auto Start = std::chrono::steady_clock::now();
      EndProgram(StartProgram({"--version"}), INFINITE);
      Shortest = std::min(Shortest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - Start));
    }
    return Shortest;
  }();
  return Time;
}

// Runs the built program with Args in a child process and terminates it
// after Delay into its work (if any) unless it ended first. Answers how the
// child ended: true when it was terminated.
inline bool RunKilled(const std::vector<std::string>& Args, std::chrono::microseconds Delay) {
  const DWORD Wait =
      Delay.count() > 0
          ? static_cast<DWORD>((ProgramStartTime() + std::chrono::ceil<std::chrono::milliseconds>(Delay)).count())
          : INFINITE;
  return EndProgram(StartProgram(Args), Wait);
}
#else
// Runs Args in a forked child. Before the run the child applies Prepare (a
// resource limit, say); the parent kills it with SIGKILL after Delay unless it
// ended first. Answers how the child ended: true when it was killed.
inline bool RunKilled(const std::vector<std::string>& Args, std::chrono::microseconds Delay,
                      const std::function<void()>& Prepare = {}) {
  const pid_t Child = ::fork();
  if (Child == 0) {
    const rlimit NoCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &NoCore);
    if (Prepare) Prepare();
    Microres(Args);
    ::_exit(0);
  }
  if (Delay.count() > 0) {
    std::this_thread::sleep_for(Delay);
    ::kill(Child, SIGKILL);
  }
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  return WIFSIGNALED(Status);
}
#endif

// The inflated body of a package without its password block, which is
// encrypted from a fresh random value by every build.
inline std::string PackageBodyWithoutPassword(const std::string& Packed) {
  std::string Body(1 << 20, '\0');
  uLongf Size = Body.size();
  if (::uncompress(reinterpret_cast<Bytef*>(Body.data()), &Size, reinterpret_cast<const Bytef*>(Packed.data()),
                   Packed.size()) != Z_OK)
    return "not a package";
  Body.resize(Size);
  return Body.substr(0, Body.size() - 2 - 96);
}

// A .data library with its header block decrypted: the block is encrypted
// from a fresh random value whenever it is written.
inline std::string DataLibraryWithPlainHeader(const std::string& Bytes) {
  if (Bytes.size() < 80) return Bytes;
  TMemoryStream Block(Bytes.substr(0, 80));
  const TPackDataHeader Header = TWMPackageImages::ReadFileHeader(Block);
  return std::string(reinterpret_cast<const char*>(&Header), sizeof Header) + Bytes.substr(80);
}

// Every file under Folder (relative name -> bytes); a package is taken
// without its password block, a .data library with its header decrypted.
inline std::map<std::string, std::string> FilesUnder(const std::string& Folder) {
  std::map<std::string, std::string> Files;
  for (const auto& E : fs::recursive_directory_iterator(Folder)) {
    if (!E.is_regular_file()) continue;
    const std::string Rel = fs::relative(E.path(), Folder).string();
    std::ifstream In(E.path(), std::ios::binary);
    std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const std::string Ext = E.path().extension().string();
    Files[Rel] = E.path().filename() == "MiniVer.OrvoVer"  ? PackageBodyWithoutPassword(Bytes)
                 : Ext == ".Data" || Ext == ".data" ? DataLibraryWithPlainHeader(Bytes)
                                                      : Bytes;
  }
  return Files;
}

// Expects the same files with the same bytes (names listed, not the bytes).
inline void ExpectSameFiles(const std::map<std::string, std::string>& Got,
                            const std::map<std::string, std::string>& Clean) {
  std::vector<std::string> Extra, Missing, Differ;
  for (const auto& [Name, Bytes] : Got)
    if (!Clean.count(Name))
      Extra.push_back(Name);
    else if (Clean.at(Name) != Bytes)
      Differ.push_back(Name + " (" + std::to_string(Bytes.size()) + " bytes against " +
                       std::to_string(Clean.at(Name).size()) + ")");
  for (const auto& [Name, Bytes] : Clean)
    if (!Got.count(Name)) Missing.push_back(Name);
  EXPECT_TRUE(Extra.empty()) << "left over: " << ::testing::PrintToString(Extra);
  EXPECT_TRUE(Missing.empty()) << "missing: " << ::testing::PrintToString(Missing);
  EXPECT_TRUE(Differ.empty()) << "differ: " << ::testing::PrintToString(Differ);
}

}  // namespace faults
