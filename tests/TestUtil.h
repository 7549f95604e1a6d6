#pragma once
// Helpers shared by the test programs: a fresh temporary folder per test and
// small file utilities.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

// The file-system path of a UTF-8 text (a narrow std::string would be read in
// the ANSI code page on Windows).
inline std::filesystem::path FsPath(const std::string& Utf8) {
  return std::filesystem::path(std::u8string(Utf8.begin(), Utf8.end()));
}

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
  // The folder with a trailing separator, in UTF-8.
  std::string Dir() const {
    const std::u8string Text = FPath.u8string();
    return std::string(Text.begin(), Text.end()) + "/";
  }
  std::string operator/(const std::string& Rel) const { return Dir() + Rel; }

private:
  std::filesystem::path FPath;
};

// Writes a file, creating its folders.
inline void PutFile(const std::string& Path, const std::string& Bytes) {
  std::filesystem::create_directories(FsPath(Path).parent_path());
  std::ofstream Out(FsPath(Path), std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

inline std::string GetFile(const std::string& Path) {
  std::ifstream In(FsPath(Path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Runs a block with the process's current folder switched to Dir.
// Every file under Folder with its modification time.
inline std::map<std::string, std::filesystem::file_time_type> FileTimes(const std::filesystem::path& Folder) {
  std::map<std::string, std::filesystem::file_time_type> Times;
  for (const auto& E : std::filesystem::recursive_directory_iterator(Folder))
    if (E.is_regular_file()) Times[E.path().string()] = E.last_write_time();
  return Times;
}

// Sets every file under Folder an hour back, so that a later rewrite shows in
// its modification time however quickly it follows; answers the times set.
inline std::map<std::string, std::filesystem::file_time_type> AgeFiles(const std::filesystem::path& Folder) {
  const auto Aged = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& E : std::filesystem::recursive_directory_iterator(Folder))
    if (E.is_regular_file()) std::filesystem::last_write_time(E.path(), Aged);
  return FileTimes(Folder);
}

class TCurrentDir {
public:
  explicit TCurrentDir(const std::string& Dir) : FOld(std::filesystem::current_path()) {
    std::filesystem::current_path(Dir);
  }
  ~TCurrentDir() { std::filesystem::current_path(FOld); }

private:
  std::filesystem::path FOld;
};
