#pragma once
// Geometry of a radial fill (turn clocks): the part of a picture swept from 12 o'clock over a fraction of a
// full turn.

#include <vector>

#include "base/math.h"

namespace verdalis {

// The polygon of a radial fill over the unit square (0, 0 top-left to 1, 1 bottom-right, y down): the centre
// first, then the boundary points from 12 o'clock round to the end of the filled sector. Empty for an amount
// of 0; a full square outline for 1. The same points serve as picture coordinates.
std::vector<Vec2> radialFillPolygon(float amount, bool clockwise);

}  // namespace verdalis
