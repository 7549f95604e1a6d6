/*
 * A small tool dialog that merges a folder of part files into an output folder. It has two edits,
 * each with a folder-browse action, and a save button that starts MergePartFolder on the runner it
 * shares with the main window. The save button follows the runner's Started and Finished signals.
 * While an action runs, the dialog refuses both reject and the close button, so it cannot
 * disappear under a merge it started.
 */
#include "gui/MergeForm.h"

#include "app/MergeAction.h"
#include "gui/ActionRunner.h"
#include "gui/GuiDialogs.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

TfrmMerge::TfrmMerge(QWidget* Owner, TGuiDialogs& Dialogs, TActionRunner& Runner)
    : QDialog(Owner, Qt::Tool), FDialogs(Dialogs), FRunner(Runner) {
  setObjectName(QStringLiteral("frmMerge"));
  setWindowTitle(QStringLiteral("frmMerge"));
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  move(300, 374);
  resize(441, 106);

  lbl1 = new QLabel(QString::fromUtf8("需要合并的文件夹:"), this);
  lbl1->setObjectName(QStringLiteral("lbl1"));
  lbl1->move(8, 8);
  edt_Dir = BrowseEdit("edt_Dir", 8);
  lbl2 = new QLabel(QString::fromUtf8("合并需要保存到:"), this);
  lbl2->setObjectName(QStringLiteral("lbl2"));
  lbl2->move(8, 41);
  edt_TargetFile = BrowseEdit("edt_TargetFile", 35);
  btn_Save = new QPushButton(QStringLiteral("btn_Save"), this);
  btn_Save->setObjectName(QStringLiteral("btn_Save"));
  btn_Save->setGeometry(192, 62, 75, 25);
  connect(btn_Save, &QPushButton::clicked, this, &TfrmMerge::btn_SaveClick);

  connect(&FRunner, &TActionRunner::Started, this, [this] { btn_Save->setEnabled(false); });
  connect(&FRunner, &TActionRunner::Finished, this, [this] { btn_Save->setEnabled(true); });
  // The button's first state follows the runner, because a build may already be running when the
  // dialog opens.
  btn_Save->setEnabled(!FRunner.Running());
}

QLineEdit* TfrmMerge::BrowseEdit(const char* Name, int Y) {
  auto* Edit = new QLineEdit(this);
  Edit->setObjectName(QString::fromLatin1(Name));
  Edit->setGeometry(114, Y, 305, 21);
  // The browse icon is an action at the edit's trailing edge. Edit is captured so that one handler
  // serves both fields.
  QAction* Browse = Edit->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  connect(Browse, &QAction::triggered, this, [this, Edit] { edt_DirButtonClick(Edit); });
  return Edit;
}

void TfrmMerge::edt_DirButtonClick(QLineEdit* Sender) {
  // Browsing starts from the field's current text, and cancelling leaves the field unchanged.
  const QString Folder = FDialogs.ChooseFolder(this, QString(), Sender->text());
  if (!Folder.isEmpty()) Sender->setText(Folder);
}

void TfrmMerge::btn_SaveClick() {
  const std::string PartDir = edt_Dir->text().toStdString();
  const std::string OutDir = edt_TargetFile->text().toStdString();
  // Both paths are copied into the lambda because it runs on the worker after this method has
  // returned. If another action is running, Start returns false and nothing happens.
  FRunner.Start([PartDir, OutDir] { MergePartFolder(PartDir, OutDir, nullptr); });
}

void TfrmMerge::reject() {
  if (!FRunner.Running()) QDialog::reject();
}

void TfrmMerge::closeEvent(QCloseEvent* Event) {
  if (FRunner.Running())
    Event->ignore();
  else
    QDialog::closeEvent(Event);
}
