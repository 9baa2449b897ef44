/*
 * Checks where the cue ball may be put by hand, where it returns to the table, and how its
 * visibility and collider follow. The tests set the game flags and ball positions directly, then
 * drag through the `hand` command or call the cue controller's return method, and read the
 * resulting state. Frames are run after a direct change so that the scene takes it up before it is
 * checked.
 */
#include <gtest/gtest.h>

#include "tests/table/match_scene_fixture.h"

namespace verdalis {
namespace {

using BallInHandTest = testing::MatchSceneTest;

TEST_F(BallInHandTest, DragIsClampedToThePlacementAreaOfTheStage) {
    struct Case {
        const char* name;
        bool afterBreak;
        float x, y;
        float expectX, expectY;
    };
    const Case cases[] = {
        {"before the break, x 0 stops at the head string", false, 0.0f, -0.69f, -2.735605f, -0.69f},
        {"after the break, x 0 is free", true, 0.0f, -0.69f, 0.0f, -0.69f},
        {"exactly the lower bound stays", false, -5.165136f, -0.69f, -5.165136f, -0.69f},
        {"below the bed goes to the lowest y", true, -1.0f, -3.6f, -1.0f, -3.097622f},
        {"above the bed goes to the highest y", true, -1.0f, 2.3f, -1.0f, 1.804678f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Picks the area: while false, x is capped at -2.735605, so a drag to 0 stops there; once
        // true, 0 is allowed.
        gm().ballsStriked = c.afterBreak;
        gm().hasCueInHand = true;
        // A start inside both areas, so a drag that did nothing would fail the position checks.
        place(0, -3.5f, -0.69f);
        engine->runFrames(2);
        command({{"cmd", "hand"}, {"x", c.x}, {"y", c.y}});
        EXPECT_NEAR(pos(0).x, c.expectX, 1e-4);
        EXPECT_NEAR(pos(0).y, c.expectY, 1e-4);
        EXPECT_FALSE(cc().movingWhiteBall);
        EXPECT_FALSE(cc().whiteBallLimits->activeSelf());
        // Still in hand after the release: the marker is back, over the ball where it was let go.
        ASSERT_TRUE(cc().ballHand->activeSelf());
        EXPECT_NEAR(cc().ballHand->transform().position().x, c.expectX, 1e-4);
        EXPECT_NEAR(cc().ballHand->transform().position().y, c.expectY, 1e-4);
    }
}

TEST_F(BallInHandTest, DragOntoAnotherBallLeavesTheCueBallWhereItWas) {
    // Without this the drop at x -1.2 would be clamped to the head string, well clear of ball 3,
    // and the overlap would go untested.
    gm().ballsStriked = true;
    place(0, -3.5f, -0.69f);
    place(3, -1.0f, 0.0f);
    engine->runFrames(2);
    command({{"cmd", "hand"}, {"x", -1.2f}, {"y", 0.1f}});  // 0.22 from ball 3's centre
    EXPECT_NEAR(pos(0).x, -3.5f, 1e-4);
    EXPECT_NEAR(pos(0).y, -0.69f, 1e-4);
}

TEST_F(BallInHandTest, ReturnSpotStepsLeftPastBallsOnTheSpot) {
    place(5, 0.0f, -0.69f);
    place(6, -0.1f, -0.69f);
    engine->runFrames(2);
    cc().getNewWhiteBallPosition(true);
    // Candidates 0, -0.1, ... : the first with no ball closer than 0.38 is 0.4 left of ball 6.
    EXPECT_NEAR(pos(0).x, -0.5f, 1e-3);
    EXPECT_NEAR(pos(0).y, -0.69f, 1e-4);
    // With false the ball goes behind the head string instead, where balls 5 and 6 are not in the
    // way.
    cc().getNewWhiteBallPosition(false);
    EXPECT_NEAR(pos(0).x, -2.9f, 1e-4);
    EXPECT_TRUE(behaviour(0).ballActive);
}

TEST_F(BallInHandTest, PendingHideOfAPocketedCueBallDoesNotHideItOnceBack) {
    pot(0, 1);
    EXPECT_FALSE(behaviour(0).ballActive);
    cc().getNewWhiteBallPosition(true);
    // Well past the quarter-second hide delay, so a hide still pending from the pot would show up
    // here.
    engine->runFrames(60);
    EXPECT_TRUE(behaviour(0).ballActive);
    EXPECT_TRUE(behaviour(0).meshVisible());
    EXPECT_NEAR(pos(0).x, 0.0f, 1e-4);

    // Left alone, the same pot hides the ball a quarter second later.
    pot(0, 1);
    engine->runFrames(20);
    EXPECT_FALSE(behaviour(0).meshVisible());
}

TEST_F(BallInHandTest, CueBallInHandIsATriggerUntilThePowerSliderIsHeld) {
    SphereCollider& body = *ball(0).getComponent<SphereCollider>();
    EXPECT_TRUE(body.isTrigger());
    EXPECT_FLOAT_EQ(body.radius(), 1.0f);
    // Clears the flag directly, without the slider; the collider changes on the next frame.
    gm().hasCueInHand = false;
    engine->runFrames(1);
    EXPECT_FALSE(body.isTrigger());
    EXPECT_FLOAT_EQ(body.radius(), 0.5f);
}

}  // namespace
}  // namespace verdalis
