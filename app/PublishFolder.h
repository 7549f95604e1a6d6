#pragma once
// A folder as publishing destination: every file is copied to a temporary
// name beside its place and renamed over it, so a reader sees the older file
// or the new one whole.
#include "app/PublishDest.h"

class TFolderDest : public TPublishDest {
public:
  // Raises EOrvoError when Folder does not exist.
  explicit TFolderDest(const std::string& Folder);
  std::map<std::string, TDestFile> ListFiles() override;
  std::map<std::string, std::string> ContentMD5(const std::vector<std::string>& Names) override;
  void Stage(const std::string&, const std::vector<std::string>&) override {}
  void Place(const std::string& Target, const std::vector<std::string>& Names) override;
  void Remove(const std::vector<std::string>& Names) override;
  void Finish() noexcept override {}

private:
  std::string FRoot;
};
