/*
 * Builds the builder window: the constructor creates the controls, connects each build button to a
 * TBuildActions member run through the shared TActionRunner, and loads the configuration. The
 * runner's Started and Finished signals disable and then re-enable the action buttons and menu
 * items. A close requested while an action runs is deferred through FCloseWhenIdle until Finished
 * arrives. The destructor stops any action and waits for it before saving, and it saves only when
 * loading succeeded.
 */
#include "gui/MainForm.h"

#include "app/Publish.h"
#include "gui/MergeForm.h"
#include "support/CrashLog.h"
#include "support/Platform.h"

#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

const char* const WindowTitle = "Orvo游戏引擎微端资源构建器-版本: 2022.05.08";
const char* const FolderDialogTitle = "选择客户端目录";

}  // namespace

TForm1::TForm1(TGuiDialogs& Dialogs, QWidget* Parent)
    : QMainWindow(Parent), FDialogs(Dialogs), FServices(*this, Dialogs, FRunner) {
  CreateControls();
  ConnectActions();
  FormCreate();
}

TForm1::~TForm1() {
  // Clearing FCloseWhenIdle keeps the Finished handler from calling close() on a window that is
  // being destroyed.
  FCloseWhenIdle = false;
  FRunner.RequestStop();
  FRunner.WaitUntilIdle();
  FormDestroy();
}

void TForm1::ConnectActions() {
  // Each build button is paired with a TBuildActions member pointer, which RunAction calls on the
  // worker.
  const std::pair<QPushButton*, TAction> Buttons[] = {
      {btn_BuildDataRes, &TBuildActions::btn_BuildDataResClick},
      {btn_BuildMapRes, &TBuildActions::btn_BuildMapResClick},
      {btn_BuildWav, &TBuildActions::btn_BuildWavClick},
      {btn_DoOtherFiles, &TBuildActions::btn_DoOtherFilesClick},
      {btn_BuilderMiniClientFile, &TBuildActions::btn_BuilderMiniClientFileClick},
      {btn_AddFile, &TBuildActions::btn_AddFileClick},
      {btn_DelFile, &TBuildActions::btn_DelFileClick},
      {btn_PackageMiniData, &TBuildActions::btn_PackageMiniDataClick},
      {btn_ListFileToTree, &TBuildActions::btn_ListFileToTreeClick},
      {btn1, &TBuildActions::btn1Click},
  };
  for (const auto& [Button, Action] : Buttons)
    connect(Button, &QPushButton::clicked, this, [this, Action = Action] { RunAction(Action); });
  connect(btn_Src, &QPushButton::clicked, this, &TForm1::btn_SrcClick);
  connect(btn_Target, &QPushButton::clicked, this, &TForm1::btn_TargetClick);
  connect(MI_MergeFile, &QAction::triggered, this, &TForm1::MI_MergeFileClick);
  connect(MI_PublishDryRun, &QAction::triggered, this, &TForm1::MI_PublishDryRunClick);

  // The error handler runs on the worker thread; a stop only writes a line to the log.
  FRunner.SetHandlers([this](const std::exception& E) { ActionFailed(E); },
                      [this] { FServices.AppendLogLine("操作已停止"); });
  connect(&FRunner, &TActionRunner::Started, this, [this] { SetActionsEnabled(false); });
  connect(&FRunner, &TActionRunner::Finished, this, [this] {
    SetActionsEnabled(true);
    if (FCloseWhenIdle) {
      FCloseWhenIdle = false;
      close();
    }
  });
}

void TForm1::FormCreate() {
  lbledt_Src->setPlaceholderText(QString::fromStdString(DisplayPath("/srv/orvo/client/")));
  lbledt_Target->setPlaceholderText(QString::fromStdString(DisplayPath("/srv/orvo/microclient/")));
  try {
    // If loading fails, the method returns early. FConfigLoaded then stays false, so FormDestroy
    // will not save over the file, and FExceptionHandlerInstalled stays false, so action errors
    // are shown in a box instead of the crash log.
    FConfig.LoadFromXMLFile(ConfigFileName);
  } catch (const std::exception& E) {
    FDialogs.ShowErrorMessage(QString::fromStdString(E.what()));
    FServices.AppendLogLine("Config.xml 载入失败：关闭窗口时不会保存设置，以免覆盖该文件");
    return;
  }
  FConfigLoaded = true;
  lbledt_Src->setText(QString::fromStdString(FConfig.ClientPath));
  lbledt_Target->setText(QString::fromStdString(FConfig.TargetPath));
  lbledt_Password->setText(QString::fromStdString(FConfig.PassWord));
  for (const std::string& Entry : FConfig.FileList) lst_FileName->addItem(QString::fromStdString(Entry));
  FExceptionHandlerInstalled = true;
  setWindowTitle(QString::fromUtf8(WindowTitle));
}

void TForm1::FormDestroy() {
  if (!FConfigLoaded) return;
  FConfig.ClientPath = lbledt_Src->text().toStdString();
  FConfig.TargetPath = lbledt_Target->text().toStdString();
  FConfig.PassWord = lbledt_Password->text().toStdString();
  FConfig.FileList = FServices.GetListItems();
  try {
    FConfig.SaveToXMLFile(ConfigFileName);
  } catch (const std::exception& E) {
    // A save error goes to the crash log, since the window is already being destroyed.
    OnException(this, E);
  }
}

void TForm1::OnException(const void* Sender, const std::exception& E) { WriteExceptionLog(Sender, E); }

void TForm1::RunAction(TAction Action) {
  // A new TBuildActions is built for each run on the worker thread. While another action is busy,
  // Start returns false and nothing runs.
  FRunner.Start([this, Action] {
    TBuildActions Actions(FServices);
    (Actions.*Action)(true);
  });
}

// Runs on the worker thread of the failed action.
void TForm1::ActionFailed(const std::exception& E) {
  FServices.AppendLogLine(std::string("[错误] : ") + E.what());
  if (FExceptionHandlerInstalled)
    OnException(this, E);
  else
    FServices.ShowErrorMessage(E.what());
}

void TForm1::SetActionsEnabled(bool Enabled) {
  for (QPushButton* Button : {btn_BuildDataRes, btn_BuildMapRes, btn_BuildWav, btn_DoOtherFiles,
                              btn_BuilderMiniClientFile, btn_AddFile, btn_DelFile, btn_PackageMiniData,
                              btn_ListFileToTree, btn1})
    Button->setEnabled(Enabled);
  MI_MergeFile->setEnabled(Enabled);
  MI_PublishDryRun->setEnabled(Enabled);
}

void TForm1::closeEvent(QCloseEvent* Event) {
  // With no action running, the close goes ahead. Otherwise it is ignored and repeated from the
  // Finished handler once the stop has taken effect.
  if (!FRunner.Running()) {
    Event->accept();
    return;
  }
  Event->ignore();
  // A second close while waiting only keeps the first request.
  if (FCloseWhenIdle) return;
  FCloseWhenIdle = true;
  FRunner.RequestStop();
  FServices.AppendLogLine("正在停止当前操作，结束后关闭窗口");
}

void TForm1::ChooseFolderInto(QLineEdit* Edit) {
  QString Folder = FDialogs.ChooseFolder(this, QString::fromUtf8(FolderDialogTitle), QDir::rootPath());
  if (Folder.isEmpty()) return;
  // The separator is appended so that chosen folders always end with one; for example, "C:\client"
  // becomes "C:\client\".
  if (!Folder.endsWith(QDir::separator())) Folder += QDir::separator();
  Edit->setText(Folder);
}

void TForm1::btn_SrcClick() { ChooseFolderInto(lbledt_Src); }

void TForm1::btn_TargetClick() { ChooseFolderInto(lbledt_Target); }

void TForm1::MI_MergeFileClick() {
  // The merge dialog shares this window's runner, so a merge and a build action cannot run at the
  // same time.
  TfrmMerge Dialog(this, FDialogs, FRunner);
  Dialog.exec();
}

void TForm1::MI_PublishDryRunClick() {
  const QString Dest = FDialogs.ChooseFolder(this, QString::fromUtf8("发布到的目录"), QDir::rootPath());
  if (Dest.isEmpty()) return;
  // The target text is read here on the GUI thread and copied into the lambda, so the worker does
  // not read the edit field.
  FRunner.Start([this, Target = lbledt_Target->text().toStdString(), Dest = Dest.toStdString()] {
    FServices.AppendLogLine("[发布预演] " + Target + " -> " + Dest);
    const std::unique_ptr<TPublishDest> To = OpenPublishDest(Dest);
    // The plan is only reported, one log line per report line.
    for (const std::string& Line : PublishReport(PlanPublish(Target, *To), false)) FServices.AppendLogLine(Line);
  });
}
