// The eight-ball judge of a shot in the offline match scene: shot facts reach the balls' behaviours as the
// physics world hands them over after a step (contacts and pocket entries), then the end-of-shot check runs
// the rules and changes players.
#include <gtest/gtest.h>

#include <functional>

#include "rules/poted_balls_gui_controller.h"
#include "rules/you_win_message_change_sprite.h"
#include "tests/table/match_scene_fixture.h"

namespace verdalis {
namespace {

// Feeds the rules a shot as a list of contacts and pocket entries, with no ball actually rolling,
// and checks the verdict, the next player and the end of the frame. Touches and pots take effect
// as they are reported, so their order is part of each case; endShotAsStruck then settles the
// turn. Two tables of cases share this pattern, one for shots that leave the frame running and one
// for shots that end it. The tests at the end read the rule flags straight after a pot, before or
// without the end-of-shot check.
class ShotJudgeTest : public testing::MatchSceneTest {
public:
    // Puts the scene in mid-frame without playing the shots that lead there. The jugador1Solids
    // argument describes the seat of Jugador 1, while ownSolids describes whoever is at the table,
    // so it flips for turn 2: groupsFixed(true, 2) leaves ownSolids false, and Jugador 2 shoots at
    // stripes.
    void groupsFixed(bool jugador1Solids, int turn) {
        gm().ballsStriked = true;
        gm().playersHaveTypes = true;
        gm().offlinePlayer1OwnSolid = jugador1Solids;
        gm().offlinePlayerTurn = turn;
        gm().ownSolids = turn == 1 ? jugador1Solids : !jugador1Solids;
        // Groups are fixed by the frame's first pocketed ball.
        LockZPositionState::firstBallPot = true;
        // These two are static members of the state class, not fields of the scene's game manager,
        // so they have to be set apart from the flags above.
        LockZPositionState::firstBall = 1;
    }
};

// One shot and what it must lead to. Only nullptr in fault selects the kept-turn checks; an empty
// text still takes the branch of a turn that passes, for shots that end the turn without a foul to
// name.
struct TurnCase {
    const char* name;
    std::function<void(ShotJudgeTest&)> shot;
    const char* fault;  // text judged ("Fault: " + text), or nullptr when the turn stays
    int playerAfter;
    bool breakMade;
    Vec3 cueBallAt;  // checked when x is not NaN
};

// NaN marks a cue ball position that the case leaves open. It has to be tested with isnan, because
// NaN compares unequal even to itself; only x is looked at, so the zeros beside it carry no
// meaning.
const float kAnywhere = std::numeric_limits<float>::quiet_NaN();

class ShotJudgeCases : public ShotJudgeTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(ShotJudgeCases, TextTurnAndCueBall) {
    const TurnCase& c = GetParam();
    c.shot(*this);
    endShotAsStruck();
    if (c.fault) {
        // The text is looked up in the log because faultMessage is already cleared once the
        // end-of-shot check is done, as the checks below require.
        EXPECT_TRUE(logged(std::string("Fault: ") + c.fault)) << c.name;
        EXPECT_TRUE(gm().hasCueInHand) << "every change of player gives the cue ball in hand";
        EXPECT_TRUE(cc().ballHand->activeSelf());
    } else {
        EXPECT_FALSE(logged("Fault: "));
    }
    EXPECT_EQ(gm().offlinePlayerTurn, c.playerAfter);
    // A failed break leaves this false, so the incoming player's shot is judged as a break again.
    EXPECT_EQ(gm().ballsStriked, c.breakMade);
    EXPECT_TRUE(cc().isServer);
    // The verdict must not outlive its shot: a flag or text left over here would be carried into
    // the next player's turn.
    EXPECT_FALSE(gm().wasFault);
    EXPECT_EQ(gm().faultMessage, "");
    if (!std::isnan(c.cueBallAt.x)) {
        EXPECT_NEAR(pos(0).x, c.cueBallAt.x, 1e-3);
        EXPECT_NEAR(pos(0).y, c.cueBallAt.y, 1e-3);
        // A cue ball that went down must be back in play, not merely moved to its spot.
        EXPECT_TRUE(behaviour(0).ballActive);
    }
    EXPECT_FALSE(gm().iWon || gm().iLost);
}

// Sends balls 1 to count to the cushion once each, so count is a number of different balls. The
// cue ball, number 0, is never among them.
void cushions(ShotJudgeTest& j, int count) {
    for (int n = 1; n <= count; ++n) j.touch(n, "bumper");
}

INSTANTIATE_TEST_SUITE_P(
    Shots, ShotJudgeCases,
    ::testing::Values(TurnCase{"break with three balls to a cushion, nothing down",
                               [](ShotJudgeTest& j) {
                                   j.touch(0, "Ball1");
                                   // Three is one short: this case and the next, with four, pin
                                   // the limit from both sides.
                                   cushions(j, 3);
                               },
                               "Golpe invalido",
                               2,
                               false,
                               {-2.9f, -0.69f, 0}},
                      TurnCase{"break with four balls to a cushion",
                               [](ShotJudgeTest& j) {
                                   j.touch(0, "Ball1");
                                   cushions(j, 4);
                               },
                               "",
                               2,
                               true,
                               {kAnywhere, 0, 0}},
                      TurnCase{"break that drops a solid keeps the table",
                               [](ShotJudgeTest& j) {
                                   j.touch(0, "Ball1");
                                   // No cushion is reported here, so the pot alone makes the break
                                   // count. Ball 2 also keeps Jugador 1 at the table.
                                   j.pot(2, 5);
                               },
                               nullptr,
                               1,
                               true,
                               {kAnywhere, 0, 0}},
                      TurnCase{"solids owner hits a stripe first",
                               [](ShotJudgeTest& j) {
                                   j.groupsFixed(true, 1);
                                   j.touch(0, "Ball9");
                                   // The cushion contact rules out the "Ninguna bola tocó banda"
                                   // verdict, leaving the wrong first ball as the only foul in the
                                   // shot.
                                   j.touch(9, "bumper");
                               },
                               "Falló en golpear bola lisa",
                               2,
                               true,
                               {kAnywhere, 0, 0}},
                      TurnCase{"stripes owner hits the 8 first",
                               [](ShotJudgeTest& j) {
                                   // Jugador 2 owns stripes and has none down yet, so the 8 is not
                                   // a legal first ball. The text names the group that should have
                                   // been hit, not the ball that was.
                                   j.groupsFixed(true, 2);
                                   j.touch(0, "Ball8");
                                   j.touch(8, "bumper");
                               },
                               "Falló en golpear bola rayada",
                               1,
                               true,
                               {kAnywhere, 0, 0}},
                      TurnCase{"group cleared, a solid hit first",
                               [](ShotJudgeTest& j) {
                                   j.groupsFixed(true, 1);
                                   // Seven is the whole group, which makes the 8 the required
                                   // first ball. Only the counter is set; ball 3 itself has not
                                   // been potted, so it can still be touched.
                                   j.gm().solidPoted = 7;
                                   j.touch(0, "Ball3");
                                   j.touch(3, "bumper");
                               },
                               "Falló en golpear la bola 8",
                               2,
                               true,
                               {kAnywhere, 0, 0}},
                      TurnCase{"wrong first contact, then the cue ball drops: the later text",
                               [](ShotJudgeTest& j) {
                                   j.groupsFixed(true, 1);
                                   j.touch(0, "Ball9");
                                   // A later foul replaces the text of an earlier one. The next
                                   // case reports the same two facts in reverse and gets the other
                                   // text.
                                   j.pot(0, 2);
                               },
                               "Metió la bola Blanca",
                               2,
                               true,
                               {0.0f, -0.69f, 0}},
                      TurnCase{"the cue ball drops, then a wrong contact: the later text",
                               [](ShotJudgeTest& j) {
                                   j.groupsFixed(true, 1);
                                   j.pot(0, 2);
                                   j.touch(0, "Ball9");
                               },
                               "Falló en golpear bola lisa",
                               2,
                               true,
                               {kAnywhere, 0, 0}},
                      TurnCase{"nothing touched after the break",
                               [](ShotJudgeTest& j) { j.gm().ballsStriked = true; },
                               "La tacadora no tocó otra bola",
                               2,
                               true,
                               {kAnywhere, 0, 0}},
                      TurnCase{"a contact but no cushion and nothing down",
                               [](ShotJudgeTest& j) {
                                   // Without this the shot would be judged as a break and the text
                                   // would be "Golpe invalido". The groups are still open, so ball
                                   // 4 is no wrong contact and only the missing cushion counts.
                                   j.gm().ballsStriked = true;
                                   j.touch(0, "Ball4");
                               },
                               "Ninguna bola tocó banda",
                               2,
                               true,
                               {kAnywhere, 0, 0}},
                      TurnCase{
                          "Jugador 1 drops a stripe first: groups fixed, Jugador 1 keeps solids and passes",
                          [](ShotJudgeTest& j) {
                              j.gm().ballsStriked = true;
                              j.touch(0, "Ball9");
                              j.pot(9, 3);
                          },
                          "",
                          2,
                          true,
                          {kAnywhere, 0, 0}}),
    [](const ::testing::TestParamInfo<TurnCase>& param) { return "case" + std::to_string(param.index); });

TEST_F(ShotJudgeTest, OfflineGroupsStayWithTheSeatsWhateverDropsFirst) {
    gm().ballsStriked = true;
    touch(0, "Ball9");
    pot(9, 3);
    // Fixed by the pot itself, before the end-of-shot check has run.
    EXPECT_TRUE(gm().playersHaveTypes);
    EXPECT_FALSE(gm().validPot);
    // The ball counts for its group even though the player who dropped it owns the other one.
    EXPECT_EQ(gm().stripedPoted, 1);
    endShotAsStruck();
    EXPECT_EQ(gm().offlinePlayerTurn, 2);
    EXPECT_FALSE(gm().ownSolids);  // Jugador 2 at the table owns stripes
    auto* tray = GameObject::findAny("PotedBallsGUI")->getComponent<PotedBallsGUIController>();
    EXPECT_TRUE(tray->built());
    // No contact is reported for this shot, so the turn goes back and ownSolids must flip with it.
    endShotAsStruck();  // Jugador 2 misses
    EXPECT_EQ(gm().offlinePlayerTurn, 1);
    EXPECT_TRUE(gm().ownSolids);
}

// A shot that ends the frame. The won field is the result for the player at the table, so a loss
// by Jugador 2 pairs false with "Jugador 1" as winner.
struct EndCase {
    const char* name;
    std::function<void(ShotJudgeTest&)> shot;
    bool won;
    const char* winner;  // the one-device banner names who won, whoever was at the table
};

class FrameEndCases : public ShotJudgeTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(FrameEndCases, BannerThenMenu) {
    const EndCase& c = GetParam();
    c.shot(*this);
    endShotAsStruck();
    EXPECT_TRUE(gm().iWon || gm().iLost);
    if (c.won) {
        EXPECT_FALSE(gm().iLost);
    }
    // findAny also returns inactive objects, so finding the banner proves nothing; its active
    // state does.
    GameObject* banner = GameObject::findAny("YouWinMessage");
    ASSERT_TRUE(banner->activeSelf());
    EXPECT_EQ(banner->getComponent<PlainSprite>()->picture, c.won ? "youWinBanner" : "youLoseBanner");
    EXPECT_EQ(banner->getComponent<PlainAnimator>()->current, "YouWinMessageAnimation");
    EXPECT_EQ(banner->getComponent<YouWinMessageChangeSprite>()->winnerName, c.winner);
    EXPECT_FALSE(cc().cue->activeSelf());
    // Allows 400 frames, a little under 7 s at 60 frames a second, for the banner to finish and
    // the menu to load. A negative result means the menu never came.
    long frames = driver->runUntil([&] { return engine->scenes().activeSceneName() == "Menu"; }, 400);
    EXPECT_GE(frames, 0);
    EXPECT_FALSE(gm().roomOwner);
    EXPECT_FALSE(gm().offlineMode);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameEndCases,
                         ::testing::Values(EndCase{"the 8 on the break",
                                                   [](ShotJudgeTest& j) {
                                                       // ballsStriked is left unset, so this is the opening
                                                       // break, and dropping the 8 on it loses at once.
                                                       j.touch(0, "Ball1");
                                                       j.pot(8, 4);
                                                   },
                                                   false, "Jugador 2"},
                                           EndCase{"the 8 after clearing the group",
                                                   [](ShotJudgeTest& j) {
                                                       j.groupsFixed(true, 1);
                                                       j.gm().solidPoted = 7;
                                                       j.touch(0, "Ball8");
                                                       j.pot(8, 6);
                                                   },
                                                   true, "Jugador 1"},
                                           EndCase{"the 8 with the cue ball",
                                                   [](ShotJudgeTest& j) {
                                                       j.groupsFixed(true, 1);
                                                       j.gm().solidPoted = 7;
                                                       j.touch(0, "Ball8");
                                                       j.pot(8, 6);
                                                       // The 8 falls first and legally, yet the cue ball
                                                       // following it in the same shot turns the win into a
                                                       // loss.
                                                       j.pot(0, 3);
                                                   },
                                                   false, "Jugador 2"},
                                           EndCase{"Jugador 2 clears the stripes and drops the 8",
                                                   [](ShotJudgeTest& j) {
                                                       j.groupsFixed(true, 2);
                                                       // The counter has to match the shooter's group:
                                                       // Jugador 2 owns stripes here, so solidPoted would
                                                       // not clear the way to the 8.
                                                       j.gm().stripedPoted = 7;
                                                       j.touch(0, "Ball8");
                                                       j.pot(8, 6);
                                                   },
                                                   true, "Jugador 2"},
                                           EndCase{"Jugador 2 drops the 8 with the cue ball",
                                                   [](ShotJudgeTest& j) {
                                                       j.groupsFixed(true, 2);
                                                       j.gm().stripedPoted = 7;
                                                       j.touch(0, "Ball8");
                                                       j.pot(8, 6);
                                                       j.pot(0, 3);
                                                   },
                                                   false, "Jugador 1"},
                                           EndCase{"the 8 before clearing the group",
                                                   [](ShotJudgeTest& j) {
                                                       j.groupsFixed(true, 1);
                                                       // Two solids are still up. Ball 2 is a legal first
                                                       // contact, so the loss comes from the early 8 alone.
                                                       j.gm().solidPoted = 5;
                                                       j.touch(0, "Ball2");
                                                       j.pot(8, 6);
                                                   },
                                                   false, "Jugador 2"}),
                         [](const ::testing::TestParamInfo<EndCase>& param) {
                             return "case" + std::to_string(param.index);
                         });

// With the black-ball call switched on (no match the system starts does this), the 8 must drop in the named
// pocket; the pocket is named by pressing its button.
TEST_F(ShotJudgeTest, CalledPocketDecidesTheEight) {
    // Pocket 1 is called in both passes; the 8 drops there in the first and in pocket 4 in the
    // second.
    for (int pocketOfEight : {1, 4}) {
        SCOPED_TRACE(pocketOfEight);
        // Both passes run in one scene, so the first pass's result has to be wiped before the
        // second is judged.
        gm().iWon = gm().iLost = false;
        groupsFixed(true, 1);
        gm().solidPoted = 7;
        gm().callPocketBlack = true;
        engine->runFrames(2);
        cc().callPocket();
        EXPECT_TRUE(GameObject::findAny("callPocket1")->activeSelf());
        command({{"cmd", "pocket"}, {"n", 1}});
        EXPECT_EQ(gm().calledPocketID, 1);
        EXPECT_TRUE(GameObject::findAny("calledPocket1")->activeSelf());
        EXPECT_FALSE(GameObject::findAny("callPocket4")->activeSelf());
        touch(0, "Ball8");
        // The 8 is already down after the first pass; clearing the mark lets it be potted again.
        behaviour(8).poted = false;
        pot(8, pocketOfEight);
        // Read right after the pot, with no end-of-shot check: the called pocket is judged as the
        // ball enters.
        EXPECT_EQ(gm().iWon, pocketOfEight == 1);
        EXPECT_EQ(gm().iLost, pocketOfEight != 1);
        // Lets the next pass's contact with the 8 count as the first one of its shot.
        gm().firstBallTouched = false;
    }
}

TEST_F(ShotJudgeTest, CallPocketAllMakesAnOwnBallElsewhereNoValidPot) {
    groupsFixed(true, 1);
    gm().callPocketAll = true;
    // Set directly, without pressing a pocket button as the test above does.
    gm().calledPocketID = 2;
    touch(0, "Ball3");
    pot(3, 5);
    EXPECT_FALSE(gm().validPot);
    // A ball in the wrong pocket stays down and counts for its group; it only fails to earn a
    // valid pot.
    EXPECT_EQ(gm().solidPoted, 1);
    pot(4, 2);
    // A second own ball in the called pocket makes the shot valid, despite the earlier one that
    // went elsewhere.
    EXPECT_TRUE(gm().validPot);
}

}  // namespace
}  // namespace verdalis
