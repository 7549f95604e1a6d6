/*
 * Keeps the done and total counts itself, so text() can print them with the percentage whatever
 * range Qt holds.
 */
#include "gui/PartsProgressBar.h"

#include <algorithm>

TPartsProgressBar::TPartsProgressBar(QWidget* Parent) : QProgressBar(Parent) {
  setTextVisible(true);
  SetParts(0, 0);
}

void TPartsProgressBar::SetParts(int Done, int Total) {
  FTotal = std::max(Total, 0);
  FDone = std::clamp(Done, 0, FTotal);
  setRange(0, std::max(FTotal, 1));
  setValue(FDone);
  update();
}

QString TPartsProgressBar::text() const {
  // Widened to long long so Done * 100 cannot overflow int; 3 of 5 gives 300 / 5 = 60.
  const long long Percent = FTotal > 0 ? static_cast<long long>(FDone) * 100 / FTotal : 0;
  return QStringLiteral("%1/%2 %3%").arg(FDone).arg(FTotal).arg(Percent);
}
