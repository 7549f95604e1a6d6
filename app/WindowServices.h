#pragma once
// What the build operations need of a window: the log pane, the two progress
// bars, message boxes, the message pump, the file chooser, and access to the
// file list and the input fields. The command line implements these on a
// console, the window on its widgets. The services are the only state the
// operations share.
#include <cstdint>
#include <string>
#include <vector>

// The four inputs of an action, read once when the action starts.
struct TBuildInputs {
  std::string ClientPath;  // client folder, with a trailing separator
  std::string SourceText;  // the source field: only the listing actions read it
  std::string TargetText;  // target folder, with a trailing separator
  std::string Password;
};

enum class TProgressBarKind { pbTotal, pbMini };

class TWindowServices {
public:
  virtual ~TWindowServices() = default;
  virtual void AppendLogLine(const std::string& Text) = 0;
  virtual void ProgressChanged(TProgressBarKind Bar, int Done, int Total) = 0;
  // Bytes of the running category's sources done of their total, for a
  // window that shows more than the two bars; called often while work goes on.
  virtual void WorkProgress(int64_t /*Done*/, int64_t /*Total*/) {}
  virtual void ShowMessage(const std::string& Text) = 0;
  // A message box about a failure (the console prints it on stderr).
  virtual void ShowErrorMessage(const std::string& Text) = 0;
  // Processes pending window events; may raise EOrvoAbort when the action has
  // been asked to stop.
  virtual void ProcessMessages() = 0;
  // Lets the operator choose existing files; empty when cancelled.
  virtual std::vector<std::string> ChooseFiles(const std::string& StartFolder, const std::string& Filter) = 0;
  virtual std::vector<std::string> GetListItems() = 0;
  virtual void SetListItems(const std::vector<std::string>& Items) = 0;
  virtual std::vector<int> GetSelectedItems() = 0;
  // Replaces the lines of the (hidden) file-list memo.
  virtual void SetFileListMemo(const std::vector<std::string>& Lines) = 0;
  virtual TBuildInputs ReadInputs() = 0;
};
