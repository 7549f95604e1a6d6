#include "parts/CutRule.h"

#include <gtest/gtest.h>

TEST(CutRule, ClosesAPartWithTheImageThatCarriesItPastTheThreshold) {
  const struct {
    std::vector<int64_t> Sizes;
    std::vector<int32_t> Ends;
  } Cases[] = {
      {{30000, 30000, 10000, 5000, 70000, 100}, {2, 4, 5}},
      {{65536, 1}, {1}},               // exactly 65536 does not close
      {{65536, 0, 1, 0}, {2, 3}},      // the next non-empty image does
      {{10, 200000, 5}, {1, 2}},       // a large image closes the part it lies in
      {{200000, 200000}, {0, 1}},
      {{0, 0, 0}, {2}},                // empty images close only as the last image
      {{7}, {0}},
      {{}, {}},
  };
  for (const auto& C : Cases) {
    const auto Ends = CalcPartEnds(static_cast<int32_t>(C.Sizes.size()), [&](int32_t I) { return C.Sizes[I]; });
    EXPECT_EQ(Ends, C.Ends) << ::testing::PrintToString(C.Sizes);
  }
}
