// The window tests' entry point: one QApplication for all of them, on the
// offscreen platform unless QT_QPA_PLATFORM names another.
#include <QApplication>

#include <gtest/gtest.h>

int main(int Argc, char** Argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(Argc, Argv);
  ::testing::InitGoogleTest(&Argc, Argv);
  return RUN_ALL_TESTS();
}
