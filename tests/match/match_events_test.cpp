// The named match events keep the bytes the other device reads, and a received code maps back to its name.
#include "match/match_events.h"
#include "match/match_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace verdalis {
namespace {

// Every event with the byte it travels as; a renumbering would silently break play against older devices.
const std::pair<MatchEvent, int> kWireCodes[] = {
    {MatchEvent::Strike, 0},
    {MatchEvent::WatchdogPositions, 1},
    {MatchEvent::PlayerLeft, 3},
    {MatchEvent::ShotSnapshot, 5},
    {MatchEvent::RestSnapshot, 6},
    {MatchEvent::CueRotation, 7},
    {MatchEvent::CuePull, 8},
    {MatchEvent::TurnPassed, 9},
    {MatchEvent::ReplayAtRest, 10},
    {MatchEvent::SpinMarker, 11},
    {MatchEvent::TurnKept, 12},
    {MatchEvent::FoulText, 13},
    {MatchEvent::HandPickedBeforeBreak, 14},
    {MatchEvent::HandDragged, 15},
    {MatchEvent::HandReleased, 16},
    {MatchEvent::HandPickedAfterBreak, 17},
    {MatchEvent::ShotVerdict, 18},
    {MatchEvent::ShooterWon, 19},
    {MatchEvent::ShooterLost, 20},
    {MatchEvent::GroupsDecided, 21},
    {MatchEvent::PocketCalled, 22},
    {MatchEvent::FrameState, 24},
    {MatchEvent::FriendRequest, 84},
    {MatchEvent::CancelRequest, 85},
    {MatchEvent::CancelAnswer, 86},
    {MatchEvent::CancelConfirmed, 87},
    {MatchEvent::WatchdogStop, 99},
    {MatchEvent::PausedMatchmaking, 141},
    {MatchEvent::ResumedMatchmaking, 142},
    {MatchEvent::PausedInMatch, 151},
    {MatchEvent::Reconnected, 152},
    {MatchEvent::ResumedInMatch, 153},
    {MatchEvent::ChatPhrase, 193},
    {MatchEvent::LeftResultScene, 194},
    {MatchEvent::Rematch, 195},
    {MatchEvent::Rack, 198},
    {MatchEvent::MatchStart, 199},
};

TEST(MatchEvents, EveryEventTravelsAsItsByteAndComesBackByName) {
    for (auto [event, code] : kWireCodes) {
        SCOPED_TRACE(code);
        EXPECT_EQ(matchEventCode(event), code);
        EXPECT_EQ(matchEventFromCode(std::uint8_t(code)), event);
    }
}

TEST(MatchEvents, CodesNoSenderUsesAreNotEvents) {
    std::set<int> used;
    for (auto [event, code] : kWireCodes) used.insert(code);
    for (int code = 0; code < 256; ++code) {
        if (used.count(code)) continue;
        SCOPED_TRACE(code);
        EXPECT_FALSE(matchEventFromCode(std::uint8_t(code)).has_value());
    }
}

TEST(MatchEvents, WithNoRoomClientEveryRaiseIsRefused) {
    setMatchRoomClient(nullptr);
    EXPECT_FALSE(raiseMatchEvent(MatchEvent::Strike));
    EXPECT_FALSE(raiseMatchEventRetryOnce(MatchEvent::ShotVerdict, protocol::Value(std::string("x"))));
}

// Receivers that record what reaches them, and may (un)register others from inside a delivery.
struct Recorder : MatchEventReceiver {
    std::vector<MatchEvent> got;
    std::function<void()> onFirst;
    void onMatchEvent(MatchEvent event, const protocol::Value&) override {
        got.push_back(event);
        if (onFirst) std::exchange(onFirst, nullptr)();
    }
};

TEST(MatchEvents, DeliveryReachesReceiversInOrderAndToleratesChangesDuringIt) {
    Recorder a, b, c;
    addMatchEventReceiver(&a);
    addMatchEventReceiver(&a);  // once only
    addMatchEventReceiver(&b);
    // a removes b and adds c while the first event is being delivered: b is not called for it, c only for
    // the next one.
    a.onFirst = [&] {
        removeMatchEventReceiver(&b);
        addMatchEventReceiver(&c);
    };
    deliverMatchEvent(10, {});
    deliverMatchEvent(2, {});  // no sender uses 2: dropped
    deliverMatchEvent(199, {});
    EXPECT_EQ(a.got, (std::vector<MatchEvent>{MatchEvent::ReplayAtRest, MatchEvent::MatchStart}));
    EXPECT_TRUE(b.got.empty());
    EXPECT_EQ(c.got, (std::vector<MatchEvent>{MatchEvent::MatchStart}));
    removeMatchEventReceiver(&a);
    removeMatchEventReceiver(&c);
    EXPECT_FALSE(isMatchEventReceiver(&a));
}

// A session that records the events reported lost.
struct LossRecorder : MatchSession {
    std::vector<int> lost;
    void removeCoinsRequest(std::int64_t) override {}
    bool removingCoins() const override { return false; }
    bool registrarMovimiento(const std::string&, const std::string&, std::int64_t, const std::string&,
                             const std::string&) override {
        return true;
    }
    bool registrarActividad(const std::string&, const std::string&) override { return true; }
    void GameUpdateRegister() override {}
    void FinalizoPartida() override {}
    void returnToFirstScene() override {}
    bool roomConnected() const override { return true; }
    std::string playerId() const override { return ""; }
    std::string opponentId() const override { return ""; }
    void matchEventRefused(std::uint8_t code) override { lost.push_back(code); }
};

// An event that changes the frame on the other device is not given up silently: refused once it is raised
// again, refused twice the session is told (the devices no longer agree, as after a lost connection).
TEST(MatchEvents, AFrameChangingEventRefusedTwiceIsHandedToTheSession) {
    LossRecorder session;
    setMatchSession(&session);
    struct Case {
        int refusals;
        int attempts;
        bool sent;
        std::vector<int> lost;
    };
    for (Case c : {Case{0, 1, true, {}}, Case{1, 2, true, {}}, Case{2, 2, false, {9}}}) {
        SCOPED_TRACE(c.refusals);
        session.lost.clear();
        int attempts = 0;
        setMatchEventCapture([&](MatchEvent, const protocol::Value&) { return ++attempts > c.refusals; });
        EXPECT_EQ(raiseStateMatchEvent(MatchEvent::TurnPassed, protocol::Value(Vec3{1, 2, 3})), c.sent);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(session.lost, c.lost);
    }
    setMatchEventCapture({});
    setMatchSession(nullptr);
}

}  // namespace
}  // namespace verdalis
