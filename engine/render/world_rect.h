#pragma once
// An axis-aligned rectangle on the world's x-y plane (world units, y up), and the screen pixels it covers
// through a camera. Renderables use it as their clip (Renderable::clip).

#include "engine/camera.h"
#include "engine/render/renderer.h"

namespace verdalis {

struct WorldRect {
    Vec2 min;  // lower-left corner
    Vec2 max;  // upper-right corner

    // The pixels whose centres fall inside the rectangle, as whole-pixel screen coordinates (origin
    // top-left, y down) cut to the camera's screen; zero width or height when none do. Corners given the
    // wrong way round are put in order. Computed from the camera as it is now, so a clip follows window
    // resizes and camera changes.
    Rect screenPixels(const Camera& camera) const;
};

}  // namespace verdalis
