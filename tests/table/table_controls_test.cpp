// The controls a player meets at the table beyond the swipe and the slider, acted through the driver as a
// player would: a tap on the cloth aims, the fine-aim buttons turn the cue by a little (and online tell the
// watcher, as a swipe does), a refused placement of the ball in hand is marked, the back key opens the
// match's menu with the sound switch, and the first match explains the controls once.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/settings.h"
#include "engine/ui/button.h"
#include "engine/ui/text.h"
#include "match/match_events.h"
#include "scenes/match_menu.h"
#include "table/fine_aim_button.h"
#include "tests/table/match_scene_fixture.h"

namespace verdalis {
namespace {

using TableControlsTest = testing::MatchSceneTest;

using testing::wrap;

class AfterTheBreakTest : public TableControlsTest {
protected:
    // After the break, with the cue ball where the case puts it.
    void SetUp() override {
        TableControlsTest::SetUp();
        gm().ballsStriked = true;
        gm().hasCueInHand = false;
        if (GameObject* hand = cc().ballHand.get()) hand->setActive(false);
    }
    void pointer(const char* action, float x, float y) {
        command({{"cmd", "pointer"}, {"action", action}, {"x", x}, {"y", y}, {"space", "world"}});
    }
    void tap(float x, float y) {
        for (const char* action : {"move", "down", "up"}) pointer(action, x, y);
        engine->runFrames(2);
    }
};

TEST_F(AfterTheBreakTest, ATapOnTheClothTurnsTheCueTowardsIt) {
    clearTableBut({});
    place(0, -1.0f, -0.69f);
    engine->runFrames(2);
    struct Case {
        const char* what;
        float x, y;
        float expectAngle;  // NAN: the aim stays as it was
    };
    const Case cases[] = {
        {"a tap right of the ball", 2.0f, -0.69f, 0.0f},
        {"a tap up and to the left", -3.0f, 1.31f, 135.0f},
        {"a tap near the foot cushion, low", 5.0f, -3.0f, std::atan2(-2.31f, 6.0f) * kRad2Deg},
        {"a tap on the rail aims nothing", 2.0f, 2.45f, NAN},
        {"a tap on the cue ball aims nothing", -1.0f, -0.69f, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        command({{"cmd", "aim"}, {"angle", -90.0f}});
        tap(c.x, c.y);
        float expect = std::isnan(c.expectAngle) ? -90.0f : c.expectAngle;
        EXPECT_NEAR(wrap(cc().aimAngle() - expect), 0.0f, 0.05f);
    }
    // The aim's guide follows: aimed at a lone ball, the ring stands touching it.
    place(5, 2.0f, 1.0f);
    engine->runFrames(2);
    tap(2.0f, 1.0f);
    EXPECT_NEAR(std::hypot(cc().endPosition.x - 2.0f, cc().endPosition.y - 1.0f), 0.38f, 1e-3);
}

TEST_F(AfterTheBreakTest, ATapAimsOnlyWhenThePlayerMayAim) {
    clearTableBut({});
    place(0, -1.0f, -0.69f);
    engine->runFrames(2);
    command({{"cmd", "aim"}, {"angle", -90.0f}});
    struct Case {
        const char* what;
        bool CueController::*flag;
    };
    const Case cases[] = {{"balls moving", &CueController::ballsInMovement},
                          {"the opponent's turn", &CueController::isServer},
                          {"the shot struck", &CueController::shotMyTurnDone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool before = cc().*c.flag;
        cc().*c.flag = !before;
        tap(2.0f, -0.69f);
        cc().*c.flag = before;
        EXPECT_NEAR(wrap(cc().aimAngle() + 90.0f), 0.0f, 0.05f);
    }
}

TEST_F(AfterTheBreakTest, FineAimTurnsATenthOfADegreeAPressAndOnWhileHeld) {
    clearTableBut({});
    place(0, -1.0f, -0.69f);
    cc().ShowAllControllers();  // the cue against the ball, as at a turn's start
    engine->runFrames(2);
    struct Case {
        const char* button;
        float turn;
    };
    const Case cases[] = {{"fineAimLeft", 0.1f}, {"fineAimRight", -0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        command({{"cmd", "aim"}, {"angle", 30.0f}});
        const float before = cc().aimAngle();
        command({{"cmd", "press"}, {"button", c.button}});
        EXPECT_NEAR(wrap(cc().aimAngle() - before), c.turn, 0.005f);
    }
    // Held for a second it goes on turning after a short wait: 0.1 at the press, then 1.5 degrees a second.
    command({{"cmd", "aim"}, {"angle", 30.0f}});
    const Vec3 at = GameObject::findAny("FineAimLeft")->transform().position();
    for (const char* action : {"move", "down"})
        command({{"cmd", "pointer"}, {"action", action}, {"x", at.x}, {"y", at.y}, {"space", "world"}});
    engine->runFrames(60);
    command({{"cmd", "pointer"}, {"action", "up"}, {"x", at.x}, {"y", at.y}, {"space", "world"}});
    const float held = 0.1f + FineAimButton::kHoldRate * (1.0f - FineAimButton::kHoldDelay);
    EXPECT_NEAR(wrap(cc().aimAngle() - 30.0f), held, 0.05f);
    // Not while the balls move: the buttons take no press.
    cc().ballsInMovement = true;
    nlohmann::json refused = nlohmann::json::parse(
        driver->handleLine(nlohmann::json{{"cmd", "press"}, {"button", "fineAimLeft"}}.dump()));
    EXPECT_TRUE(refused.contains("error"));
    cc().ballsInMovement = false;
}

// Online, every way of aiming tells the watcher the cue's new rotation (event 7), as the swipe does.
TEST_F(AfterTheBreakTest, TapAndFineAimSendTheAimToTheWatcher) {
    clearTableBut({});
    place(0, -1.0f, -0.69f);
    engine->runFrames(2);
    command({{"cmd", "aim"}, {"angle", 10.0f}});
    std::vector<Quat> sent;
    gm().offlineMode = false;
    setMatchEventCapture([&](MatchEvent e, const protocol::Value& v) {
        if (const Quat* q = v.get<Quat>(); e == MatchEvent::CueRotation && q) sent.push_back(*q);
        return true;
    });
    tap(-1.0f, 1.31f);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NEAR(wrap(sent.back().eulerAngles().z - 90.0f), 0.0f, 0.05f);
    command({{"cmd", "press"}, {"button", "fineAimRight"}});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NEAR(wrap(sent.back().eulerAngles().z - 89.9f), 0.0f, 0.01f);
    setMatchEventCapture({});
    gm().offlineMode = true;
}

TEST_F(AfterTheBreakTest, ARefusedPlacementIsMarkedUnderThePointer) {
    gm().ballsStriked = true;
    gm().hasCueInHand = true;
    clearTableBut({3});
    place(0, -3.5f, -0.69f);
    place(3, -1.0f, 0.0f);
    engine->runFrames(2);
    GameObject& mark = *cc().placementRefused;
    pointer("move", -3.5f, -0.69f);
    pointer("down", -3.5f, -0.69f);
    ASSERT_TRUE(cc().movingWhiteBall);
    struct Step {
        const char* what;
        float x, y;
        bool refused;
    };
    const Step steps[] = {{"on ball 3", -1.1f, 0.1f, true},
                          {"free cloth beside it", -2.0f, -0.5f, false},
                          {"on ball 3 again", -0.9f, -0.05f, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        pointer("move", s.x, s.y);
        engine->runFrames(1);
        EXPECT_EQ(mark.activeSelf(), s.refused);
        if (s.refused) {
            EXPECT_NEAR(mark.transform().position().x, s.x, 0.02f);
            EXPECT_NEAR(mark.transform().position().y, s.y, 0.02f);
        } else {
            EXPECT_NEAR(pos(0).x, s.x, 1e-3);
        }
    }
    EXPECT_NEAR(pos(0).x, -2.0f, 1e-3) << "the refused spots left the ball where it was";
    pointer("up", -0.9f, -0.05f);
    EXPECT_FALSE(mark.activeSelf()) << "letting go takes the mark away";
}

TEST_F(TableControlsTest, BackOpensTheMenuWithTheSoundSwitch) {
    setSoundOn(true);
    GameObject& menu = *GameObject::findAny("SmallMenu");
    ASSERT_FALSE(menu.activeSelf());
    command({{"cmd", "back"}});
    EXPECT_TRUE(menu.activeSelf());
    engine->runFrames(20);  // the menu slides in, and takes presses once in
    command({{"cmd", "back"}});
    engine->runFrames(20);  // and slides out
    EXPECT_FALSE(menu.activeSelf());
    // On one device there is no cancel to agree nor friend to add: leaving, the sound and closing.
    command({{"cmd", "back"}});
    engine->runFrames(20);
    for (const char* hidden : {"CancelButton", "AddFriendButton"})
        EXPECT_FALSE(GameObject::findAny(hidden)->activeSelf()) << hidden;
    auto label = [] { return GameObject::findAny("SoundButton")->getComponent<Button>()->label->text; };
    EXPECT_EQ(label(), "Sonido: sí");
    command({{"cmd", "press"}, {"button", "toggleSound"}});
    EXPECT_FALSE(soundOn());
    EXPECT_EQ(Settings::get().getInt("sound", 1), 0);
    EXPECT_EQ(label(), "Sonido: no");
    command({{"cmd", "press"}, {"button", "toggleSound"}});
    EXPECT_TRUE(soundOn());
    command({{"cmd", "press"}, {"button", "LeaveGame"}});
    engine->runFrames(2);
    EXPECT_EQ(engine->scenes().activeSceneName(), "Menu");
}

TEST_F(TableControlsTest, TheFirstMatchExplainsTheControlsOnce) {
    auto hint = [] { return GameObject::findAny("TableHint"); };
    struct Case {
        const char* what;
        bool seenBefore;
        bool shown;
    };
    const Case cases[] = {{"a first match", false, true}, {"a later match", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.seenBefore)
            Settings::get().setInt("tableHintShown", 1);
        else
            Settings::get().deleteKey("tableHintShown");
        engine->scenes().loadScene("GameScene");
        engine->scenes().applyPendingLoad();
        engine->runFrames(3);
        ASSERT_NE(hint(), nullptr);
        EXPECT_EQ(hint()->activeSelf(), c.shown);
    }
    Settings::get().deleteKey("tableHintShown");
    engine->scenes().loadScene("GameScene");
    engine->scenes().applyPendingLoad();
    engine->runFrames(3);
    ASSERT_TRUE(hint()->activeSelf());
    // The first touch, an aim here, closes it and it stays closed.
    command({{"cmd", "aim"}, {"angle", 45.0f}});
    EXPECT_FALSE(hint()->activeSelf());
    EXPECT_EQ(Settings::get().getInt("tableHintShown", 0), 1);
}

}  // namespace
}  // namespace verdalis
