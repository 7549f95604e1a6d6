#include "app/BuildActions.h"
#include "app/OrderedSteps.h"
#include "cli/Commands.h"
#include "cli/ConsoleServices.h"
#include "cli/Settings.h"

#include <cstdlib>

namespace {

// --jobs N: a whole number from 1 to 256; the machine's cores when absent.
int JobsOption(const TCommandLine& Cmd) {
  const std::optional<std::string> Text = Cmd.Option("--jobs");
  if (!Text) return DefaultJobs();
  char* End = nullptr;
  const long Jobs = std::strtol(Text->c_str(), &End, 10);
  if (Text->empty() || *End != '\0' || Jobs < 1 || Jobs > 256)
    throw TUsageError(Cmd.Command() + ": --jobs needs a whole number from 1 to 256");
  return static_cast<int>(Jobs);
}

}  // namespace

int RunBuild(TCommandLine& Cmd) {
  Cmd.ExpectPositional(0, 0);
  const int Jobs = JobsOption(Cmd);
  const TCliSettings S = LoadSettings(Cmd);
  TConsoleServices Services(S.Inputs, S.Config.FileList, Cmd.Out(), Cmd.Err());
  const TConsoleStop Stop;
  TBuildActions Actions(Services);
  Actions.SetJobs(Jobs);
  Actions.SetRehash(Cmd.Flag("--rehash"));
  Actions.btn_BuilderMiniClientFileClick(true);
  return 0;
}

int RunCategory(TCommandLine& Cmd) {
  Cmd.ExpectPositional(0, 0);
  const std::string& Name = Cmd.Command();
  const int Jobs = Name == "package" ? 1 : JobsOption(Cmd);
  const TCliSettings S = LoadSettings(Cmd);
  TConsoleServices Services(S.Inputs, S.Config.FileList, Cmd.Out(), Cmd.Err());
  const TConsoleStop Stop;
  TBuildActions Actions(Services);
  Actions.SetJobs(Jobs);
  Actions.SetRehash(Cmd.Flag("--rehash"));
  if (Name == "images") Actions.btn_BuildDataResClick(true);
  if (Name == "maps") Actions.btn_BuildMapResClick(true);
  if (Name == "sounds") Actions.btn_BuildWavClick(true);
  if (Name == "others") Actions.btn_DoOtherFilesClick(true);
  if (Name == "package") Actions.btn_PackageMiniDataClick(true);
  return 0;
}
