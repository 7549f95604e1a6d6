#pragma once
// The window services on a console: log lines and message boxes go to the
// output stream, failures and progress (only on a terminal) to the error
// stream. The progress line shows the two bars and, while a category runs,
// the bytes of its sources done of their total, the rate and the time left.
// The file list lives in memory; the file chooser answers with the files
// named on the command line. While a TConsoleStop lives, Ctrl-C asks the
// running action to stop at its next message pump (a second Ctrl-C ends the
// program at once).
#include "app/WindowServices.h"

#include <chrono>
#include <ostream>

class TConsoleStop {
public:
  TConsoleStop();
  ~TConsoleStop();
  TConsoleStop(const TConsoleStop&) = delete;
  TConsoleStop& operator=(const TConsoleStop&) = delete;
};

class TConsoleServices : public TWindowServices {
public:
  TConsoleServices(TBuildInputs Inputs, std::vector<std::string> List, std::ostream& Out, std::ostream& Err);
  ~TConsoleServices() override;

  void AppendLogLine(const std::string& Text) override;
  void ProgressChanged(TProgressBarKind Bar, int Done, int Total) override;
  void WorkProgress(int64_t Done, int64_t Total) override;
  void ShowMessage(const std::string& Text) override;
  void ShowErrorMessage(const std::string& Text) override;
  // Raises EOrvoAbort once Ctrl-C was pressed under a TConsoleStop.
  void ProcessMessages() override;
  std::vector<std::string> ChooseFiles(const std::string& StartFolder, const std::string& Filter) override;
  std::vector<std::string> GetListItems() override { return FList; }
  void SetListItems(const std::vector<std::string>& Items) override { FList = Items; }
  std::vector<int> GetSelectedItems() override { return FSelected; }
  void SetFileListMemo(const std::vector<std::string>& Lines) override { FMemo = Lines; }
  TBuildInputs ReadInputs() override { return FInputs; }

  void SetChosenFiles(std::vector<std::string> Files) { FChosen = std::move(Files); }
  void SetSelectedItems(std::vector<int> Selected) { FSelected = std::move(Selected); }
  const std::vector<std::string>& Memo() const { return FMemo; }
  // The progress line as it would be shown now (also off a terminal).
  std::string ProgressLine() const;

private:
  using TClock = std::chrono::steady_clock;
  void ShowProgress();
  void EndProgressLine();
  TBuildInputs FInputs;
  std::vector<std::string> FList, FChosen, FMemo;
  std::vector<int> FSelected;
  std::ostream& FOut;
  std::ostream& FErr;
  bool FShowProgress;
  bool FProgressShown = false;
  int FBars[2][2] = {{0, 0}, {0, 0}};
  int64_t FBytesDone = 0, FBytesTotal = 0;
  TClock::time_point FBytesStart, FLastShown;
};
