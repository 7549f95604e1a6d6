#pragma once
// Helpers shared by the test programs: a fresh temporary folder per test and
// small file utilities.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

class TTempDir {
public:
  TTempDir() {
    std::random_device Rd;
    FPath = std::filesystem::temp_directory_path() /
            ("microres-test-" + std::to_string(::getpid()) + "-" + std::to_string(Rd()));
    std::filesystem::create_directories(FPath);
  }
  ~TTempDir() {
    std::error_code Ec;
    std::filesystem::remove_all(FPath, Ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  // The folder with a trailing separator.
  std::string Dir() const { return FPath.string() + "/"; }
  std::string operator/(const std::string& Rel) const { return Dir() + Rel; }

private:
  std::filesystem::path FPath;
};

// Writes a file, creating its folders.
inline void PutFile(const std::string& Path, const std::string& Bytes) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

inline std::string GetFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Runs a block with the process's current folder switched to Dir.
class TCurrentDir {
public:
  explicit TCurrentDir(const std::string& Dir) : FOld(std::filesystem::current_path()) {
    std::filesystem::current_path(Dir);
  }
  ~TCurrentDir() { std::filesystem::current_path(FOld); }

private:
  std::filesystem::path FOld;
};
