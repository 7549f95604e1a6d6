#pragma once
// The table of microres commands and the program's entry point.
#include "cli/CommandLine.h"

#include <ostream>
#include <string>
#include <vector>

struct TCommand {
  const char* Name;
  const char* Synopsis;  // "inspect LIBRARY [--json]"
  const char* Options;   // accepted options, see TCommandLine
  const char* Help;      // what it does, one or more lines
  int (*Run)(TCommandLine& Cmd);
};

const std::vector<TCommand>& CommandTable();

// Runs one call of the program: 0 done, 1 the action failed, 2 usage error.
int RunMicrores(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

// Options of every command that reads the builder's settings.
#define MICRORES_SETTINGS_OPTIONS "--config= --client= --target= --password= --password-file="
// Options of the commands that build: the settings, the number of workers and
// whether every source is digested again.
#define MICRORES_BUILD_OPTIONS MICRORES_SETTINGS_OPTIONS " --jobs= --rehash"

// Command functions, one file each.
int RunBuild(TCommandLine& Cmd);
int RunCategory(TCommandLine& Cmd);
int RunClient(TCommandLine& Cmd);
int RunConfig(TCommandLine& Cmd);
int RunExport(TCommandLine& Cmd);
int RunInspect(TCommandLine& Cmd);
int RunList(TCommandLine& Cmd);
int RunMerge(TCommandLine& Cmd);
int RunPublish(TCommandLine& Cmd);
int RunSample(TCommandLine& Cmd);
int RunVerify(TCommandLine& Cmd);
