#include "app/BuildActions.h"
#include "cli/Commands.h"
#include "cli/ConsoleServices.h"
#include "cli/Settings.h"

int RunBuild(TCommandLine& Cmd) {
  Cmd.ExpectPositional(0, 0);
  const TCliSettings S = LoadSettings(Cmd);
  TConsoleServices Services(S.Inputs, S.Config.FileList, Cmd.Out(), Cmd.Err());
  TBuildActions(Services).btn_BuilderMiniClientFileClick(true);
  return 0;
}

int RunCategory(TCommandLine& Cmd) {
  Cmd.ExpectPositional(0, 0);
  const TCliSettings S = LoadSettings(Cmd);
  TConsoleServices Services(S.Inputs, S.Config.FileList, Cmd.Out(), Cmd.Err());
  TBuildActions Actions(Services);
  const std::string& Name = Cmd.Command();
  if (Name == "images") Actions.btn_BuildDataResClick(true);
  if (Name == "maps") Actions.btn_BuildMapResClick(true);
  if (Name == "sounds") Actions.btn_BuildWavClick(true);
  if (Name == "others") Actions.btn_DoOtherFilesClick(true);
  if (Name == "package") Actions.btn_PackageMiniDataClick(true);
  return 0;
}
