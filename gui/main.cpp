// microres-gui: the builder window.
#include "gui/MainForm.h"
#include "support/LoggerThread.h"

#include <QApplication>

int main(int Argc, char** Argv) {
  StartLogging();
  int Status = 0;
  {
    // Scoped so the window and QApplication are destroyed before StopLogging runs.
    QApplication App(Argc, Argv);
    TQtDialogs Dialogs;
    TForm1 Form(Dialogs);
    Form.show();
    Status = App.exec();
  }
  StopLogging();
  return Status;
}
