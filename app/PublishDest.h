#pragma once
// Where a built target is published: a folder (a web root or a mounted share)
// or an rclone remote ("name:path"). Names are relative to the destination's
// root with "\" separators; maps are keyed by the upper-cased name.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TDestFile {
  std::string Name;  // as the destination spells it
  int64_t Size = 0;
  std::string MD5;   // MD5 text when the listing tells it, else empty
};

class TPublishDest {
public:
  virtual ~TPublishDest() = default;
  // Every file under the destination; work files of a publish are left out.
  virtual std::map<std::string, TDestFile> ListFiles() = 0;
  // The MD5 texts of the named destination files, digested from their bytes.
  virtual std::map<std::string, std::string> ContentMD5(const std::vector<std::string>& Names) = 0;
  // Makes ready to place the named files of the target folder (an upload
  // under temporary names, for a remote); nothing under their names changes.
  virtual void Stage(const std::string& Target, const std::vector<std::string>& Names) = 0;
  // Puts the named files in place, each arriving whole (a rename over the
  // older file); all of them are there when it returns.
  virtual void Place(const std::string& Target, const std::vector<std::string>& Names) = 0;
  virtual void Remove(const std::vector<std::string>& Names) = 0;
  // Clears what Stage left (after success or failure); never raises.
  virtual void Finish() noexcept = 0;
};

// True when Dest names an rclone remote: a name of two or more characters
// without separators, then a colon ("web:", "web:site/root").
bool IsRcloneRemote(const std::string& Dest);

// The destination Dest names; a folder must exist. Raises EOrvoError otherwise.
std::unique_ptr<TPublishDest> OpenPublishDest(const std::string& Dest);
