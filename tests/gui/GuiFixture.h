#pragma once
// A fresh temporary folder as the current folder (where Config.xml and the
// crash log live), dialogs answered by the test, and helpers to read the
// window's state.
#include "gui/MainForm.h"
#include "gui/RecordingDialogs.h"
#include "tests/TestUtil.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class TGuiFixture : public ::testing::Test {
protected:
  TTempDir T;
  TCurrentDir Cd{T.Dir()};
  TRecordingDialogs Dialogs;

  std::unique_ptr<TForm1> NewForm() { return std::make_unique<TForm1>(Dialogs); }

  static bool WaitIdle(TForm1& Form) {
    return QTest::qWaitFor([&] { return !Form.Runner().Running(); }, 20000);
  }
  static QStringList LogLines(const TForm1& Form) {
    return Form.mm_log->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  static QStringList ListItems(const TForm1& Form) {
    QStringList Items;
    for (int I = 0; I < Form.lst_FileName->count(); ++I) Items << Form.lst_FileName->item(I)->text();
    return Items;
  }
  static QString Q(const std::string& Text) { return QString::fromStdString(Text); }
};

// Prints Qt strings in failure messages.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }
inline void PrintTo(const QStringList& List, std::ostream* Out) {
  *Out << "{";
  for (const QString& Text : List) *Out << " \"" << Text.toStdString() << '"';
  *Out << " }";
}
