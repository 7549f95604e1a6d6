#pragma once
// The cut rule: images, in index order, are gathered into a part until the
// sum of their stored sizes exceeds PartSizeThreshold; the image that carries
// the sum past it closes the part, and the last image closes the last part.
#include <cstdint>
#include <functional>
#include <vector>

// The last image of each part for ImageCount images of the given sizes;
// empty for ImageCount 0 or less.
std::vector<int32_t> CalcPartEnds(int32_t ImageCount, const std::function<int64_t(int32_t)>& ImageSize);
