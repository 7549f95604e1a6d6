// microres-gui-screenshot OUTDIR: builds the settings of Config.xml in the
// current folder from the builder window, then saves pictures of the window
// (OUTDIR/main-window.png) and of the merge dialog (OUTDIR/merge-dialog.png),
// the dialog filled with the first part folder the build wrote. Runs on Qt's
// offscreen platform unless QT_QPA_PLATFORM names another.
#include "app/FileHelpers.h"
#include "gui/MainForm.h"
#include "gui/MergeForm.h"
#include "gui/RecordingDialogs.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <iostream>

namespace {

bool SavePicture(QWidget& Widget, const QString& File) {
  QApplication::processEvents();
  if (Widget.grab().save(File, "PNG")) return true;
  std::cerr << "microres-gui-screenshot: cannot write " << File.toStdString() << "\n";
  return false;
}

// The folder of the first library description under the target, or the
// target itself when the build cut no library.
QString FirstPartFolder(const QString& Target) {
  std::vector<std::string> Found;
  FindFiles(IncludeTrailingBackslash(Target.toStdString()) + "Data", "*.MiniData", Found, true);
  if (Found.empty()) return Target;
  return QString::fromStdString(DisplayPath(ExtractFilePath(Found.front())));
}

}  // namespace

int main(int Argc, char** Argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(Argc, Argv);
  if (Argc != 2) {
    std::cerr << "usage: microres-gui-screenshot OUTDIR\n";
    return 2;
  }
  const QString OutDir = QString::fromLocal8Bit(Argv[1]);
  QDir().mkpath(OutDir);

  TRecordingDialogs Dialogs;
  TForm1 Form(Dialogs);
  Form.show();
  Form.btn_BuilderMiniClientFile->click();
  Form.Runner().WaitUntilIdle();
  Form.lst_FileName->setCurrentRow(0);
  bool Ok = SavePicture(Form, OutDir + QStringLiteral("/main-window.png"));

  TfrmMerge Merge(&Form, Dialogs, Form.Runner());
  Merge.edt_Dir->setText(FirstPartFolder(Form.lbledt_Target->text()));
  Merge.edt_TargetFile->setText(QDir::current().absoluteFilePath(QStringLiteral("merged")));
  Merge.show();
  Ok = SavePicture(Merge, OutDir + QStringLiteral("/merge-dialog.png")) && Ok;
  const bool Built = !Form.mm_log->toPlainText().contains(QString::fromUtf8("[错误] : "));
  if (!Built) std::cerr << Form.mm_log->toPlainText().toStdString() << "\n";
  return Ok && Built ? 0 : 1;
}
