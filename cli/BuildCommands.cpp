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

// Runs one of the builder's actions with the command's settings, --jobs
// (unless the action takes one worker) and --rehash; Ctrl-C asks it to stop.
template <typename TClick>
int RunAction(TCommandLine& Cmd, bool OneWorker, TClick Click) {
  Cmd.ExpectPositional(0, 0);
  const int Jobs = OneWorker ? 1 : JobsOption(Cmd);
  const TCliSettings S = LoadSettings(Cmd);
  TConsoleServices Services(S.Inputs, S.Config.FileList, Cmd.Out(), Cmd.Err());
  const TConsoleStop Stop;
  TBuildActions Actions(Services);
  Actions.SetJobs(Jobs);
  Actions.SetRehash(Cmd.Flag("--rehash"));
  Click(Actions);
  return 0;
}

}  // namespace

int RunBuild(TCommandLine& Cmd) {
  return RunAction(Cmd, false, [](TBuildActions& A) { A.btn_BuilderMiniClientFileClick(true); });
}

int RunCategory(TCommandLine& Cmd) {
  const std::string Name = Cmd.Command();
  return RunAction(Cmd, Name == "package", [&Name](TBuildActions& A) {
    if (Name == "images") A.btn_BuildDataResClick(true);
    if (Name == "maps") A.btn_BuildMapResClick(true);
    if (Name == "sounds") A.btn_BuildWavClick(true);
    if (Name == "others") A.btn_DoOtherFilesClick(true);
    if (Name == "package") A.btn_PackageMiniDataClick(true);
  });
}
