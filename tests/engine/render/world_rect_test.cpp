#include "engine/render/world_rect.h"

#include <gtest/gtest.h>

namespace verdalis {
namespace {

Camera camera(int width, int height, float orthographicSize, Vec2 centre = {0, 0}) {
    Camera c;
    c.screenWidth = width;
    c.screenHeight = height;
    c.orthographicSize = orthographicSize;
    c.centre = centre;
    return c;
}

TEST(WorldRectTest, ScreenPixelsAreTheWholePixelsWhoseCentresFallInside) {
    // Half-height 5 gives 72 pixels a unit at 720 lines and 144 at 1440.
    struct Case {
        const char* what;
        Camera camera;
        WorldRect world;
        Rect pixels;
    };
    const Case cases[] = {
        {"1280x720", camera(1280, 720, 5), {{-1, -1}, {1, 1}}, {568, 288, 144, 144}},
        {"2560x1440: the same world, twice the pixels",
         camera(2560, 1440, 5),
         {{-1, -1}, {1, 1}},
         {1136, 576, 288, 288}},
        {"a resized window keeps the centre: 1600x900",
         camera(1600, 900, 5),
         {{-1, -1}, {1, 1}},
         {710, 360, 180, 180}},
        {"corners the wrong way round", camera(1280, 720, 5), {{1, 1}, {-1, -1}}, {568, 288, 144, 144}},
        {"world y up is screen y down", camera(1280, 720, 5), {{0, 1}, {1, 2}}, {640, 216, 72, 72}},
        {"the camera looks elsewhere",
         camera(1280, 720, 5, {2, 1}),
         {{-1, -1}, {1, 1}},
         {424, 360, 144, 144}},
        // Edges at x 100.4 and 110.6: the centres 100.5 … 110.5 are inside. At 100.6 and 110.4 only
        // 101.5 … 109.5 are.
        {"edges between pixel centres, outward",
         camera(1280, 720, 5),
         {{(100.4f - 640) / 72, -1}, {(110.6f - 640) / 72, 1}},
         {100, 288, 11, 144}},
        {"edges between pixel centres, inward",
         camera(1280, 720, 5),
         {{(100.6f - 640) / 72, -1}, {(110.4f - 640) / 72, 1}},
         {101, 288, 9, 144}},
        {"partly off the screen is cut to it", camera(1280, 720, 5), {{-20, -1}, {1, 30}}, {0, 0, 712, 432}},
        {"wholly off the screen covers nothing", camera(1280, 720, 5), {{20, 20}, {21, 21}}, {1280, 0, 0, 0}},
        {"thinner than a pixel between centres covers nothing",
         camera(1280, 720, 5),
         {{(100.6f - 640) / 72, -1}, {(101.4f - 640) / 72, 1}},
         {101, 288, 0, 144}},
    };
    for (const Case& c : cases) {
        Rect r = c.world.screenPixels(c.camera);
        EXPECT_EQ(r, c.pixels) << c.what << ": got " << r.x << ", " << r.y << ", " << r.w << " x " << r.h;
    }
}

}  // namespace
}  // namespace verdalis
