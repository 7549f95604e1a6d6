/*
 * Publishes to an rclone remote by running the rclone command line. The constructor derives a
 * staging folder beside the remote path, named with the process id, and a local temporary folder
 * for list files. Stage uploads changed files to the staging folder, Place moves them into the
 * remote, and Finish purges the staging folder and deletes the list files. Calls other than
 * ListFiles and Finish go through Rclone, which raises EOrvoError with the tail of rclone's error
 * output on a nonzero exit.
 */
#include "app/PublishRclone.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/Process.h"
#include "support/Streams.h"
#include "support/TextUtil.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

std::string Slashed(const std::string& Name) { return StringReplaceAll(Name, "\\", "/"); }
std::string Backslashed(const std::string& Name) { return StringReplaceAll(Name, "/", "\\"); }

// The last lines of what rclone said, for an error message.
std::string Tail(const std::string& Text) {
  std::string T = Text;
  while (!T.empty() && (T.back() == '\n' || T.back() == '\r')) T.pop_back();
  // This keeps about the last 600 characters, starting after a newline. In a 1000-character text
  // with a newline at 450, the search starts at 400 and the result begins at 451. With no newline
  // in that range, the whole text is kept.
  const std::size_t From = T.size() > 600 ? T.find('\n', T.size() - 600) : std::string::npos;
  return From == std::string::npos ? T : T.substr(From + 1);
}

}  // namespace

TRcloneDest::TRcloneDest(const std::string& Remote) : FRemote(Remote) {
  while (FRemote.size() > 1 && FRemote.back() == '/' && FRemote[FRemote.size() - 2] != ':') FRemote.pop_back();
  const std::string Work = ".~orvo" + std::to_string(::getpid()) + "~publish";
  const std::size_t Colon = FRemote.find(':');
  const std::string Path = FRemote.substr(Colon + 1);
  // At the remote's root the staging folder goes inside it, such as "web:.~orvo123~publish", and
  // files are then moved one by one.
  if (Path.empty() || Path == "/") {
    FOneByOne = true;
    FStage = Join(FRemote, Work);
  } else {
    const std::size_t Slash = FRemote.rfind('/');
    // "web:site/root" stages in "web:site/.~orvo123~publish-root", and "web:site" stages in
    // "web:.~orvo123~publish-site".
    const std::size_t Cut = Slash == std::string::npos || Slash < Colon ? Colon : Slash;
    FStage = FRemote.substr(0, Cut + 1) + Work + "-" + FRemote.substr(Cut + 1);
  }
  FLists = (std::filesystem::temp_directory_path() / Work).string() + "/";
}

std::string TRcloneDest::Join(const std::string& Folder, const std::string& Name) {
  const char Last = Folder.empty() ? ':' : Folder.back();
  // The separator is added only when Folder does not already end in ':' or '/'.
  return Last == ':' || Last == '/' ? Folder + Slashed(Name) : Folder + "/" + Slashed(Name);
}

std::string TRcloneDest::Rclone(std::vector<std::string> Args) const {
  Args.insert(Args.begin(), "rclone");
  const TProcessResult R = RunProcess(Args);
  if (R.ExitCode != 0)
    throw EOrvoError("rclone " + Args[1] + " failed" + (R.ExitCode < 0 ? "" : " (exit status " + std::to_string(R.ExitCode) + ")") +
                     ": " + Tail(R.Err));
  return R.Out;
}

std::string TRcloneDest::ListFile(const std::vector<std::string>& Names) const {
  // The static counter gives every list file a new name, shared by all instances in the process.
  static int Counter = 0;
  ForceDirectories(FLists);
  const std::string Path = FLists + "list" + std::to_string(++Counter) + ".txt";
  std::string Text;
  for (const std::string& Name : Names) Text += Slashed(Name) + "\n";
  WriteFileAtomic(Path, Text);
  return Path;
}

std::map<std::string, TDestFile> TRcloneDest::ListFiles() {
  std::map<std::string, TDestFile> Files;
  // The format "psh" prints path, size and MD5 hash, separated by tabs.
  const TProcessResult R = RunProcess({"rclone", "lsf", "-R", "--files-only", "--format", "psh", "--hash", "MD5",
                                       "--separator", "\t", FRemote});
  if (R.ExitCode != 0) {
    // A remote folder that does not exist yet is treated as empty.
    if (R.Err.find("directory not found") != std::string::npos) return Files;  // published for the first time
    throw EOrvoError("rclone lsf failed: " + Tail(R.Err));
  }
  std::size_t Pos = 0;
  while (Pos < R.Out.size()) {
    std::size_t End = R.Out.find('\n', Pos);
    if (End == std::string::npos) End = R.Out.size();
    const std::string Line = R.Out.substr(Pos, End - Pos);
    Pos = End + 1;
    const std::size_t T1 = Line.find('\t'), T2 = T1 == std::string::npos ? T1 : Line.find('\t', T1 + 1);
    if (T2 == std::string::npos) continue;
    const std::string Name = Backslashed(Line.substr(0, T1));
    // This skips the staging folder and work files, whose names all contain ".~orvo".
    if (Name.find(".~orvo") != std::string::npos) continue;  // a publish's staging folder, or a work file
    TDestFile F{Name, std::atoll(Line.substr(T1 + 1, T2 - T1 - 1).c_str()), UpperCase(Line.substr(T2 + 1))};
    // A hash that is not 32 characters, including an empty one, is cleared, so PlanPublish asks
    // ContentMD5 instead.
    if (F.MD5.size() != 32) F.MD5.clear();
    Files[UpperCase(Name)] = F;
  }
  return Files;
}

std::map<std::string, std::string> TRcloneDest::ContentMD5(const std::vector<std::string>& Names) {
  std::map<std::string, std::string> Digests;
  const std::string Out = Rclone({"md5sum", "--download", "--files-from-raw", ListFile(Names), FRemote});
  std::size_t Pos = 0;
  while (Pos < Out.size()) {
    std::size_t End = Out.find('\n', Pos);
    if (End == std::string::npos) End = Out.size();
    const std::string Line = Out.substr(Pos, End - Pos);
    Pos = End + 1;
    // Each md5sum line is 32 hex digits, two spaces, then the path.
    if (Line.size() > 34 && Line.compare(32, 2, "  ") == 0)
      Digests[UpperCase(Backslashed(Line.substr(34)))] = UpperCase(Line.substr(0, 32));
  }
  return Digests;
}

void TRcloneDest::Stage(const std::string& Target, const std::vector<std::string>& Names) {
  FStaged = true;
  // --ignore-times uploads every named file even when the staging folder holds one of the same
  // size.
  Rclone({"copy", "--ignore-times", "--no-traverse", "--files-from-raw", ListFile(Names), NativePath(Target), FStage});
}

// rclone skips a file whose size (and time, where the remote keeps it) match:
// the plan already compared contents, so every named file is moved.
void TRcloneDest::Place(const std::string& /*Target*/, const std::vector<std::string>& Names) {
  if (!FOneByOne) {
    Rclone({"move", "--ignore-times", "--no-traverse", "--files-from-raw", ListFile(Names), FStage, FRemote});
    return;
  }
  for (const std::string& Name : Names) Rclone({"moveto", "--ignore-times", Join(FStage, Name), Join(FRemote, Name)});
}

void TRcloneDest::Remove(const std::vector<std::string>& Names) {
  Rclone({"delete", "--files-from-raw", ListFile(Names), FRemote});
}

void TRcloneDest::Finish() noexcept {
  // The staging folder is purged only after Stage ran, and the result is ignored. The error_code
  // form of remove_all does not throw, which keeps Finish noexcept.
  if (FStaged) RunProcess({"rclone", "purge", FStage});
  std::error_code Error;
  std::filesystem::remove_all(FLists, Error);
}
