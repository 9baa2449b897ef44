#include "engine/render/radial_fill.h"

#include <algorithm>
#include <cmath>

namespace verdalis {

std::vector<Vec2> radialFillPolygon(float amount, bool clockwise) {
    std::vector<Vec2> poly;
    amount = std::clamp(amount, 0.0f, 1.0f);
    if (amount <= 0.0f) return poly;
    poly.push_back({0.5f, 0.5f});
    // A point on the square's boundary in direction `angle` (0 at 12 o'clock, growing clockwise on screen).
    auto boundary = [](float angle) {
        float dx = std::sin(angle), dy = -std::cos(angle);
        float m = std::max(std::fabs(dx), std::fabs(dy));
        return Vec2{0.5f + 0.5f * dx / m, 0.5f + 0.5f * dy / m};
    };
    float sweep = amount * 2.0f * kPi;
    float dir = clockwise ? 1.0f : -1.0f;
    poly.push_back(boundary(0));
    // Corners passed by the sweep (at 45°, 135°, 225°, 315° from 12 o'clock), then the end point.
    for (int k = 0; k < 4; ++k) {
        float corner = (0.25f + 0.5f * k) * kPi;
        if (corner < sweep) poly.push_back(boundary(dir * corner));
    }
    poly.push_back(boundary(dir * sweep));
    return poly;
}

}  // namespace verdalis
