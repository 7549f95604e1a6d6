#pragma once
// The builder's settings as the command line sees them: Config.xml (or the
// file of --config) with the one-run overrides applied. Overrides are never
// saved.
#include "app/BuilderConfig.h"
#include "app/WindowServices.h"
#include "cli/CommandLine.h"

struct TCliSettings {
  std::string ConfigFile;
  TMiniResBuilderConfig Config;  // as stored, overrides not applied
  TBuildInputs Inputs;           // what an action uses
};

TCliSettings LoadSettings(const TCommandLine& Cmd);
// A folder path as given, ending with a separator: the system's own one is
// added when the path has none.
std::string FolderArgument(const std::string& Path);
