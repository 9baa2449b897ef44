#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/line_renderer.h"

namespace verdalis {
namespace {

float widthAt(const StripGeometry& g, int point) {
    // Outer feather vertices are 0 and 3 of each point's four.
    return (g.vertices[std::size_t(point * 4)].position - g.vertices[std::size_t(point * 4 + 3)].position)
        .length();
}

TEST(LineStrip, StraightLineHasACoreAndAOnePixelFeatherEachSide) {
    struct Case {
        float width;
        float expectedOuter;  // full width including the feathers
        float coreAlpha;
    };
    for (Case c : {Case{6, 7, 1.0f}, Case{2, 3, 1.0f}, Case{0.5f, 2, 0.5f}}) {
        StripGeometry g =
            buildLineStrip({{0, 0}, {100, 0}}, {c.width, c.width}, {Color::white(), Color::white()}, false);
        ASSERT_EQ(g.vertices.size(), 8u);
        EXPECT_EQ(g.indices.size(), 18u);  // three lanes of two triangles
        EXPECT_NEAR(widthAt(g, 0), c.expectedOuter, 1e-4f) << c.width;
        EXPECT_FLOAT_EQ(g.vertices[0].color.a, 0.0f);  // feather fades out
        EXPECT_FLOAT_EQ(g.vertices[1].color.a, c.coreAlpha) << "thin lines fade instead of vanishing";
        // The strip is perpendicular to the line: both outer vertices share x.
        EXPECT_NEAR(g.vertices[0].position.x, g.vertices[3].position.x, 1e-4f);
    }
}

TEST(LineStrip, CornersAreMitredAndSharpTurnsCapped) {
    // A right angle: the mitre is √2 times the width; a hairpin is capped at twice the width.
    StripGeometry right = buildLineStrip({{0, 0}, {50, 0}, {50, 50}}, {10, 10, 10},
                                         {Color::white(), Color::white(), Color::white()}, false);
    EXPECT_NEAR(widthAt(right, 1), 11 * std::sqrt(2.0f), 0.01f);
    StripGeometry hairpin = buildLineStrip({{0, 0}, {50, 0}, {0, 1}}, {10, 10, 10},
                                           {Color::white(), Color::white(), Color::white()}, false);
    EXPECT_LE(widthAt(hairpin, 1), 2 * 11 + 0.01f);
}

TEST(LineStrip, RepeatedPointsAreDroppedAndLoopsClose) {
    StripGeometry g = buildLineStrip({{0, 0}, {0, 0}, {10, 0}}, {2, 2, 2},
                                     {Color::white(), Color::white(), Color::white()}, false);
    EXPECT_EQ(g.vertices.size(), 8u);
    StripGeometry none = buildLineStrip({{5, 5}, {5, 5}}, {2, 2}, {Color::white(), Color::white()}, false);
    EXPECT_TRUE(none.indices.empty());
    // A square drawn as a loop whose last point repeats the first: four points, four segments.
    std::vector<Vec2> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    StripGeometry loop =
        buildLineStrip(square, std::vector<float>(5, 2), std::vector<Color>(5, Color::white()), true);
    EXPECT_EQ(loop.vertices.size(), 16u);
    EXPECT_EQ(loop.indices.size(), 4u * 18u);
}

TEST(LineStrip, CirclePointsFollowTheRingLayout) {
    // 20 segments from 20°: 21 points, the last equal to the first, all at the radius, measured from +y.
    LineRenderer line;
    line.setCircle(0.18f, 20, 20);
    ASSERT_EQ(line.positionCount(), 21);
    EXPECT_NEAR(line.getPosition(0).x, std::sin(20 * kDeg2Rad) * 0.18f, 1e-6f);
    EXPECT_NEAR(line.getPosition(0).y, std::cos(20 * kDeg2Rad) * 0.18f, 1e-6f);
    EXPECT_NEAR((line.getPosition(20) - line.getPosition(0)).magnitude(), 0, 1e-5f);
    for (int i = 0; i < 21; ++i) EXPECT_NEAR(line.getPosition(i).magnitude(), 0.18f, 1e-5f);
    EXPECT_FALSE(line.useWorldSpace);
}

}  // namespace
}  // namespace verdalis
