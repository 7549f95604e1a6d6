/*
 * Carries each window service onto the thread that owns the form. Log lines and progress bars are
 * posted and not awaited. Dialogs, list reads and writes, the memo and the input fields go through
 * a blocking queued call that hands back the lambda's result. A call made on the GUI thread runs
 * its lambda at once on both paths. Message boxes and the file chooser are skipped once the runner
 * reports a stop request.
 */
#include "gui/QtWindowServices.h"

#include "gui/ActionRunner.h"
#include "gui/GuiDialogs.h"
#include "gui/MainForm.h"
#include "gui/PartsProgressBar.h"
#include "support/Platform.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QThread>

#include <algorithm>
#include <type_traits>

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// A folder field's text with a trailing separator (the folder choosers leave
// one; a folder typed without it means the same folder).
std::string FolderText(const QLineEdit* Edit) {
  std::string Text = Edit->text().toStdString();
  // "C:/out" becomes "C:/out/", "C:/out/" stays as it is, and an empty field stays empty rather
  // than becoming "/".
  if (!Text.empty() && !IsPathDelimiter(Text.back())) Text += '/';
  return Text;
}

// List entries are kept with backslashes, as Config.xml stores them.
QString StoredEntry(const std::string& Entry) {
  std::string Result = Entry;
  std::replace(Result.begin(), Result.end(), '/', '\\');
  return Q(Result);
}

}  // namespace

TQtWindowServices::TQtWindowServices(TForm1& Form, TGuiDialogs& Dialogs, const TActionRunner& Runner)
    : FForm(Form), FDialogs(Dialogs), FRunner(Runner) {}

template <class F>
auto TQtWindowServices::OnGuiThread(F Fn) -> decltype(Fn()) {
  // Checked first because a blocking queued call from the GUI thread to its own thread would
  // deadlock.
  if (QThread::currentThread() == FForm.thread()) return Fn();
  if constexpr (std::is_void_v<decltype(Fn())>) {
    QMetaObject::invokeMethod(&FForm, std::move(Fn), Qt::BlockingQueuedConnection);
  } else {
    // Default-constructed here; invokeMethod fills it through the pointer once the functor has run
    // on the GUI thread.
    decltype(Fn()) Result{};
    QMetaObject::invokeMethod(&FForm, std::move(Fn), Qt::BlockingQueuedConnection, &Result);
    return Result;
  }
}

template <class F>
void TQtWindowServices::Post(F Fn) {
  if (QThread::currentThread() == FForm.thread())
    Fn();
  else
    QMetaObject::invokeMethod(&FForm, std::move(Fn), Qt::QueuedConnection);
}

void TQtWindowServices::AppendLogLine(const std::string& Text) {
  // The text is converted before posting, so the queued lambda owns its QString and does not point
  // at the caller's string, which may be gone when the call runs.
  Post([this, Line = Q(Text)] { FForm.mm_log->appendPlainText(Line); });
}

void TQtWindowServices::ProgressChanged(TProgressBarKind Bar, int Done, int Total) {
  Post([this, Bar, Done, Total] {
    (Bar == TProgressBarKind::pbTotal ? FForm.Progress_Total : FForm.Progress_Mini)->SetParts(Done, Total);
  });
}

void TQtWindowServices::ShowMessage(const std::string& Text) {
  if (FRunner.StopRequested()) return;
  // Capturing Text by reference is sound because OnGuiThread waits until the dialog has returned.
  OnGuiThread([this, &Text] { FDialogs.ShowMessage(Q(Text)); });
}

void TQtWindowServices::ShowErrorMessage(const std::string& Text) {
  if (FRunner.StopRequested()) return;
  OnGuiThread([this, &Text] { FDialogs.ShowErrorMessage(Q(Text)); });
}

// No events are pumped here, because the GUI thread runs its own loop; the call only gives the
// runner its chance to stop the worker.
void TQtWindowServices::ProcessMessages() { FRunner.CheckStop(); }

std::vector<std::string> TQtWindowServices::ChooseFiles(const std::string& StartFolder, const std::string& Filter) {
  if (FRunner.StopRequested()) return {};
  return OnGuiThread([&] {
    std::vector<std::string> Files;
    for (const QString& File : FDialogs.ChooseFiles(&FForm, Q(DisplayPath(StartFolder)), QtFileFilter(Filter)))
      Files.push_back(File.toStdString());
    return Files;
  });
}

std::vector<std::string> TQtWindowServices::GetListItems() {
  return OnGuiThread([this] {
    std::vector<std::string> Items;
    for (int I = 0; I < FForm.lst_FileName->count(); ++I) Items.push_back(FForm.lst_FileName->item(I)->text().toStdString());
    return Items;
  });
}

void TQtWindowServices::SetListItems(const std::vector<std::string>& Items) {
  OnGuiThread([this, &Items] {
    FForm.lst_FileName->clear();
    // Entries are stored with backslashes, so GetListItems reads back backslash paths even when
    // forward slashes were set.
    for (const std::string& Item : Items) FForm.lst_FileName->addItem(StoredEntry(Item));
  });
}

std::vector<int> TQtWindowServices::GetSelectedItems() {
  return OnGuiThread([this] {
    // Indices come out in list order, ascending.
    std::vector<int> Selected;
    for (int I = 0; I < FForm.lst_FileName->count(); ++I)
      if (FForm.lst_FileName->item(I)->isSelected()) Selected.push_back(I);
    return Selected;
  });
}

void TQtWindowServices::SetFileListMemo(const std::vector<std::string>& Lines) {
  OnGuiThread([this, &Lines] {
    QStringList Text;
    for (const std::string& Line : Lines) Text << Q(Line);
    FForm.mm_FileList->setPlainText(Text.join(QLatin1Char('\n')));
  });
}

TBuildInputs TQtWindowServices::ReadInputs() {
  return OnGuiThread([this] {
    TBuildInputs Inputs;
    Inputs.ClientPath = FolderText(FForm.lbledt_Src);
    // The source text is the same folder string as the client path, trailing separator included.
    Inputs.SourceText = Inputs.ClientPath;
    Inputs.TargetText = FolderText(FForm.lbledt_Target);
    Inputs.Password = FForm.lbledt_Password->text().toStdString();
    return Inputs;
  });
}
