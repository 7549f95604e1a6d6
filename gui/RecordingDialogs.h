#pragma once
// Dialogs answered without an operator, for the tests and the screenshot tool:
// message boxes are recorded (and handed to OnMessage, still inside the box's
// call), the choosers answer with what the caller set and record what they
// were asked.
#include "gui/GuiDialogs.h"

#include <functional>

class TRecordingDialogs : public TGuiDialogs {
public:
  QStringList Messages, ErrorMessages;
  std::function<void(const QString& Text)> OnMessage;
  QStringList ChosenFiles;  // the file chooser's answer (empty: cancelled)
  QString ChosenFolder;     // the folder chooser's answer (empty: cancelled)
  QString AskedStartFolder, AskedFilter, AskedTitle;

  void ShowMessage(const QString& Text) override {
    Messages << Text;
    if (OnMessage) OnMessage(Text);
  }
  void ShowErrorMessage(const QString& Text) override { ErrorMessages << Text; }
  QStringList ChooseFiles(QWidget*, const QString& StartFolder, const QString& Filter) override {
    AskedStartFolder = StartFolder;
    AskedFilter = Filter;
    return ChosenFiles;
  }
  QString ChooseFolder(QWidget*, const QString& Title, const QString& StartFolder) override {
    AskedTitle = Title;
    AskedStartFolder = StartFolder;
    return ChosenFolder;
  }
};
