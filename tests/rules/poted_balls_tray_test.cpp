/*
 * Checks the tray of ball icons: where each icon stands, and which ones go when balls are potted.
 * A slot is the ball number minus one, so 0-6 hold solids, 8-14 stripes, and 7 stays null for the
 * eight. Some tests drive the controller directly with showPotedBalls and hidePotedBall; others
 * pot balls through the match rules and inspect the tray that results.
 */
#include <gtest/gtest.h>

#include <cmath>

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

// Online the left half is this device's player's group, as the caller names it.
TEST_F(TrayTest, IconsOfBothGroupsOnTheirSides) {
    struct Case {
        bool ownSolid;
        // Steps are per rising slot number, hence the minus in the stripe check, which counts down
        // from 14. With ownSolid true, slot 14 lies 2.3 right of the tray's x and slot 8 at 2.3 +
        // 6 * 0.5 = 5.3.
        float firstSolid, solidStep, firstStripe, stripeStep;  // slot 0 and slot 14 positions, then steps
    };
    gm().offlineMode = false;
    for (Case c : {Case{true, -5.3f, 0.5f, 2.3f, -0.5f}, Case{false, 5.3f, -0.5f, -2.3f, 0.5f}}) {
        SCOPED_TRACE(c.ownSolid);
        // The second pass reuses the tray built by the first, so the positions alone prove that
        // the sides were swapped.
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

// On one device each group's row lies under the plate of the player who owns it (Jugador 1, plate 1, on the
// left), whoever potted first and whatever they potted; the groups message shows the shooter's group.
TEST_F(TrayTest, OfflineEachRowIsUnderItsOwnersPlate) {
    struct Case {
        int shooter;
        int potted;
    };
    for (Case c : {Case{1, 3}, Case{1, 12}, Case{2, 3}, Case{2, 12}}) {
        SCOPED_TRACE("Jugador " + std::to_string(c.shooter) + " pots " + std::to_string(c.potted));
        // gtest's own SetUp comes before the first TearDown and its own TearDown after the last
        // SetUp, so the calls stay paired. State such as ballsStriked has to be set again after
        // each restart.
        TearDown();  // a fresh match for each case
        SetUp();
        gm().ballsStriked = true;
        if (c.shooter == 2) endShotAsStruck();  // Jugador 1 touches nothing
        ASSERT_EQ(gm().offlinePlayerTurn, c.shooter);
        touch(0, "Ball" + std::to_string(c.potted));
        pot(c.potted, 1);
        ASSERT_TRUE(tray().built());
        // Holds in all four cases: even when Jugador 1 pots the 12, a stripe, he is given the
        // solids.
        EXPECT_TRUE(gm().offlinePlayer1OwnSolid);
        float plate1 = GameObject::findAny("Plate1")->transform().position().x;
        float plate2 = GameObject::findAny("Plate2")->transform().position().x;
        for (int slot : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}) {
            bool solid = slot < 7;
            float x = iconX(slot);
            // A full row is 6 * 0.5 = 3 units wide, so its end icons lie 1.5 from its middle; the
            // tolerance of 2 covers them.
            EXPECT_LT(std::fabs(x - (solid ? plate1 : plate2)), 2.0f) << "slot " << slot << " at " << x;
        }
        bool shooterSolids = c.shooter == 1;
        EXPECT_EQ(GameObject::findAny("BallsTypeMessage")->getComponent<PlainSprite>()->picture,
                  shooterSolids ? "solidsMessage" : "stripesMessage");
    }
}

// Hiding works in either order: a slot hidden before the build is remembered and its icon comes up
// inactive, yet still gets its normal place, for slot 4 at -5.3 + 4 * 0.5.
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

// The icon turns invisible at once, but its neighbours need frames to slide. Slots 0-2 each move
// one step of 0.5, so slot 2 ends where slot 3 stood, while 4-6 stay put.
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
    // Both lists are summed, so the eight would be noticed whichever group it was wrongly filed
    // under.
    std::size_t removed = tray().removedBallsSolid.size() + tray().removedBallsStriped.size();
    pot(8, 2);
    EXPECT_EQ(tray().removedBallsSolid.size() + tray().removedBallsStriped.size(), removed);
}

}  // namespace
}  // namespace verdalis
