#pragma once
// Helpers shared by the test programs: a fresh temporary folder per test and
// small file utilities.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#endif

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

// The names in Path's folder that equal its file name without regard to
// letter case, as spelled on disk, sorted: which spellings of a name exist
// (at most one where the file system itself ignores case, as on Windows).
inline std::vector<std::string> SpellingsOnDisk(const std::string& Path) {
  const auto Upper = [](std::string Text) {
    for (char& C : Text)
      if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    return Text;
  };
  const std::filesystem::path Native = FsPath(Path);
  const std::u8string Wanted = Native.filename().u8string();
  std::vector<std::string> Names;
  std::error_code Ec;
  for (const auto& E : std::filesystem::directory_iterator(Native.parent_path(), Ec)) {
    const std::u8string Name = E.path().filename().u8string();
    if (Upper(std::string(Name.begin(), Name.end())) == Upper(std::string(Wanted.begin(), Wanted.end())))
      Names.emplace_back(Name.begin(), Name.end());
  }
  std::sort(Names.begin(), Names.end());
  return Names;
}

// True while this process holds the file open.
inline bool HeldOpen(const std::string& Path) {
#ifdef _WIN32
  // No one can open a file for themselves alone while a handle to it lives.
  int Fd = -1;
  const int Error = ::_wsopen_s(&Fd, FsPath(Path).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYRW, 0);
  if (Error != 0) return Error == EACCES;
  ::_close(Fd);
  return false;
#else
  std::error_code Ec;
  const std::filesystem::path Wanted = std::filesystem::canonical(FsPath(Path), Ec);
  if (Ec) return false;
  for (const auto& Fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    if (std::filesystem::read_symlink(Fd.path(), Ec) == Wanted) return true;
  }
  return false;
#endif
}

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
