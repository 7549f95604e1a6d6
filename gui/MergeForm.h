#pragma once
// The merge dialog TfrmMerge: a part folder, an output folder, and a button
// that merges every part of that folder into a library inside the output
// folder. The merge runs on the window's action runner, so a failure reaches
// the log pane and the crash log like any action's; while it runs the button
// is disabled and the dialog stays open. The dialog owns its controls only.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TActionRunner;
class TGuiDialogs;

class TfrmMerge : public QDialog {
  Q_OBJECT

public:
  TfrmMerge(QWidget* Owner, TGuiDialogs& Dialogs, TActionRunner& Runner);

  // Shared by the browse buttons of both edits: Sender receives the folder.
  void edt_DirButtonClick(QLineEdit* Sender);
  void btn_SaveClick();

  QLabel* lbl1 = nullptr;
  QLineEdit* edt_Dir = nullptr;
  QLabel* lbl2 = nullptr;
  QLineEdit* edt_TargetFile = nullptr;
  QPushButton* btn_Save = nullptr;

public slots:
  // Ignored while the merge runs.
  void reject() override;

protected:
  void closeEvent(QCloseEvent* Event) override;

private:
  QLineEdit* BrowseEdit(const char* Name, int Y);

  TGuiDialogs& FDialogs;
  TActionRunner& FRunner;
};
