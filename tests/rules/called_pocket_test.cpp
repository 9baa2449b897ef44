// The called pocket in the offline match scene: the rule modes switched on through the driver's `rules`
// command, the turn start that asks for a pocket (bubble, the six buttons, no cue or power slider), the press
// on a button (its marker, the controls back) and the judging of a pot against the named pocket.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "match/static_strings.h"
#include "tests/table/match_scene_fixture.h"

namespace verdalis {
namespace {

using nlohmann::json;

class CalledPocketTest : public testing::MatchSceneTest {
public:
    // Jugador 1 owns solids and breaks no more: shots are judged normally.
    void groupsFixed(int solidsDown = 0) {
        gm().ballsStriked = true;
        gm().playersHaveTypes = true;
        gm().offlinePlayer1OwnSolid = true;
        gm().offlinePlayerTurn = 1;
        gm().ownSolids = true;
        gm().solidPoted = solidsDown;
        LockZPositionState::firstBallPot = true;
        LockZPositionState::firstBall = 1;
    }
    // A legal shot at ball 3 that sends it to a cushion and pots nothing: the turn passes without a foul.
    void missShot() {
        touch(0, "Ball3");
        touch(3, "bumper");
    }
    // A legal shot that pots ball `n` in pocket `pocket`.
    void potShot(int n, int pocket) {
        touch(0, "Ball" + std::to_string(n));
        pot(n, pocket);
    }
    bool active(const std::string& name) {
        GameObject* go = GameObject::findAny(name);
        return go && go->activeSelf();
    }
    int activeButtons() {
        int n = 0;
        for (int k = 1; k <= 6; ++k) n += active("callPocket" + std::to_string(k)) ? 1 : 0;
        return n;
    }
    bool controlsShown() { return cc().cue->activeSelf() && cc().targetLine->activeSelf(); }
    std::string sliderState() { return cc().ShotPowerInd->getComponent<PlainAnimator>()->current; }
    json rules(const json& flags) {
        json cmd = flags;
        cmd["cmd"] = "rules";
        return json::parse(driver->handleLine(cmd.dump()));
    }

    // Checks the turn now asks: no pocket named, all six buttons at full colour, no marker, no cue, the
    // slider refuses a pull; the bubble says "Indique la tronera" once the turn's earlier text has had its
    // time.
    void expectAsking() {
        EXPECT_FALSE(gm().calledPocket);
        EXPECT_FALSE(cc().canShowControllers);
        EXPECT_EQ(activeButtons(), 6);
        for (int k = 1; k <= 6; ++k) {
            GameObject* button = GameObject::findAny("callPocket" + std::to_string(k));
            EXPECT_EQ(button->getComponent<PlainSprite>()->color[3], 1.0f) << "button " << k;
            EXPECT_EQ(button->getComponent<PlainAnimator>()->current, "CallPocketShowAnimation");
            EXPECT_FALSE(active("calledPocket" + std::to_string(k)));
        }
        engine->runFrames(30);
        EXPECT_FALSE(controlsShown());
        EXPECT_NE(sliderState(), "MakeVisible");
        json pull = command({{"cmd", "power"}, {"fraction", 0.6}});
        EXPECT_FALSE(pull["shot"].get<bool>()) << "no strike before a pocket is named";
        EXPECT_FALSE(cc().ballsInMovement);
        if (gm().hasCueInHand) {
            EXPECT_TRUE(cc().ballHand->activeSelf()) << "the refused pull keeps the hand marker";
        }
        long ran = driver->runUntil([&] { return bubble() == StaticStrings::callPocket; }, 60 * 13);
        EXPECT_GE(ran, 0) << "bubble: " << bubble();
        EXPECT_FALSE(gm().calledPocket) << "the ask has no time limit of its own";
    }
    // Names pocket `n` and checks its marker alone shows, the buttons go and the controls come back.
    void name(int n) {
        EXPECT_EQ(command({{"cmd", "pocket"}, {"n", n}})["calledPocketID"], n);
        EXPECT_TRUE(gm().calledPocket);
        EXPECT_EQ(activeButtons(), 0);
        for (int k = 1; k <= 6; ++k) EXPECT_EQ(active("calledPocket" + std::to_string(k)), k == n) << k;
        engine->runFrames(30);  // the turn sees the call within 0.2 s, the controls come 0.25 s later
        EXPECT_TRUE(cc().canShowControllers);
        EXPECT_TRUE(controlsShown());
        EXPECT_EQ(sliderState(), "MakeVisible");
        EXPECT_TRUE(active("calledPocket" + std::to_string(n))) << "the marker stays until the next turn";
    }
};

TEST_F(CalledPocketTest, RulesCommandSetsTheModesAndRefusesNonBooleans) {
    EXPECT_EQ(rules({{"callPocketAll", true}}), (json{{"callPocketAll", true}, {"callPocketBlack", false}}));
    EXPECT_EQ(rules({{"callPocketBlack", true}}), (json{{"callPocketAll", true}, {"callPocketBlack", true}}))
        << "a key left out keeps its value";
    for (const json& bad : {json{{"callPocketAll", 1}}, json{{"callPocketBlack", "false"}},
                            json{{"callPocketAll", false}, {"callPocketBlack", nullptr}}}) {
        json answer = rules(bad);
        ASSERT_TRUE(answer.contains("error")) << bad.dump();
        EXPECT_NE(answer["error"].get<std::string>().find("must be true or false"), std::string::npos);
    }
    EXPECT_TRUE(gm().callPocketAll && gm().callPocketBlack) << "a bad value changes neither flag";
    EXPECT_EQ(rules({{"callPocketAll", false}, {"callPocketBlack", false}}),
              (json{{"callPocketAll", false}, {"callPocketBlack", false}}));
    EXPECT_EQ(activeButtons(), 0) << "the flags alone ask nothing until the next turn starts";
}

struct AskCase {
    const char* name;
    bool all, black;
    int solidsDown;  // before the shot; the shooter owns solids, the next player stripes (none down)
    bool potsOwnBall;
    bool asks;
};

class CalledPocketAskCases : public CalledPocketTest, public ::testing::WithParamInterface<AskCase> {};

// Which turn starts ask, offline: every one with callPocketAll, with callPocketBlack only for a player whose
// group is cleared, none with both off. (The shooter who keeps the table under callPocketAll is in
// APotCountsOnlyInTheNamedPocket: a pot counts there only once a pocket has been named.)
TEST_P(CalledPocketAskCases, AskPressMarkerControlsBack) {
    const AskCase& c = GetParam();
    groupsFixed(c.solidsDown);
    ASSERT_FALSE(rules({{"callPocketAll", c.all}, {"callPocketBlack", c.black}}).contains("error"));
    if (c.potsOwnBall) {
        potShot(3, 1);
    } else {
        missShot();
    }
    endShotAsStruck();
    ASSERT_FALSE(gm().iWon || gm().iLost);
    EXPECT_EQ(gm().offlinePlayerTurn, c.potsOwnBall ? 1 : 2);
    if (c.asks) {
        expectAsking();
        name(4);
        json shot = command({{"cmd", "power"}, {"fraction", 0.3}});
        EXPECT_TRUE(shot["shot"].get<bool>()) << "the shot proceeds once the pocket is named";
    } else {
        EXPECT_TRUE(gm().calledPocket);
        EXPECT_EQ(activeButtons(), 0);
        engine->runFrames(20);
        EXPECT_TRUE(controlsShown());
        EXPECT_EQ(sliderState(), "MakeVisible");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CalledPocketAskCases,
    ::testing::Values(AskCase{"all, turn passes", true, false, 0, false, true},
                      AskCase{"black, shooter clears the group and plays on", false, true, 6, true, true},
                      AskCase{"black, group not cleared", false, true, 2, true, false},
                      AskCase{"black, the next player has not cleared", false, true, 7, false, false},
                      AskCase{"both off", false, false, 6, true, false}),
    [](const ::testing::TestParamInfo<AskCase>& param) {
        std::string n = param.param.name;
        for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

// With callPocketAll every pot is judged against the pocket the press named: an own ball there keeps the
// table (and the next turn asks again with fresh buttons), an own ball elsewhere is counted but passes it.
TEST_F(CalledPocketTest, APotCountsOnlyInTheNamedPocket) {
    groupsFixed();
    rules({{"callPocketAll", true}});
    missShot();
    endShotAsStruck();
    ASSERT_EQ(gm().offlinePlayerTurn, 2);  // Jugador 2 owns stripes
    expectAsking();
    name(2);

    potShot(10, 2);
    endShotAsStruck();
    EXPECT_EQ(gm().offlinePlayerTurn, 2) << "the ball went in the named pocket";
    EXPECT_EQ(gm().stripedPoted, 1);
    expectAsking();  // the markers cleared, the buttons back at full colour after the last press hid them
    name(6);

    potShot(11, 3);
    endShotAsStruck();
    EXPECT_EQ(gm().stripedPoted, 2) << "counted in the tally";
    EXPECT_EQ(gm().offlinePlayerTurn, 1) << "but no valid pot: the turn passes";
    EXPECT_TRUE(gm().hasCueInHand);
    expectAsking();
}

}  // namespace
}  // namespace verdalis
