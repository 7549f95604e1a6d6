#include "cli/Settings.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"

std::string FolderArgument(const std::string& Path) {
  if (Path.empty() || IsPathDelimiter(Path.back())) return Path;
  return Path + DisplayPath("/");  // the system's own separator
}

TCliSettings LoadSettings(const TCommandLine& Cmd) {
  TCliSettings S;
  S.ConfigFile = Cmd.Option("--config").value_or(ConfigFileName);
  S.Config.LoadFromXMLFile(S.ConfigFile);
  // The window saves the client folder as typed, perhaps without a trailing
  // separator; entries are joined to it and added files are cut from it.
  S.Inputs.ClientPath = FolderArgument(S.Config.ClientPath);
  S.Inputs.TargetText = S.Config.TargetPath;
  S.Inputs.Password = S.Config.PassWord;
  if (auto Client = Cmd.Option("--client")) S.Inputs.ClientPath = FolderArgument(*Client);
  if (auto Target = Cmd.Option("--target")) S.Inputs.TargetText = FolderArgument(*Target);
  if (auto File = Cmd.Option("--password-file")) {
    std::string Text;
    try {
      Text = ReadWholeFile(*File);
    } catch (const EOrvoError&) {
      throw TUsageError(Cmd.Command() + ": cannot read password file " + *File);
    }
    std::string Line = Text.substr(0, Text.find('\n'));
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    S.Inputs.Password = Line;
  }
  if (auto Password = Cmd.Option("--password")) S.Inputs.Password = *Password;
  S.Inputs.SourceText = S.Inputs.ClientPath;
  return S;
}
