#pragma once

#include <vector>

namespace dustwick::sim {

// Stands for "no source anywhere": larger than any squared distance on a grid we build, yet finite
// so that the arithmetic below stays exact.
inline constexpr float kNoSource = 1e30f;

// The exact squared Euclidean distance transform of Felzenszwalb and Huttenlocher, in place, in
// time linear in the number of points. On entry `grid` holds `width` x `height` points, row-major,
// 0 at every source and kNoSource elsewhere; on return each point holds the squared distance [in
// grid steps squared] to its nearest source.
void squaredDistanceTransform(std::vector<float>& grid, int width, int height);

// The same transform, answered only at the points (offset + k * step) along both axes: the
// values come back row-major, ceil((width - offset) / step) per row. Costs about a third of the
// full transform when step is 4.
std::vector<float> squaredDistanceSampled(const std::vector<float>& grid, int width, int height,
                                          int offset, int step);

}  // namespace dustwick::sim
