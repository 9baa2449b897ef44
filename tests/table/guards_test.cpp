/*
 * Checks two components that keep balls from overlapping, and the text of the prize label. The
 * first two tests run in the offline match scene of the fixture: they set up balls by hand, let
 * frames pass so the components see the new positions, then read where the ball ended up. The
 * label test calls a static function and needs no scene.
 */
#include <gtest/gtest.h>

#include "engine/physics/match_table_objects.h"
#include "table/dont_go_throught_things.h"
#include "table/find_new_white_ball_position.h"
#include "tests/table/match_scene_fixture.h"

namespace verdalis {
namespace {

using GuardsTest = testing::MatchSceneTest;

TEST_F(GuardsTest, FastBodyIsPutBackWhereItWouldHaveTouched) {
    clearTableBut({3, 5});
    place(3, 0.0f, -0.69f);
    place(5, -1.0f, -0.69f);
    ball(5).addComponent<DontGoThroughtThings>();
    engine->runFrames(2);
    // A jump across ball 3 in one step: the cast from the last position meets it 0.62 further on.
    ball(5).transform().setPosition({1.0f, -0.69f, -0.24f});
    engine->runFrames(1);
    // Each ball has radius 0.19, so the centres touch 0.38 apart: -1.0 + 0.62 = -0.38.
    EXPECT_NEAR(pos(5).x, -0.38f, 1e-3);
    // A move shorter than the ball's own extent is left alone.
    place(5, -2.0f, 1.0f);
    engine->runFrames(1);
    ball(5).transform().setPosition({-1.9f, 1.0f, -0.24f});
    engine->runFrames(1);
    EXPECT_NEAR(pos(5).x, -1.9f, 1e-3);
}

TEST_F(GuardsTest, ProbeFindsTheFirstFreeSpotLeftOfTheCentre) {
    place(5, 0.0f, -0.69f);
    place(6, -0.1f, -0.69f);
    GameObject& probe = GameObject::create("WhiteBallProbe");
    probe.transform().setLocalScale({0.38f, 0.38f, 0.38f});
    SphereCollider& sphere = probe.addComponent<SphereCollider>();
    sphere.setRadius(0.5f);
    sphere.setTrigger(true);
    FindNewWhiteBallPosition& finder = probe.addComponent<FindNewWhiteBallPosition>();
    finder.ballHand = cc().ballHand;
    engine->runFrames(2);
    finder.findNewPosition();
    EXPECT_TRUE(finder.triggerCollides);
    EXPECT_GE(driver->runUntil([&] { return !finder.findNew; }, 60), 0);
    // The probe's radius is 0.5 * 0.38 = 0.19. Beside the ball at -0.1 it is clear only beyond
    // -0.48, hence -0.5.
    EXPECT_NEAR(pos(0).x, -0.5f, 1e-3);
    EXPECT_NEAR(pos(0).y, -0.69f, 1e-3);
    EXPECT_TRUE(logged("Trigger exit"));

    // Started on a free spot, it stays there.
    place(5, 3.0f, 1.0f);
    place(6, 3.5f, 1.0f);
    engine->runFrames(2);
    finder.findNewPosition();
    EXPECT_FALSE(finder.triggerCollides);
    engine->runFrames(2);
    EXPECT_FALSE(finder.findNew);
    EXPECT_NEAR(pos(0).x, 0.0f, 1e-3);
}

TEST(PrizeLabel, PotOfTheTwoStakes) {
    struct Case {
        long long stake;
        const char* label;
    };
    // The stake is doubled before it is shortened: 499 gives 998 and stays plain, 500 gives 1000
    // and becomes 1k.
    for (Case c : {Case{1000, "2k"}, Case{750, "1.5k"}, Case{499, "998"}, Case{500, "1k"},
                   Case{2500000, "5M"}, Case{750000, "1.5M"}, Case{0, "0"}}) {
        EXPECT_EQ(CueController::prizeLabel(c.stake, false), c.label) << c.stake;
    }
    EXPECT_EQ(CueController::prizeLabel(1000, true), "Practice");
}

}  // namespace
}  // namespace verdalis
