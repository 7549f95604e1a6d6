#pragma once
// A progress bar that shows "done/total percent" ("3/5 60%"). A total of 0
// shows "0/0 0%" and an empty bar rather than Qt's busy indicator.
#include <QProgressBar>

class TPartsProgressBar : public QProgressBar {
public:
  explicit TPartsProgressBar(QWidget* Parent = nullptr);
  void SetParts(int Done, int Total);
  QString text() const override;

private:
  int FDone = 0;
  int FTotal = 0;
};
