#include <gtest/gtest.h>

#include <cmath>

#include "engine/input.h"
#include "table/spin_controller.h"
#include "tests/table/match_scene_fixture.h"

namespace verdalis {
namespace {

using AimingTest = testing::MatchSceneTest;

using testing::wrap;

// A swipe of `dx` pixels below the cue ball after a press: the first step measures the swipe from the origin
// (reset at the press), so it always gets the largest factor; the next steps measure the swipe itself.
TEST_F(AimingTest, SwipeSpeedFactors) {
    Vec3 ball = pos(0);
    Vec2 s = engine->camera().worldToScreen({ball.x, ball.y - 1.2f, 0});
    engine->input().feed(PointerAction::Move, s);
    engine->input().feed(PointerAction::Down, s);
    engine->frame();
    struct Step {
        float dx;
        float expectDegrees;
    };
    // Mouse X is a tenth of a pixel (720-pixel screen); 90.14 pixels a unit; d = 300 x units moved.
    const float ppu = engine->camera().pixelsPerUnit();
    auto factor = [&](float px) {
        float d = 300.0f * px / ppu;
        float f = d < 1.5f ? 0.19999999f : d * 0.08f;
        return f > 6.0f ? 8.0f : f;
    };
    const Step steps[] = {{5.0f, 0.5f * 8.0f},
                          {10.0f, 1.0f * factor(10.0f)},
                          {20.0f, 2.0f * factor(20.0f)},
                          {30.0f, 3.0f * 8.0f},
                          {0.2f, 0.02f * 0.19999999f}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.dx);
        for (int i = 0; i < 4 && !cc().canCheckAnotherCueRotation; ++i) engine->frame();
        float before = cc().aimAngle();
        s.x += st.dx;
        engine->input().feed(PointerAction::Move, s);
        engine->runFrames(2);
        EXPECT_NEAR(wrap(cc().aimAngle() - before), st.expectDegrees, 1e-3);
    }
    engine->input().feed(PointerAction::Up, s);
    engine->runFrames(2);
}

TEST_F(AimingTest, AimCommandTurnsTheCueToAnAngleOrAPoint) {
    for (float target : {0.0f, 37.5f, 179.0f, 270.25f}) {
        command({{"cmd", "aim"}, {"angle", target}});
        EXPECT_NEAR(wrap(cc().aimAngle() - target), 0.0f, 0.03f) << target;
    }
    command({{"cmd", "aim"}, {"x", pos(0).x}, {"y", pos(0).y + 2.0f}});
    EXPECT_NEAR(cc().aimAngle(), 90.0f, 0.03f);
}

TEST_F(AimingTest, GuideLinesForAllowedAndRefusedFirstBalls) {
    clearTableBut({3, 8});
    place(0, -3.0f, -0.69f);
    place(8, 0.0f, -0.69f);
    place(3, -3.0f, 1.0f);
    engine->runFrames(2);
    command({{"cmd", "aim"}, {"angle", 0.0f}});
    engine->runFrames(2);
    // Before the groups, the 8 may not be hit first: the marker replaces the ring's line.
    EXPECT_TRUE(cc().wrongBall->activeSelf());
    EXPECT_FALSE(cc().circle->getComponent<PlainLine>()->enabled);
    EXPECT_FALSE(cc().ballCollideFirst);
    EXPECT_FALSE(cc().lineRenderer2->enabled);
    EXPECT_NEAR(cc().endPosition.x, 0.0f - 0.38f, 1e-3);
    // It stands where the ring would, touching the refused ball.
    const Vec3 marker = cc().wrongBall->transform().position();
    EXPECT_NEAR(std::hypot(marker.x - pos(8).x, marker.y - pos(8).y), 0.38f, 1e-3);

    command({{"cmd", "aim"}, {"angle", 90.0f}});
    engine->runFrames(2);
    EXPECT_FALSE(cc().wrongBall->activeSelf());
    EXPECT_TRUE(cc().ballCollideFirst);
    EXPECT_TRUE(cc().lineRenderer2->enabled);
    EXPECT_TRUE(cc().lineRenderer3->enabled);
    // The object-ball line runs on from ball 3 along the line of centres.
    EXPECT_NEAR(cc().lineRenderer3->points[0].y, 1.0f, 1e-3);
    EXPECT_GT(cc().lineRenderer3->points[1].y, 1.0f);

    command({{"cmd", "aim"}, {"angle", 180.0f}});
    engine->runFrames(2);
    EXPECT_FALSE(cc().wrongBall->activeSelf());  // a cushion: no marker, no extra lines
    EXPECT_TRUE(cc().circle->getComponent<PlainLine>()->enabled);
    EXPECT_FALSE(cc().lineRenderer2->enabled);
}

class HighTableAimingTest : public testing::MatchSceneTest {
protected:
    int tableNumber() override { return 4; }
};

TEST_F(HighTableAimingTest, ObjectBallAndDeflectionLinesNeverShow) {
    clearTableBut({3});
    place(0, -3.0f, -0.69f);
    place(3, -3.0f, 1.0f);
    engine->runFrames(2);
    command({{"cmd", "aim"}, {"angle", 90.0f}});
    engine->runFrames(2);
    EXPECT_TRUE(cc().ballCollideFirst);
    EXPECT_FALSE(cc().lineRenderer2->enabled);
    EXPECT_FALSE(cc().lineRenderer3->enabled);
}

// The contact point's sideways offset follows the aim: the same left drag gives the same side spin whichever
// way the shot runs (it used to move the point along the table's y axis, so a shot along y got none).
TEST_F(AimingTest, SideSpinIsTheSameForEveryAimDirection) {
    clearTableBut({});
    float spinZ[4];
    const float aims[4] = {0.0f, 90.0f, 180.0f, 270.0f};
    for (int i = 0; i < 4; ++i) {
        gm().stopTimer = false;
        cc().isServer = true;
        cc().shotMyTurnDone = false;
        place(0, -1.0f, -0.69f);
        engine->runFrames(2);
        command({{"cmd", "aim"}, {"angle", aims[i]}});
        command({{"cmd", "spin"}, {"x", -1.0f}, {"y", 0.0f}});
        EXPECT_NEAR(cc().trickShotSide, 0.05f, 1e-3);
        shotFrom = Log::count();
        command({{"cmd", "power"}, {"fraction", 0.2f}});
        engine->runFrames(1);
        spinZ[i] = ball(0).getComponent<Rigidbody>()->angularVelocity().z;
        Vec3 u{std::cos(aims[i] * kDeg2Rad), std::sin(aims[i] * kDeg2Rad), 0};
        Vec3 offset = cc().trickShotAdd;
        EXPECT_NEAR(u.cross(offset).z, 0.05f, 1e-3) << "left of the aim at " << aims[i];
        EXPECT_NEAR(u.dot(offset), 0.0f, 1e-4);
        ASSERT_TRUE(waitShotEnd());
        cc().getNewWhiteBallPosition(true);
    }
    EXPECT_GT(std::fabs(spinZ[0]), 1.0f);
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(spinZ[i], spinZ[0], 0.05f * std::fabs(spinZ[0])) << aims[i];
}

// A cut: without side spin the cue ball is put where the guide's ghost ball stood when it reaches
// the object ball; with side spin it squirts off the guide, meets the ball where its own path takes it and is
// not moved back (it used to jump sideways by the squirt at the contact), and the object ball leaves on the
// side the squirt gives it.
TEST_F(AimingTest, SideSpinSquirtsPastTheGhostBallInsteadOfBeingPutBackOnIt) {
    struct Case {
        const char* what;
        float spinX;  // the spin selector's drag; 0 for none
        bool correctedAtContact;
    };
    const Case cases[] = {
        {"no side spin", 0.0f, true}, {"left spin", -1.6f, false}, {"right spin", 1.6f, false}};
    float straightAngle = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTableBut({3});
        gm().stopTimer = false;
        cc().isServer = true;
        cc().shotMyTurnDone = false;
        place(0, -4.0f, -0.69f);
        place(3, 1.0f, -0.69f + 0.12f);
        engine->runFrames(2);
        command({{"cmd", "aim"}, {"angle", 0.0f}});
        if (c.spinX != 0.0f) command({{"cmd", "spin"}, {"x", c.spinX}, {"y", 0.0f}});
        ASSERT_TRUE(cc().ballCollideFirst);
        const Vec3 start3 = pos(3);
        shotFrom = Log::count();
        command({{"cmd", "power"}, {"fraction", 0.5f}});
        for (int i = 0; i < 600 && Vec3::distance(pos(3), start3) < 0.5f; ++i) engine->frame();
        const Vec3 moved = pos(3) - start3;
        const float angle = std::atan2(moved.y, moved.x) * kRad2Deg;
        ASSERT_TRUE(waitShotEnd());
        EXPECT_EQ(Log::containsSince(shotFrom, "fix pos"), c.correctedAtContact);
        // The 3 stands left of the aim. A left-side hit squirts the cue ball right, away from it: a thinner
        // hit sends the 3 off wider; a right-side hit squirts it into a fuller one.
        if (c.spinX == 0.0f) straightAngle = angle;
        if (c.spinX < 0.0f) {
            EXPECT_GT(angle, straightAngle + 3.0f);
        }
        if (c.spinX > 0.0f) {
            EXPECT_LT(angle, straightAngle - 3.0f);
        }
        cc().getNewWhiteBallPosition(true);
    }
}

// The first-contact correction belongs to its own shot: a soft shot that stops short of the ball it was
// aimed at leaves the cue ball where it stopped, and the cue ball later put beyond that ball by hand stays
// there (it used to be sent back to the old shot's ghost ball, which on a watching device moved its cue ball
// away from the shooter's).
TEST_F(AimingTest, ACueBallMovedAfterItsShotIsNotCorrectedForThatShot) {
    clearTableBut({3});
    gm().stopTimer = false;
    cc().isServer = true;
    cc().shotMyTurnDone = false;
    place(0, -4.0f, -0.69f);
    place(3, 1.0f, -0.69f);
    engine->runFrames(2);
    command({{"cmd", "aim"}, {"angle", 0.0f}});
    ASSERT_TRUE(cc().ballCollideFirst);
    shotFrom = Log::count();
    command({{"cmd", "power"}, {"fraction", 0.05f}});
    ASSERT_TRUE(waitShotEnd());
    ASSERT_LT(pos(0).x, 0.0f) << "the soft shot stops short of the 3";
    place(0, 3.0f, -0.69f);
    engine->runFrames(10);
    EXPECT_FALSE(Log::containsSince(shotFrom, "fix pos"));
    EXPECT_NEAR(pos(0).x, 3.0f, 1e-4f);
}

// The spin selector closes by a tap outside it or on its button, keeping the spin set, and the tap reaches
// nothing under it (the aim stays).
TEST_F(AimingTest, TheSpinSelectorClosesByATapOutsideItOrOnItsButton) {
    clearTableBut({});
    place(0, -1.0f, -0.69f);
    engine->runFrames(2);
    command({{"cmd", "aim"}, {"angle", 30.0f}});
    const Vec3 button = GameObject::findAny("CueSpin")->transform().position();
    const Vec3 selector = GameObject::findAny("cueSpinBallBig")->transform().position();
    auto tap = [&](Vec3 at) {
        for (const char* action : {"move", "down", "up"})
            command({{"cmd", "pointer"}, {"action", action}, {"x", at.x}, {"y", at.y}, {"space", "world"}});
        engine->runFrames(2);
    };
    struct Case {
        const char* what;
        Vec3 closeAt;
    };
    const Case cases[] = {{"a tap on the button", button},
                          {"a tap on the backdrop beside the selector", {selector.x - 4.0f, selector.y, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        command({{"cmd", "spin"}, {"x", -1.0f}, {"y", 0.5f}});
        const float side = cc().trickShotSide, height = cc().trickShotHeight;
        ASSERT_NE(side, 0.0f);
        tap(button);
        ASSERT_TRUE(cc().spinShowed) << "the button opens the selector";
        tap(c.closeAt);
        EXPECT_FALSE(cc().spinShowed);
        EXPECT_FLOAT_EQ(cc().trickShotSide, side);
        EXPECT_FLOAT_EQ(cc().trickShotHeight, height);
        EXPECT_NEAR(wrap(cc().aimAngle() - 30.0f), 0.0f, 0.05f) << "the tap did not aim";
        tap(button);
        EXPECT_TRUE(cc().spinShowed) << "and it opens again";
        tap(button);
    }
}

}  // namespace
}  // namespace verdalis
