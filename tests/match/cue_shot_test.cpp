// The cue's computations: the strike from the slider's steps, the cue's power and the spin; the aim angle and
// the swipe's turn; the guide lines' deflection side.
#include "match/cue_shot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace verdalis::cueplay {
namespace {

void expectNear(Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5) << what;
}

struct StrikeCase {
    const char* name;
    Vec3 detector;  // the ball is at the origin
    int steps, cuePower;
    float side, height;
    Vec3 impulse, offset;
};

TEST(Strike, ImpulseAlongTheAimAndTheSpinAcrossIt) {
    const Vec3 ball{0, 0, 0};
    for (const StrikeCase& c : {
             StrikeCase{"no steps, no impulse", {-1, 0, 0}, 0, 5, 0, 0, {0, 0, 0}, {0, 0, 0}},
             StrikeCase{"full slider, basic cue", {-1, 0, 0}, 50, 0, 0, 0, {1.55f, 0, 0}, {0, 0, 0}},
             StrikeCase{"full slider, power 9", {0, 2, 0}, 50, 9, 0, 0, {0, -2.0f, 0}, {0, 0, 0}},
             StrikeCase{
                 "left spin aiming +x lies at +y", {-1, 0, 0}, 10, 0, 0.1f, 0, {0.31f, 0, 0}, {0, 0.1f, 0}},
             StrikeCase{
                 "left spin aiming -y lies at +x", {0, 3, 0}, 10, 0, 0.1f, 0, {0, -0.31f, 0}, {0.1f, 0, 0}},
             StrikeCase{"height is along z whatever the aim",
                        {0, 3, 0},
                        10,
                        0,
                        0,
                        -0.05f,
                        {0, -0.31f, 0},
                        {0, 0, -0.05f}},
         }) {
        Strike s = strikeFor(ball, c.detector, c.steps, c.cuePower, c.side, c.height);
        // Along the aim (side spin adds a sideways part, the squirt, tested below).
        Vec3 aim = s.direction.normalized();
        expectNear(aim * s.impulse.dot(aim), c.impulse, c.name);
        expectNear(s.contactOffset, c.offset, c.name);
        expectNear(s.contactPoint, ball + c.offset, c.name);
    }
}

// The aim is normalised before its z is dropped: a detector off the plane shortens the impulse.
TEST(Strike, DetectorOffThePlaneShortensTheAim) {
    Strike s = strikeFor({0, 0, 0}, {-3, 0, -4}, 50, 0, 0, 0);
    expectNear(s.direction, {0.6f, 0, 0}, "direction");
    expectNear(s.impulse, {0.6f * 1.55f, 0, 0}, "impulse");
}

// Squirt: the ball leaves off the aim, away from the side struck, by what Alciatore's technical proof A-31
// gives: 1.5-3.9 degrees for a tip 0.434 R off centre (the spin selector's edge, 1.65 x 1/20 world units),
// depending on the cue; less nearer the centre; nothing without side offset, where the strike is exactly
// the one along the aim.
TEST(Strike, SideSpinSquirtsTheBallAwayFromTheSideStruck) {
    const float R = 0.19f, edge = 1.65f / 20.0f;
    struct Case {
        const char* name;
        float side, height;  // world units, left of the aim and along z
        float minDegrees, maxDegrees;
    };
    for (const Case& c : {
             Case{"left edge: to the right", edge, 0, -3.9f, -1.5f},
             Case{"right edge: to the left", -edge, 0, 1.5f, 3.9f},
             Case{"half way: about half", 0.5f * edge, 0, -2.0f, -0.75f},
             Case{"side with draw: a little less", 0.3f * R, 0.3f * R, -2.0f, -1.0f},
             Case{"a hair off centre: a hair", 0.001f, 0, -0.05f, -0.0001f},
             Case{"follow, no side: none", 0, -0.4f * R, 0, 0},
         }) {
        SCOPED_TRACE(c.name);
        float degrees = squirtDegrees(c.side, c.height);
        EXPECT_GE(degrees, c.minDegrees);
        EXPECT_LE(degrees, c.maxDegrees);
        for (Vec3 detector : {Vec3{-1, 0, 0}, Vec3{2, 3, 0}}) {
            Strike s = strikeFor({0, 0, 0}, detector, 40, 3, c.side, c.height);
            Vec3 aim = s.direction.normalized();
            float across = aim.x * s.impulse.y - aim.y * s.impulse.x, along = aim.dot(s.impulse);
            EXPECT_NEAR(std::atan2(across, along) * 57.29578f, degrees, 1e-3);
            EXPECT_NEAR(along, 40 * (4 * 0.001f + 0.03f), 1e-5) << "the push along the aim is unchanged";
            if (c.side == 0) {
                EXPECT_EQ(s.impulse, s.direction * (40.0f * ((3.0f + 1.0f) * 0.001f + 0.03f)));
            }
        }
    }
}

TEST(Aim, AngleIsTheDirectionThroughTheBallInZeroTo360) {
    struct Case {
        Vec3 detector;
        float degrees;
    };
    for (const Case& c : {Case{{-1, 0, 0}, 0.0f}, Case{{0, -1, 0}, 90.0f}, Case{{1, 0, 0}, 180.0f},
                          Case{{0, 1, 0}, 270.0f}, Case{{1, 1, 0}, 225.0f}}) {
        EXPECT_NEAR(aimAngleDegrees({0, 0, 0}, c.detector), c.degrees, 1e-4) << c.degrees;
    }
}

// A drag turns the cue the way it goes round the ball: the same horizontal drag turns it one way below the
// ball and the other above it; slow drags are slowed down, fast ones jump to 8 times.
TEST(Aim, SwipeTurnFollowsTheDragAroundTheBall) {
    const Vec3 ball{0, 0, 0};
    struct Case {
        const char* name;
        float mx, my;
        Vec3 pointer, last;
        float turn;
    };
    for (const Case& c : {
             Case{"right, below, slow", 1, 0, {0, -1, 0}, {0, -1, 0}, 0.19999999f},
             Case{"right, above, slow", 1, 0, {0, 1, 0}, {0, 1, 0}, -0.19999999f},
             Case{"up, right of the ball", 0, 1, {1, 0, 0}, {1, 0, 0}, 0.19999999f},
             Case{"up, left of the ball", 0, 1, {-1, 0, 0}, {-1, 0, 0}, -0.19999999f},
             Case{"moderate: factor 0.08 per unit of d", 1, 0, {0.01f, -1, 0}, {0, -1, 0}, 0.24f},
             Case{"fast: beyond 6 the factor is 8", 1, 0, {0.3f, -1, 0}, {0, -1, 0}, 8.0f},
         }) {
        EXPECT_NEAR(swipeTurnDegrees(c.mx, c.my, c.pointer, ball, c.last), c.turn, 1e-4) << c.name;
    }
}

// The cue ball rolls on past the object ball to the side away from it, and forward: the object ball cut to
// the left sends the cue ball to the right, and the other way round.
TEST(GuideLines, DeflectionGoesForwardAndAwayFromTheObjectBall) {
    const Vec3 cueBall{-2, 0, -3}, ghost{0, 0, -3};
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        Vec3 object{0.3f, 0.2f * side, -3};
        GuideLines g = guideLines(cueBall, ghost, object, 0);
        expectNear(g.objectFrom, object, "object path starts at its centre");
        expectNear(g.objectTo, object + (object - ghost), "and runs on along ghost to object");
        expectNear(g.deflectionFrom, ghost, "deflection from the ghost ball");
        Vec3 d = g.deflectionTo - ghost;
        EXPECT_GT(d.x, 0) << "forward";
        EXPECT_LT(d.y * side, 0) << "away from the object ball's side";
        EXPECT_NEAR(d.dot(object - ghost), 0, 1e-6) << "square to the object path";
    }
    GuideLines longer = guideLines(cueBall, ghost, {0.3f, 0.2f, -3}, 4);
    expectNear(longer.objectTo - longer.objectFrom, Vec3{0.3f, 0.2f, 0} * 2.0f, "aim 4 doubles the lines");
}

}  // namespace
}  // namespace verdalis::cueplay
