#include <gtest/gtest.h>

#include "rules/poted_balls_gui_controller.h"
#include "tests/table/match_scene_fixture.h"

namespace verdalis {
namespace {

class TrayTest : public testing::MatchSceneTest {
protected:
    PotedBallsGUIController& tray() {
        return *GameObject::findAny("PotedBallsGUI")->getComponent<PotedBallsGUIController>();
    }
    float X() { return GameObject::findAny("PotedBallsGUI")->transform().position().x; }
    GameObject* icon(int slot) { return (*tray().balls)[std::size_t(slot)].get(); }
    float iconX(int slot) { return icon(slot)->transform().position().x; }
};

TEST_F(TrayTest, IconsOfBothGroupsOnTheirSides) {
    struct Case {
        bool ownSolid;
        float firstSolid, solidStep, firstStripe, stripeStep;  // slot 0 and slot 14 positions, then steps
    };
    for (Case c : {Case{true, -5.3f, 0.5f, 2.3f, -0.5f}, Case{false, 5.3f, -0.5f, -2.3f, 0.5f}}) {
        SCOPED_TRACE(c.ownSolid);
        tray().showPotedBalls(c.ownSolid);
        ASSERT_TRUE(tray().built());
        EXPECT_EQ(icon(7), nullptr) << "the 8 has no icon";
        for (int i = 0; i < 7; ++i) {
            EXPECT_NEAR(iconX(i), X() + c.firstSolid + c.solidStep * float(i), 1e-4) << "solid slot " << i;
            EXPECT_NEAR(iconX(14 - i), X() + c.firstStripe - c.stripeStep * float(i), 1e-4)
                << "stripe " << 14 - i;
            EXPECT_EQ(icon(i)->getComponent<PlainSprite>()->picture, "ballIcon" + std::to_string(i + 1));
            EXPECT_EQ(icon(14 - i)->getComponent<PlainSprite>()->picture,
                      "ballIcon" + std::to_string(15 - i));
        }
        EXPECT_TRUE(GameObject::findAny("BallsTypeMessage")->activeSelf());
    }
}

TEST_F(TrayTest, BallDroppedBeforeTheTrayExistsAppearsMissing) {
    tray().hidePotedBall(4);
    tray().hidePotedBall(11);
    EXPECT_FALSE(tray().built());
    tray().showPotedBalls(true);
    EXPECT_FALSE(icon(4)->activeSelf());
    EXPECT_FALSE(icon(11)->activeSelf());
    EXPECT_TRUE(icon(3)->activeSelf());
    EXPECT_NEAR(iconX(4), X() - 5.3f + 2.0f, 1e-4) << "placed like the others";
}

TEST_F(TrayTest, RemovingIconThreeMovesIconsZeroToTwo) {
    tray().showPotedBalls(true);
    float before[7];
    for (int i = 0; i < 7; ++i) before[i] = iconX(i);
    tray().hidePotedBall(3);
    EXPECT_FALSE(icon(3)->getComponent<PlainSprite>()->visible);
    engine->runFrames(40);  // the removal animation ends
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(iconX(i), before[i] + 0.5f, 1e-4) << i;
    for (int i = 4; i < 7; ++i) EXPECT_NEAR(iconX(i), before[i], 1e-4) << i;
}

TEST_F(TrayTest, FirstPotBuildsTheTrayAndTheEightNeverTouchesIt) {
    gm().ballsStriked = true;
    touch(0, "Ball3");
    pot(3, 1);
    ASSERT_TRUE(tray().built());
    EXPECT_FALSE(icon(2)->getComponent<PlainSprite>()->visible);
    EXPECT_TRUE(logged("REMOVE_REMOVE: 2"));
    std::size_t removed = tray().removedBallsSolid.size() + tray().removedBallsStriped.size();
    pot(8, 2);
    EXPECT_EQ(tray().removedBallsSolid.size() + tray().removedBallsStriped.size(), removed);
}

}  // namespace
}  // namespace verdalis
