/*
 * Implements the config and list commands. config reads Config.xml, or the --config file, then
 * either prints it or sets one of three settings, saves and prints again. list prints the file
 * list, or hands chosen paths or selected indexes to console services, runs the builder's add,
 * remove or scan action, and saves and prints the list the services end up holding.
 */
#include "app/BuildActions.h"
#include "cli/Commands.h"
#include "cli/ConsoleServices.h"
#include "cli/Settings.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <algorithm>

namespace {

// List entries are stored with backslashes.
std::string StoredEntry(const std::string& Entry) {
  // "sub/a.wil" becomes "sub\a.wil", so entries compare and save alike whatever separators were
  // typed.
  std::string Result = Entry;
  std::replace(Result.begin(), Result.end(), '/', '\\');
  return Result;
}

void PrintConfig(const TMiniResBuilderConfig& C, std::ostream& Out) {
  Out << "ClientPath: " << C.ClientPath << "\n"
      << "TargetPath: " << C.TargetPath << "\n"
      << "PassWord: " << std::string(Utf8ToUtf16(C.PassWord).size(), '*') << "\n"
      << "FileList: " << C.FileList.size() << " entries\n";
}

// A file named on the command line as the file chooser would return it: a
// full path, found under the client folder when it is relative and exists
// there, and spelled with the client folder's own text when it lies inside
// it (whatever separators the argument uses), so adding cuts that text off.
std::string ChosenPath(const std::string& Arg, const std::string& ClientPath) {
  std::string Full = Arg;
  if (!IsAbsolutePath(Arg)) {
    // A relative name is tried first under the client folder, by plain concatenation; otherwise it
    // is resolved from the current folder.
    if (!ClientPath.empty() && FileExists(ClientPath + Arg)) return ClientPath + Arg;
    Full = AbsolutePath(Arg);
  }
  // A path no longer than the client folder's text cannot lie inside it.
  if (ClientPath.empty() || Full.size() <= ClientPath.size()) return Full;
  for (std::size_t I = 0; I < ClientPath.size(); ++I) {
    // Any delimiter matches any other, while every other character must be equal as is. With
    // ClientPath "C:\game\", the path "C:/game/data/a.wil" comes back as "C:\game\data/a.wil".
    const bool Same = IsPathDelimiter(ClientPath[I]) ? IsPathDelimiter(Full[I]) : ClientPath[I] == Full[I];
    if (!Same) return Full;
  }
  return ClientPath + Full.substr(ClientPath.size());
}

}  // namespace

int RunConfig(TCommandLine& Cmd) {
  // Besides printing, the only accepted shape is exactly three words: set, a setting name and its
  // value.
  Cmd.ExpectPositional(0, 3);
  const auto& P = Cmd.Positional();
  if (!P.empty() && (P.size() != 3 || P[0] != "set" || (P[1] != "client" && P[1] != "target" && P[1] != "password")))
    throw TUsageError("config: expected: config set client|target|password VALUE");
  const std::string File = Cmd.Option("--config").value_or(ConfigFileName);
  TMiniResBuilderConfig Config;
  Config.LoadFromXMLFile(File);
  if (P.empty()) {
    PrintConfig(Config, Cmd.Out());
    return 0;
  }
  // Folder settings go through FolderArgument; the password is stored as typed.
  if (P[1] == "client")
    Config.ClientPath = FolderArgument(P[2]);
  else if (P[1] == "target")
    Config.TargetPath = FolderArgument(P[2]);
  else
    Config.PassWord = P[2];
  Config.SaveToXMLFile(File);
  PrintConfig(Config, Cmd.Out());
  return 0;
}

int RunList(TCommandLine& Cmd) {
  TCliSettings S = LoadSettings(Cmd);
  const auto& P = Cmd.Positional();
  if (P.empty()) {
    for (const std::string& Entry : S.Config.FileList) Cmd.Out() << Entry << "\n";
    return 0;
  }
  TConsoleServices Services(S.Inputs, S.Config.FileList, Cmd.Out(), Cmd.Err());
  TBuildActions Actions(Services);
  const std::vector<std::string> Names(P.begin() + 1, P.end());
  // scan takes no further words and only prints the lines the action wrote to the memo, saving
  // nothing.
  if (P[0] == "scan") {
    Cmd.ExpectPositional(1, 1);
    Actions.btn1Click(true);
    for (const std::string& Line : Services.Memo()) Cmd.Out() << Line << "\n";
    return 0;
  }
  if (P[0] == "add") {
    if (Names.empty()) throw TUsageError("list: add needs at least one FILE");
    std::vector<std::string> Chosen;
    for (const std::string& Name : Names) Chosen.push_back(ChosenPath(Name, S.Inputs.ClientPath));
    Services.SetChosenFiles(Chosen);
    Actions.btn_AddFileClick(true);
  } else if (P[0] == "remove") {
    if (Names.empty()) throw TUsageError("list: remove needs at least one ENTRY");
    std::vector<int> Selected;
    const auto& Items = S.Config.FileList;
    // Each entry is compared with every name after both are given backslashes, and its index is
    // added once per matching name, so a name given twice selects the entry twice.
    for (std::size_t I = 0; I < Items.size(); ++I)
      for (const std::string& Name : Names)
        if (SameText(StoredEntry(Items[I]), StoredEntry(Name))) Selected.push_back(static_cast<int>(I));
    Services.SetSelectedItems(Selected);
    Actions.btn_DelFileClick(true);
  } else {
    throw TUsageError("list: unknown action " + P[0] + " (add, remove or scan)");
  }
  // The saved list is whatever the services hold after the action, stored with backslashes, and
  // written to S.ConfigFile, which is the --config file when one was given.
  S.Config.FileList.clear();
  for (const std::string& Entry : Services.GetListItems()) S.Config.FileList.push_back(StoredEntry(Entry));
  S.Config.SaveToXMLFile(S.ConfigFile);
  for (const std::string& Entry : S.Config.FileList) Cmd.Out() << Entry << "\n";
  return 0;
}
