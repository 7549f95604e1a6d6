#pragma once
// Helpers of the fault tests: runs of microres in a child process that is
// killed part-way, and the comparison of an output folder with a clean one.
#include "imagelib/PackageImages.h"
#include "support/Streams.h"
#include "tests/cli/RunMicrores.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace faults {

namespace fs = std::filesystem;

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
