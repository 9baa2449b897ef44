// Shots struck through the driver on the real physics: the ball goes down, the rules judge it.
#include <gtest/gtest.h>

#include "tests/table/match_scene_fixture.h"

namespace verdalis {
namespace {

using PottingTest = testing::MatchSceneTest;

// Works in the table plane: the result keeps the z of `from`. A negative distance steps away from
// `to`.
Vec3 towards(Vec3 from, Vec3 to, float distance) {
    Vec3 d = (to - from);
    d.z = 0;
    return from + d.normalized() * distance;
}

TEST_F(PottingTest, CueBallPocketedComesBackOnTheCentreSpot) {
    gm().ballsStriked = true;
    Vec3 pocket = pocketCentre(1);
    Vec3 start{-4.4f, 1.0f, -0.24f};
    command({{"cmd", "hand"}, {"x", start.x}, {"y", start.y}});
    shoot(pocket.x, pocket.y, 0.3f);
    ASSERT_TRUE(waitShotEnd());
    EXPECT_TRUE(logged("Disable White ball"));
    EXPECT_TRUE(logged("Fault: Metió la bola Blanca"));
    EXPECT_NEAR(pos(0).x, 0.0f, 1e-3);
    EXPECT_NEAR(pos(0).y, -0.69f, 1e-3);
    EXPECT_TRUE(behaviour(0).ballActive);
    // Position and ballActive must be right as soon as the shot ends; the mesh is given 60 more
    // frames to show again.
    engine->runFrames(60);
    EXPECT_TRUE(behaviour(0).meshVisible());
    EXPECT_EQ(gm().offlinePlayerTurn, 2);
    EXPECT_TRUE(gm().hasCueInHand);
}

// ballsStriked is left unset here, unlike in the test above, so this shot is judged as the break.
TEST_F(PottingTest, EightDownOnTheBreakLosesAndTheBannerLeadsToTheMenu) {
    clearTableBut({8});
    Vec3 pocket = pocketCentre(4);
    Vec3 eight = towards(pocket, {-3.0f, -0.69f, 0}, 1.0f);
    place(8, eight.x, eight.y);
    // Puts the cue ball 1.2 behind the eight, which is itself 1.0 from the pocket. All three are
    // in line, so aiming at the pocket strikes the eight full on.
    Vec3 cue = towards(eight, pocket, -1.2f);
    engine->runFrames(2);
    command({{"cmd", "hand"}, {"x", cue.x}, {"y", cue.y}});
    shoot(pocket.x, pocket.y, 0.35f);
    ASSERT_TRUE(waitShotEnd());
    EXPECT_TRUE(logged("Poted 8 ball - game over"));
    EXPECT_TRUE(gm().iLost);
    GameObject* banner = GameObject::findAny("YouWinMessage");
    ASSERT_TRUE(banner->activeSelf());
    // The same banner object serves both results, so the picture tells a loss from a win.
    EXPECT_EQ(banner->getComponent<PlainSprite>()->picture, "youLoseBanner");
    EXPECT_GE(driver->runUntil([&] { return engine->scenes().activeSceneName() == "Menu"; }, 400), 0);
}

}  // namespace
}  // namespace verdalis
