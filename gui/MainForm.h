#pragma once
// The builder window TForm1: the client and target folders, the password, the
// file list, the log pane, the two bars and the build buttons, plus a menu
// with the merge dialog and the publish dry run. Created, it loads Config.xml into its fields and list
// (writing the file first when missing); destroyed, it saves the three fields
// and the list back, unless loading failed. Every action runs on a worker
// thread while the action buttons, the list buttons and the merge command are
// disabled; a failed action is written to the crash log and named in the log
// pane. The window owns its configuration, services and runner; the dialogs
// belong to the caller and must outlive it.
#include "app/BuildActions.h"
#include "app/BuilderConfig.h"
#include "gui/ActionRunner.h"
#include "gui/GuiDialogs.h"
#include "gui/QtWindowServices.h"

#include <QMainWindow>

#include <exception>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QWidget;
class TPartsProgressBar;

class TForm1 : public QMainWindow {
  Q_OBJECT

public:
  explicit TForm1(TGuiDialogs& Dialogs, QWidget* Parent = nullptr);
  ~TForm1() override;

  TActionRunner& Runner() { return FRunner; }
  // The application's exception handler once start-up has installed it:
  // appends the error to the crash log.
  void OnException(const void* Sender, const std::exception& E);

  void btn_SrcClick();
  void btn_TargetClick();
  void MI_MergeFileClick();
  // Asks for a destination folder and logs what publishing the target there
  // would change and what every client would download; changes nothing.
  void MI_PublishDryRunClick();

  // Controls, named by kind and role.
  QSplitter* rzspltr_PathAndLog = nullptr;
  QLabel* lbl_Src = nullptr;
  QLineEdit* lbledt_Src = nullptr;
  QPushButton* btn_Src = nullptr;
  QLabel* lbl_Target = nullptr;
  QLineEdit* lbledt_Target = nullptr;
  QPushButton* btn_Target = nullptr;
  QLabel* lbl_Password = nullptr;
  QLineEdit* lbledt_Password = nullptr;
  QGroupBox* grp_FileList = nullptr;
  QListWidget* lst_FileName = nullptr;
  QPushButton* btn_AddFile = nullptr;
  QPushButton* btn_DelFile = nullptr;
  QPlainTextEdit* mm_log = nullptr;
  QWidget* pnl1 = nullptr;
  TPartsProgressBar* Progress_Total = nullptr;
  TPartsProgressBar* Progress_Mini = nullptr;
  QPushButton* btn_BuildDataRes = nullptr;
  QPushButton* btn_BuildMapRes = nullptr;
  QPushButton* btn_BuildWav = nullptr;
  QPushButton* btn_DoOtherFiles = nullptr;
  QPushButton* btn_BuilderMiniClientFile = nullptr;
  QGroupBox* grp_TestFunction = nullptr;
  QPushButton* btn_PackageMiniData = nullptr;
  QPushButton* btn_ListFileToTree = nullptr;
  QPushButton* btn1 = nullptr;
  QPlainTextEdit* mm_FileList = nullptr;
  QMenu* MI_Menu = nullptr;
  QAction* MI_MergeFile = nullptr;
  QAction* MI_PublishDryRun = nullptr;

protected:
  // While an action runs, asks it to stop and closes once it has ended.
  void closeEvent(QCloseEvent* Event) override;

private:
  using TAction = void (TBuildActions::*)(bool Sender);

  void CreateControls();
  void ConnectActions();
  void FormCreate();
  void FormDestroy();
  void RunAction(TAction Action);
  void ActionFailed(const std::exception& E);
  void SetActionsEnabled(bool Enabled);
  // Chooses a folder into Edit (with a trailing separator); cancel keeps it.
  void ChooseFolderInto(QLineEdit* Edit);

  TGuiDialogs& FDialogs;
  TActionRunner FRunner;
  TQtWindowServices FServices;
  TMiniResBuilderConfig FConfig;
  bool FConfigLoaded = false;
  bool FExceptionHandlerInstalled = false;
  bool FCloseWhenIdle = false;
};
