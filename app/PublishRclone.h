#pragma once
// An rclone remote ("name:path") as publishing destination, through the rclone
// program. The files are first uploaded into a staging folder beside the
// destination folder (a work-file name, ".~orvo..."), then moved into place
// on the server one group at a time, so a file appears under its name whole.
// A destination at the remote's root has no sibling folder: its files are
// staged inside it and moved one by one.
#include "app/PublishDest.h"

class TRcloneDest : public TPublishDest {
public:
  explicit TRcloneDest(const std::string& Remote);
  std::map<std::string, TDestFile> ListFiles() override;
  std::map<std::string, std::string> ContentMD5(const std::vector<std::string>& Names) override;
  void Stage(const std::string& Target, const std::vector<std::string>& Names) override;
  void Place(const std::string& Target, const std::vector<std::string>& Names) override;
  void Remove(const std::vector<std::string>& Names) override;
  void Finish() noexcept override;

private:
  // Runs rclone with Args; raises EOrvoError with what it said when it fails.
  std::string Rclone(std::vector<std::string> Args) const;
  // Writes the names, "/"-separated, one a line, to a list file for --files-from-raw.
  std::string ListFile(const std::vector<std::string>& Names) const;
  static std::string Join(const std::string& Folder, const std::string& Name);

  std::string FRemote;
  std::string FStage;
  bool FOneByOne = false;
  bool FStaged = false;
  std::string FLists;  // a local folder for list files
};
