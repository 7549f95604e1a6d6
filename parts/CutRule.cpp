/*
 * Walks the images once, adding each size to a running sum that restarts at zero after every part
 * end it records.
 */
#include "parts/CutRule.h"

#include "parts/MiniDataFormat.h"

std::vector<int32_t> CalcPartEnds(int32_t ImageCount, const std::function<int64_t(int32_t)>& ImageSize) {
  std::vector<int32_t> Ends;
  int64_t Sum = 0;
  for (int32_t I = 0; I < ImageCount; ++I) {
    Sum += ImageSize(I);
    if (Sum > PartSizeThreshold || I == ImageCount - 1) {
      Ends.push_back(I);
      Sum = 0;
    }
  }
  return Ends;
}
