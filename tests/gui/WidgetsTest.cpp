/*
 * Table-driven checks of two GUI helpers: QtFileFilter turns a "name|patterns|name|patterns"
 * filter into Qt's "name (patterns);;..." form, and TPartsProgressBar shows done/total with a
 * percentage. A last check ensures the platform offers a simplified Chinese font for the captions.
 */
#include "gui/GuiDialogs.h"
#include "gui/PartsProgressBar.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

TEST(QtFileFilter, TurnsPairsIntoQtFilterEntries) {
  const struct {
    std::string Filter;
    const char* Expected;
  } Cases[] = {
      {"资源文件|*.wzl;*.data|音频文件|*.wav;*.mp3;*.ogg|地图文件|*.map|所有文件|*.*",
       "资源文件 (*.wzl *.data);;音频文件 (*.wav *.mp3 *.ogg);;地图文件 (*.map);;所有文件 (*)"},
      {"一|*.a", "一 (*.a)"},
      {"", ""},
      {"dangling", ""},
  };
  // Semicolons between patterns become spaces, *.* becomes *, and an empty string or a name with
  // no pattern half yields an empty filter.
  for (const auto& C : Cases) EXPECT_EQ(QtFileFilter(C.Filter).toStdString(), C.Expected) << C.Filter;
}

TEST(PartsProgressBar, ShowsDoneTotalAndPercent) {
  const struct {
    int Done, Total;
    const char* Text;
    int Value, Maximum;
  } Cases[] = {
      {0, 0, "0/0 0%", 0, 1},  // no busy indicator for an empty total
      {3, 5, "3/5 60%", 3, 5},
      {5, 5, "5/5 100%", 5, 5},
      {7, 5, "5/5 100%", 5, 5},
      {-1, 4, "0/4 0%", 0, 4},
  };
  // One bar serves every case, so each SetParts call must fully replace value, maximum and text.
  TPartsProgressBar Bar;
  for (const auto& C : Cases) {
    // Done is clamped into 0..Total before display, as the 7/5 and -1/4 cases show.
    Bar.SetParts(C.Done, C.Total);
    EXPECT_EQ(Bar.text().toStdString(), C.Text);
    EXPECT_EQ(Bar.value(), C.Value);
    EXPECT_EQ(Bar.maximum(), C.Maximum);
  }
}

TEST(Fonts, AChineseFontIsAvailableForTheCaptions) {
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
}
