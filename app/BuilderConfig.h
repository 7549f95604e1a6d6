#pragma once
// The builder's four settings, stored in Config.xml in the current folder.
#include "app/SerialObject.h"

class TMiniResBuilderConfig : public TuSerialObject {
public:
  std::string ClientPath;              // client folder, trailing separator when chosen
  std::string TargetPath;              // target folder, likewise
  std::vector<std::string> FileList;   // names relative to the client folder
  std::string PassWord;                // micro-client password, plain text

protected:
  std::string ClassName() const override { return "TMiniResBuilderConfig"; }
  std::vector<TPublishedProperty> PublishedProperties() override;
};

// The window's and the command line's settings file.
inline const char* const ConfigFileName = ".\\Config.xml";
