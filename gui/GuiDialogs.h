#pragma once
// The window's modal dialogs behind one interface, so that tests and the
// screenshot tool can answer them without an operator. TQtDialogs shows the
// real Qt dialogs. Every call runs on the GUI thread.
#include <QString>
#include <QStringList>

#include <string>

class QWidget;

class TGuiDialogs {
public:
  virtual ~TGuiDialogs() = default;
  // A modal box with the text and an OK button, centred on the screen.
  virtual void ShowMessage(const QString& Text) = 0;
  virtual void ShowErrorMessage(const QString& Text) = 0;
  // Existing files, several at once, in the dialog's order; empty when
  // cancelled. Filter is in Qt's form (see QtFileFilter).
  virtual QStringList ChooseFiles(QWidget* Parent, const QString& StartFolder, const QString& Filter) = 0;
  // One folder; empty when cancelled.
  virtual QString ChooseFolder(QWidget* Parent, const QString& Title, const QString& StartFolder) = 0;
};

class TQtDialogs : public TGuiDialogs {
public:
  void ShowMessage(const QString& Text) override;
  void ShowErrorMessage(const QString& Text) override;
  QStringList ChooseFiles(QWidget* Parent, const QString& StartFolder, const QString& Filter) override;
  QString ChooseFolder(QWidget* Parent, const QString& Title, const QString& StartFolder) override;
};

// A filter of "description|patterns" pairs ("资源文件|*.wzl;*.data|所有文件|*.*")
// in Qt's form ("资源文件 (*.wzl *.data);;所有文件 (*)"). "*.*" becomes "*" so that
// names without a dot match too.
QString QtFileFilter(const std::string& Filter);
