#include <gtest/gtest.h>

#include "engine/time.h"
#include "tests/table/match_scene_fixture.h"

namespace verdalis {
namespace {

class TurnClockTest : public testing::MatchSceneTest {
protected:
    GameControllerScript& hud() { return *gm().gameControllerScript.get(); }
    PlainAnimator& bubbleAnimator() {
        return *GameObject::findAny("MessageBubble")->getComponent<PlainAnimator>();
    }
};

// 60 s of virtual time with nobody at the table: judged as a shot that touched nothing.
TEST_F(TurnClockTest, OfflineTimeOutPassesTheTurnWithTheCueBallInHand) {
    struct Case {
        bool afterBreak;
        const char* fault;
    };
    for (Case c : {Case{false, "Golpe invalido"}, Case{true, "La tacadora no tocó otra bola"}}) {
        SCOPED_TRACE(c.fault);
        std::size_t from = Log::count();
        gm().ballsStriked = c.afterBreak;
        int before = gm().offlinePlayerTurn;
        hud().resetTimers(before, false);
        engine->runFrames(59 * 60);
        EXPECT_EQ(gm().offlinePlayerTurn, before) << "not before the minute";
        EXPECT_GT(hud().currentTimePlayer, 0.0f);
        EXPECT_TRUE(hud().timeSoundsStarted);
        EXPECT_EQ(
            GameObject::findAny("AvatarClock" + std::to_string(before))->getComponent<PlainSprite>()->picture,
            "clockLimit");
        engine->runFrames(2 * 60);
        EXPECT_TRUE(Log::containsSince(from, std::string("Fault: ") + c.fault));
        EXPECT_NE(gm().offlinePlayerTurn, before);
        EXPECT_TRUE(gm().hasCueInHand);
        EXPECT_TRUE(cc().ballHand->activeSelf());
        EXPECT_EQ(hud().currentImage, gm().offlinePlayerTurn);
        if (!c.afterBreak) {
            EXPECT_NEAR(pos(0).x, -2.9f, 1e-3);
        }
        // The texts queue in the bubble, 6 s apart; the last posted shows on top. Jugador 1's clock posts the
        // time-out after the turn change's texts, Jugador 2's before them (so it shows first, at once).
        if (before == 1) {
            engine->runFrames(7 * 60);
            EXPECT_EQ(bubble(), "Tu se acabó el tiempo");
        } else {
            EXPECT_EQ(bubble(), "Tu se acabó el tiempo");
            engine->runFrames(7 * 60);
            EXPECT_EQ(bubble(), "Turno de Jugador 1");
        }
        engine->runFrames(6 * 60);
    }
}

TEST_F(TurnClockTest, BubbleSpacesTextsSixSecondsApartTheLaterOnTop) {
    engine->runFrames(7 * 60);  // past the opening message's window
    hud().showMessage("primero");
    double shownAt = Time::time();
    EXPECT_EQ(bubble(), "primero");
    engine->runFrames(60);
    hud().showMessage("segundo");
    engine->runFrames(60);
    hud().showMessage("tercero");
    std::size_t shows = bubbleAnimator().played.size();
    driver->runUntil([&] { return Time::time() >= shownAt + 5.9; }, 1000);
    EXPECT_EQ(bubble(), "primero");
    EXPECT_EQ(bubbleAnimator().current, "HideBubble");  // shown for 5 s
    driver->runUntil([&] { return Time::time() >= shownAt + 6.05; }, 100);
    EXPECT_EQ(bubble(), "tercero");
    EXPECT_EQ(bubbleAnimator().played.size(), shows + 2 + 1);  // hide, then both texts
    EXPECT_EQ(bubbleAnimator().current, "ShowBubble");
    EXPECT_TRUE(logged("Show message with delay"));
}

TEST_F(TurnClockTest, TurnTextsNameThePlayer) {
    engine->runFrames(7 * 60);
    hud().resetTimers(2, true);
    EXPECT_EQ(bubble(), "Turno de Jugador 2");
    EXPECT_EQ(hud().currentImage, 2);
    EXPECT_FALSE(gm().stopTimer);
}

}  // namespace
}  // namespace verdalis
