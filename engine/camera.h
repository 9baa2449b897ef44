#pragma once
// The orthographic camera looking along +z at the table (smaller z is nearer the viewer). Maps between
// screen pixels (origin top-left, y down) and world units on a plane of constant z.

#include "base/math.h"

namespace verdalis {

class Camera {
public:
    Vec2 centre{0, 0};              // world x, y at the middle of the screen
    float orthographicSize = 5.0f;  // half the visible height, world units
    int screenWidth = 1280;         // pixels
    int screenHeight = 720;

    float aspect() const { return screenHeight > 0 ? float(screenWidth) / float(screenHeight) : 1.0f; }
    float pixelsPerUnit() const { return screenHeight / (2.0f * orthographicSize); }

    Vec2 worldToScreen(Vec3 world) const {
        float ppu = pixelsPerUnit();
        return {screenWidth * 0.5f + (world.x - centre.x) * ppu,
                screenHeight * 0.5f - (world.y - centre.y) * ppu};
    }
    Vec3 screenToWorld(Vec2 screen, float z = 0.0f) const {
        float upp = 1.0f / pixelsPerUnit();
        return {centre.x + (screen.x - screenWidth * 0.5f) * upp,
                centre.y - (screen.y - screenHeight * 0.5f) * upp, z};
    }
};

}  // namespace verdalis
