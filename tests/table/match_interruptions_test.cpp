// The app paused and resumed during an online match, the opponent away, and a frame-changing event the room
// refuses, in the real match scene.
#include <gtest/gtest.h>

#include "match/static_strings.h"
#include "online_table_fixture.h"

namespace verdalis::testing {
namespace {

using protocol::Value;

TEST(MatchInterruptions, PausingTellsTheOpponentAndResumingAsksTheSession) {
    struct Case {
        bool connected;
        int finalizations, firstSceneReturns;
    };
    for (Case c : {Case{true, 1, 0}, Case{false, 0, 1}}) {
        SCOPED_TRACE(c.connected);
        OnlineTable t(true);
        t.command({{"cmd", "pause"}});
        ASSERT_EQ(t.raisedOf(MatchEvent::PausedInMatch).size(), 1u);
        EXPECT_EQ(t.raisedOf(MatchEvent::PausedInMatch)[0].payload, Value(std::int32_t(1)));
        EXPECT_TRUE(t.logged("Application pause"));
        t.session.connected = c.connected;
        t.command({{"cmd", "resume"}});
        EXPECT_EQ(t.session.finalizations, c.finalizations);
        EXPECT_EQ(t.session.firstSceneReturns, c.firstSceneReturns);
        if (!c.connected) {
            // Not a win: no banner, a plain notice, and the table listens no more.
            t.engine->runFrames(400);
            nlohmann::json s = t.state();
            EXPECT_FALSE(s["banner"]["active"].get<bool>());
            EXPECT_FALSE(t.gm().iWon);
            EXPECT_EQ(s["bubble"], StaticStrings::connectionLostInMatch);
            EXPECT_FALSE(s["receivingEvents"].get<bool>());
        }
    }
}

TEST(MatchInterruptions, AnOpponentAwayTooLongLosesTheFrame) {
    // Back after 40 of the 45 steps the frame goes on; never back, it is won and the room left.
    for (bool comesBack : {true, false}) {
        SCOPED_TRACE(comesBack);
        OnlineTable t(false);
        t.engine->runFrames(400);  // the opening text has had its time in the bubble
        t.deliver(MatchEvent::PausedInMatch, Value(std::int32_t(1)));
        t.engine->runFrames(60 * 2 * 40);
        EXPECT_FALSE(t.gm().iWon);
        if (comesBack) t.deliver(MatchEvent::ResumedInMatch, Value(std::int32_t(1)));
        // Watched frame by frame: once won, the banner plays and then the result scene takes over.
        bool won = false, bannerShown = false;
        for (int f = 0; f < 60 * 2 * 10 && !won; ++f) {
            t.engine->runFrames(1);
            if ((won = t.gm().iWon)) bannerShown = t.state()["banner"]["active"].get<bool>();
        }
        EXPECT_EQ(won, !comesBack);
        EXPECT_EQ(bannerShown, !comesBack);
        EXPECT_EQ(t.session.roomLeaves, comesBack ? 0 : 1);
        EXPECT_EQ(t.gm().opponentActive, comesBack);
    }
}

TEST(MatchInterruptions, ASecondAbsenceNoticeRestartsTheOneCountdown) {
    // The opponent's leave notice and its pause notice may both come: the countdown starts again from 45
    // and still runs one step every 2 s.
    OnlineTable t(false);
    t.engine->runFrames(400);
    t.gm().opponentActive = false;
    const std::string waiting = std::string(StaticStrings::waitingForOpponent) + " 45";
    t.clock().showMessage(waiting);
    t.engine->runFrames(60 * 10);
    t.clock().showMessage(waiting);
    t.engine->runFrames(60 * 2 * 40);  // 40 steps after the second notice
    EXPECT_FALSE(t.gm().iWon);
    EXPECT_EQ(t.state()["bubble"], std::string(StaticStrings::waitingForOpponent) + " 5");
    t.engine->runFrames(60 * 2 * 6);
    EXPECT_TRUE(t.gm().iWon);
}

TEST(MatchInterruptions, AVerdictTheRoomRefusesIsHandedToTheSession) {
    // The shooter's shot is judged and its verdict (18) cannot be sent, not even a second time.
    OnlineTable t(true);
    t.cc().dataSent = true;
    t.cc().opponentBallsStoped = false;
    t.refuseRaises = true;
    t.deliver(MatchEvent::ReplayAtRest);
    EXPECT_EQ(t.session.refusedCodes, (std::vector<int>{matchEventCode(MatchEvent::ShotVerdict)}));
    EXPECT_TRUE(t.logged("El evento 18 no se pudo enviar"));
}

}  // namespace
}  // namespace verdalis::testing
