/*
 * Implements the dialog interface with stock Qt message boxes and file dialogs, turning returned
 * paths into native separators. It also converts pipe-separated filter strings into Qt's filter
 * syntax.
 */
#include "gui/GuiDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace {

void ShowBox(QMessageBox::Icon Icon, const QString& Text) {
  // The box gets no title and blocks modally until OK is pressed.
  QMessageBox Box(Icon, QString(), Text, QMessageBox::Ok);
  Box.exec();
}

}  // namespace

void TQtDialogs::ShowMessage(const QString& Text) { ShowBox(QMessageBox::NoIcon, Text); }

void TQtDialogs::ShowErrorMessage(const QString& Text) { ShowBox(QMessageBox::Critical, Text); }

// Qt's dialogs answer with "/" on every system; the window shows the system's
// own separator.
QStringList TQtDialogs::ChooseFiles(QWidget* Parent, const QString& StartFolder, const QString& Filter) {
  QStringList Files = QFileDialog::getOpenFileNames(Parent, QString(), StartFolder, Filter);
  for (QString& File : Files) File = QDir::toNativeSeparators(File);
  return Files;
}

QString TQtDialogs::ChooseFolder(QWidget* Parent, const QString& Title, const QString& StartFolder) {
  return QDir::toNativeSeparators(
      QFileDialog::getExistingDirectory(Parent, Title, StartFolder, QFileDialog::ShowDirsOnly));
}

QString QtFileFilter(const std::string& Filter) {
  const QStringList Fields = QString::fromStdString(Filter).split(QLatin1Char('|'));
  QStringList Entries;
  // Fields are read as description and pattern pairs, and the I + 1 bound drops a trailing
  // unpaired field. For example, "Images|*.png;*.*" gives "Images (*.png *)".
  for (qsizetype I = 0; I + 1 < Fields.size(); I += 2) {
    QStringList Patterns = Fields[I + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& Pattern : Patterns)
      if (Pattern == QLatin1String("*.*")) Pattern = QStringLiteral("*");
    Entries << Fields[I] + QStringLiteral(" (") + Patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  // Qt separates filters with ";;", so the entries are joined with it.
  return Entries.join(QStringLiteral(";;"));
}
