#include "engine/render/world_rect.h"

#include <algorithm>
#include <cmath>

namespace verdalis {
namespace {

// The index of the first pixel whose centre (index + 0.5) lies at or past `edge`, kept within [0, limit].
float pixelEdge(float edge, int limit) { return std::clamp(std::ceil(edge - 0.5f), 0.0f, float(limit)); }

}  // namespace

Rect WorldRect::screenPixels(const Camera& camera) const {
    Vec2 a = camera.worldToScreen({min.x, min.y, 0});
    Vec2 b = camera.worldToScreen({max.x, max.y, 0});
    float left = pixelEdge(std::min(a.x, b.x), camera.screenWidth);
    float right = pixelEdge(std::max(a.x, b.x), camera.screenWidth);
    float top = pixelEdge(std::min(a.y, b.y), camera.screenHeight);
    float bottom = pixelEdge(std::max(a.y, b.y), camera.screenHeight);
    return {left, top, right - left, bottom - top};
}

}  // namespace verdalis
