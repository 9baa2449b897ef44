// What the other device sends through the real room service that this one must refuse: payloads of the wrong
// kind or size, and values out of the table's range (not-a-number, infinities, positions far off the table).
// Each is refused with its log line and changes nothing on this table; the match goes on afterwards.
#include "match_with_peer.h"

#include "match/match_events.h"
#include "table/cue_controller.h"

namespace verdalis {
namespace {

using PeerPayloadsTest = MatchWithPeerTest;

// Every ball's position, bit for bit, and the frame's facts (the session's own request flags change on
// their own and are left out).
nlohmann::json tableNow() {
    GameManager& g = GameManager::Instance();
    nlohmann::json out = nlohmann::json::array();
    for (const Ref<GameObject>& ball : g.balls) {
        if (!ball) continue;
        Vec3 p = ball->transform().position();
        out.push_back({p.x, p.y, p.z});
    }
    const nlohmann::json all = g.valuesToJson();
    nlohmann::json facts;
    for (const char* key : {"ballsStriked",
                            "hasCueInHand",
                            "playersHaveTypes",
                            "ownSolids",
                            "solidPoted",
                            "stripedPoted",
                            "calledPocket",
                            "calledPocketID",
                            "callPocketAll",
                            "callPocketBlack",
                            "wasFault",
                            "faultMessage",
                            "iWon",
                            "iLost",
                            "stopTimer",
                            "validPot",
                            "validPotsCount",
                            "firstBallTouched",
                            "ballTouchedBand",
                            "opponentActive"})
        facts[key] = all.at(key);
    return {{"balls", out}, {"facts", facts}};
}

TEST_F(PeerPayloadsTest, WhatTheTableCannotTakeIsRefusedAndChangesNothing) {
    startMatch("PARTIDA" + session->PlayFabId + "-241226101530123456");
    ASSERT_FALSE(HasFatalFailure());
    auto& g = GameManager::Instance();
    ASSERT_TRUE(until([&] { return !g.balls.empty() && g.balls[1]; }));
    engine.runFrames(30);

    struct Case {
        MatchEvent event;
        const char* payload;
    };
    const Case cases[] = {
        {MatchEvent::Strike, "vecs 3 1 0 0"},            // two vectors expected
        {MatchEvent::Strike, "vecs 2 nan 0 0"},          // not a number
        {MatchEvent::Strike, "text golpe"},              // not vectors at all
        {MatchEvent::ShotSnapshot, "vecs 47 0 0 0"},     // one short of sixteen balls' state
        {MatchEvent::ShotSnapshot, "vecs 48 inf 0 0"},   // infinite
        {MatchEvent::RestSnapshot, "vecs 48 1e30 0 0"},  // far off the table
        {MatchEvent::WatchdogPositions, "vecs 16 0 1e30 0"},
        {MatchEvent::WatchdogPositions, "int 1"},
        {MatchEvent::CuePull, "float nan"},
        {MatchEvent::TurnPassed, "vecs 2 0 0 0"},  // neither a position nor the time-out text
        {MatchEvent::TurnKept, "none"},
        {MatchEvent::PocketCalled, "int 7"},  // the pockets are 1 to 6
        {MatchEvent::FoulText, "int 13"},
        {MatchEvent::FrameState, "vecs 11 0 0 0"},
        {MatchEvent::WatchdogStop, "int 1"},
    };
    for (const Case& c : cases) {
        const int code = matchEventCode(c.event);
        SCOPED_TRACE(std::to_string(code) + " " + c.payload);
        const nlohmann::json before = tableNow();
        const std::size_t from = Log::count();
        other->raisePayload(code, c.payload);
        EXPECT_TRUE(until([&] { return logged("Evento " + std::to_string(code) + " rechazado", from) > 0; }));
        engine.runFrames(5);
        EXPECT_EQ(tableNow(), before);
    }

    // Still in the match, and a well-formed event still lands: the pocket the other device calls.
    EXPECT_EQ(scene(), "GameScene");
    const std::size_t from = Log::count();
    other->raisePayload(matchEventCode(MatchEvent::PocketCalled), "int 3");
    EXPECT_TRUE(until([&] {
        GameObject* marker = g.cueController->calledPockets[3].get();
        return marker && marker->activeSelf();
    })) << "a valid call after the refused ones shows its pocket";
    EXPECT_EQ(logged("rechazado", from), 0);
}

}  // namespace
}  // namespace verdalis
