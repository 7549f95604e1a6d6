#include "gui/GuiDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

void ShowBox(QMessageBox::Icon Icon, const QString& Text) {
  QMessageBox Box(Icon, QString(), Text, QMessageBox::Ok);
  Box.exec();
}

}  // namespace

void TQtDialogs::ShowMessage(const QString& Text) { ShowBox(QMessageBox::NoIcon, Text); }

void TQtDialogs::ShowErrorMessage(const QString& Text) { ShowBox(QMessageBox::Critical, Text); }

QStringList TQtDialogs::ChooseFiles(QWidget* Parent, const QString& StartFolder, const QString& Filter) {
  return QFileDialog::getOpenFileNames(Parent, QString(), StartFolder, Filter);
}

QString TQtDialogs::ChooseFolder(QWidget* Parent, const QString& Title, const QString& StartFolder) {
  return QFileDialog::getExistingDirectory(Parent, Title, StartFolder, QFileDialog::ShowDirsOnly);
}

QString QtFileFilter(const std::string& Filter) {
  const QStringList Fields = QString::fromStdString(Filter).split(QLatin1Char('|'));
  QStringList Entries;
  for (qsizetype I = 0; I + 1 < Fields.size(); I += 2) {
    QStringList Patterns = Fields[I + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& Pattern : Patterns)
      if (Pattern == QLatin1String("*.*")) Pattern = QStringLiteral("*");
    Entries << Fields[I] + QStringLiteral(" (") + Patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return Entries.join(QStringLiteral(";;"));
}
