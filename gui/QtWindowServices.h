#pragma once
// The window services on the builder window's controls. Any thread may call
// them: a call from the action's worker thread is carried out on the GUI
// thread, log lines and bars without waiting, everything else waiting for the
// answer. Once the action has been asked to stop, the message pump raises
// EOrvoAbort and the dialogs are skipped (message boxes are not shown, the
// file chooser answers as if cancelled). The services own nothing; the window,
// its dialogs and its runner outlive them.
#include "app/WindowServices.h"

class TActionRunner;
class TForm1;
class TGuiDialogs;

class TQtWindowServices : public TWindowServices {
public:
  TQtWindowServices(TForm1& Form, TGuiDialogs& Dialogs, const TActionRunner& Runner);

  void AppendLogLine(const std::string& Text) override;
  void ProgressChanged(TProgressBarKind Bar, int Done, int Total) override;
  void ShowMessage(const std::string& Text) override;
  void ShowErrorMessage(const std::string& Text) override;
  void ProcessMessages() override;
  std::vector<std::string> ChooseFiles(const std::string& StartFolder, const std::string& Filter) override;
  std::vector<std::string> GetListItems() override;
  void SetListItems(const std::vector<std::string>& Items) override;
  std::vector<int> GetSelectedItems() override;
  void SetFileListMemo(const std::vector<std::string>& Lines) override;
  TBuildInputs ReadInputs() override;

private:
  // Runs Fn on the GUI thread and waits for its result.
  template <class F>
  auto OnGuiThread(F Fn) -> decltype(Fn());
  // Runs Fn on the GUI thread without waiting (at once when already there).
  template <class F>
  void Post(F Fn);

  TForm1& FForm;
  TGuiDialogs& FDialogs;
  const TActionRunner& FRunner;
};
