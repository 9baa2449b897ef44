// The table's side of the other device's events, in the real match scene of an online device: what each
// event does on the role it is meant for, that the other role ignores it, and that a bad payload changes
// nothing at all.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>

#include "match/match_payloads.h"
#include "match/static_strings.h"
#include "online_table_fixture.h"
#include "table/spin_controller.h"

namespace verdalis::testing {
namespace {

using protocol::MixedArray;
using protocol::TriBool;
using protocol::Value;

// NaN compares false with everything, so a plain "greater than the limit" check would let it
// through. The bad payloads below use it to show that it is refused as well.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a snapshot of 48 vectors, three for each of the 16 balls. Ball i has its position at
// index 3 * i, and the two vectors after it stay zero, which means a ball without motion.
std::vector<Vec3> snapshotAt(Vec3 cueBall) {
    std::vector<Vec3> v(48);
    // The balls stand in rows of five, 0.45 apart, so that none overlap. Ball 7 gets column 2 and
    // row 1: (1.0 + 0.9, -2.0 + 0.45) = (1.9, -1.55). The cue ball's place in this grid is then
    // replaced by the argument.
    for (int i = 0; i < 16; ++i)
        v[std::size_t(3 * i)] = {1.0f + 0.45f * float(i % 5), -2.0f + 0.45f * float(i / 5), -0.24f};
    v[0] = cueBall;
    return v;
}

// Builds the frame state a sender would answer with. The potted counts are taken from the lengths
// of the two lists, so counts and lists agree: {9, 13} and {2} give two striped and one solid. The
// sender always owns the solids here, which makes the receiver the striped player.
Value frameOf(bool senderShooter, std::vector<std::int32_t> striped = {},
              std::vector<std::int32_t> solid = {}) {
    payloads::FrameState s;
    s.senderSolid = true;
    s.playersHaveTypes = true;
    s.firstBallPot = true;
    s.solidPoted = std::int32_t(solid.size());
    s.stripedPoted = std::int32_t(striped.size());
    s.removedStriped.assign(striped.begin(), striped.end());
    s.removedSolid.assign(solid.begin(), solid.end());
    s.clockFill = 0.25f;
    s.senderIsShooter = senderShooter;
    s.snapshotCount = 3;
    return payloads::frameStateValue(s);
}

TEST(MatchEventsReceiver, TheControllerListensOnlineFromItsCreationUntilItLeaves) {
    OnlineTable watcher(false);
    EXPECT_TRUE(isMatchEventReceiver(&watcher.cc()));
    // Once the controller has left, delivering an event must have no effect. The strike below is a
    // valid one, with its two vectors, so only the missing registration can explain why the
    // impulse stays zero.
    watcher.cc().removeOnEventCall();
    EXPECT_FALSE(isMatchEventReceiver(&watcher.cc()));
    // Not listening, a strike's impulse is not taken.
    watcher.deliver(MatchEvent::Strike, Value(std::vector<Vec3>{{1, 0, 0}, {0, 0, -0.24f}}));
    EXPECT_EQ(watcher.cc().multiFirstShotPower, Vec3{});
}

TEST(MatchEventsReceiver, TheMatchStartsOncePaidAndMarksTheGamePlayed) {
    // Two refusals, then the payment goes through: the match waits for it and starts once.
    OnlineTable owner(true, {}, 2);
    // With the payment still refused, neither the movement may be recorded nor the match counted
    // as started.
    EXPECT_TRUE(owner.session.movements.empty());
    EXPECT_EQ(owner.session.gameUpdates, 0);
    // The wait is bounded by 20 s of real time instead of a number of frames, so a payment that
    // never succeeds ends in failed expectations and not in an endless loop.
    auto give = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (owner.session.gameUpdates == 0 && std::chrono::steady_clock::now() < give)
        owner.engine->runFrames(10);
    // Two refused attempts and the one that goes through make three. A fourth would mean that the
    // stake was charged again after it had been paid.
    EXPECT_EQ(owner.session.payments, 3);
    EXPECT_EQ(owner.session.gameUpdates, 1);
    EXPECT_TRUE(owner.logged("No se pudo cobrar la apuesta (intento 2)"));
    ASSERT_EQ(owner.session.movements.size(), 1u);
    EXPECT_EQ(owner.session.movements[0],
              (std::vector<std::string>{
                  "APUESTAS", "Apuesta para iniciar partida PARTIDAme-241226101530123456 contra Rival", "500",
                  "me", "admin"}));
}

// The other player leaves while this device's stake is still being paid: the frame is won here, and the
// match start that follows the payment keeps that result (it used to clear it, so the player who stayed
// saw the result scene of a loss and was never paid).
TEST(MatchEventsReceiver, AFrameWonWhileTheStakeIsPaidStaysWon) {
    // Paid, its movement still being written: the match start waits for it.
    OnlineTable watcher(false, looseRack(), 0, false, true);
    ASSERT_EQ(watcher.session.movements.size(), 1u);
    ASSERT_EQ(watcher.session.gameUpdates, 0);
    // The event has to arrive in this gap, after the payment and before the match start, because
    // the start is the step that could overwrite the result.
    watcher.deliver(MatchEvent::PlayerLeft, Value(true));
    EXPECT_TRUE(watcher.gm().iWon);
    // Setting the flag by hand stands in for the end of the write. The frames that follow let the
    // waiting match start notice it, which gameUpdates going from 0 to 1 confirms.
    watcher.gm().terminoRegistroMovimiento = false;  // the movement is written
    watcher.engine->runFrames(10);
    ASSERT_EQ(watcher.session.gameUpdates, 1) << "the match started once the movement was written";
    EXPECT_TRUE(watcher.gm().iWon) << "the frame won meanwhile stays won";
    EXPECT_TRUE(watcher.state()["banner"]["active"].get<bool>());
    EXPECT_FALSE(watcher.cc().isServer);
}

// Unlike the refusals above, which are retried, a balance that is too low ends the attempt: one
// payment request, one leave, and no movement or match start even after 30 frames.
TEST(MatchEventsReceiver, AStakeTheBalanceCannotCoverLeavesTheMatchInsteadOfAskingAgain) {
    OnlineTable owner(true, {}, 0, true);
    owner.engine->runFrames(30);
    EXPECT_EQ(owner.session.payments, 1);
    EXPECT_EQ(owner.session.unpaidLeaves, 1);
    EXPECT_EQ(owner.session.gameUpdates, 0) << "the match never started";
    EXPECT_TRUE(owner.session.movements.empty());
}

// Each case: an event handed to the role it is meant for, and what it must leave on the table.
struct Effect {
    const char* what;
    bool shooter;  // the role of the receiving device
    // The reaction is split in two so that the check reads the table after all events of the case
    // have been delivered. Both get the same table, and a check may run more frames when an effect
    // takes time to show.
    std::function<void(OnlineTable&)> act;
    std::function<void(OnlineTable&)> check;
};

// Runs the cases one by one, each on its own table, so no case depends on what an earlier one left
// behind. To add an event, add a row with the receiving role, the delivery and the expected state.
TEST(MatchEventsReceiver, EachEventDoesItsPartOnItsRole) {
    const Vec3 cuePos{-1.25f, 0.5f, -0.6f};
    const Effect effects[] = {
        {"7 turns the watcher's cue", false,
         [](OnlineTable& t) { t.deliver(MatchEvent::CueRotation, Value(Quat::euler(0, 0, 123))); },
         [](OnlineTable& t) { EXPECT_EQ(t.cc().cue->transform().rotation(), Quat::euler(0, 0, 123)); }},
        {"8 moves the watcher's cue", false,
         [&](OnlineTable& t) { t.deliver(MatchEvent::CuePull, Value(cuePos)); },
         [&](OnlineTable& t) { EXPECT_EQ(t.cc().cue->transform().position(), cuePos); }},
        {"11 moves the spin marker", false,
         [](OnlineTable& t) {
             t.deliver(MatchEvent::SpinMarker, Value(Vec3{0.25f, -0.5f, 0}));
         },
         [](OnlineTable& t) {
             EXPECT_EQ(t.cc().spinController()->circle2->transform().localPosition(),
                       (Vec3{0.25f, -0.5f, 0}));
         }},
        {"14 shows the break limits and hides the cue", false,
         [](OnlineTable& t) { t.deliver(MatchEvent::HandPickedBeforeBreak, Value(std::int32_t(1))); },
         [](OnlineTable& t) {
             EXPECT_TRUE(t.cc().whiteBallLimits->activeSelf());
             EXPECT_FALSE(t.cc().cue->activeSelf());
         }},
        {"15 then 16 place the cue ball and put the limits away", false,
         [](OnlineTable& t) {
             // The three events follow the order of a real drag: picking up shows the limits,
             // dragging moves the ball, releasing hides the limits. The pick-up is needed here,
             // since without it the limits would not have been shown and the last check would
             // prove nothing.
             t.deliver(MatchEvent::HandPickedBeforeBreak, Value(std::int32_t(1)));
             t.deliver(MatchEvent::HandDragged, Value(Vec3{-4.0f, 0.25f, -0.24f}));
             t.deliver(MatchEvent::HandReleased, Value(std::int32_t(1)));
         },
         [](OnlineTable& t) {
             EXPECT_EQ(t.pos(0), (Vec3{-4.0f, 0.25f, -0.24f}));
             EXPECT_FALSE(t.cc().whiteBallLimits->activeSelf());
         }},
        {"18 with no text marks the break as made", false,
         [](OnlineTable& t) { t.deliver(MatchEvent::ShotVerdict, Value("")); },
         [](OnlineTable& t) {
             EXPECT_TRUE(t.gm().ballsStriked);
             EXPECT_FALSE(t.gm().hasCueInHand);
         }},
        {"18 with an invalid break gives the cue ball in hand", false,
         [](OnlineTable& t) { t.deliver(MatchEvent::ShotVerdict, Value(StaticStrings::invalidStrike)); },
         [](OnlineTable& t) {
             EXPECT_TRUE(t.gm().hasCueInHand);
             EXPECT_FALSE(t.gm().ballsStriked);
         }},
        {"22 shows the called pocket", false,
         [](OnlineTable& t) { t.deliver(MatchEvent::PocketCalled, Value(std::int32_t(5))); },
         [](OnlineTable& t) {
             // Pocket numbers run from 0 to 5, so this is the highest valid one. The values 6 and
             // -1 are among the refused payloads further down.
             EXPECT_TRUE(t.cc().calledPockets[5]->activeSelf());
             // The bubble shows its texts in turn, so the opening text must have had its time
             // before this one can be read.
             t.engine->runFrames(400);
             EXPECT_EQ(t.state()["bubble"], "Rival Tronera indicada");
         }},
        {"9 with the cue gives the watcher the table without the ball in hand", false,
         [&](OnlineTable& t) { t.deliver(MatchEvent::TurnPassed, Value(cuePos)); },
         [](OnlineTable& t) {
             // The type of the payload decides the outcome: a cue position hands over the turn
             // plainly, while the time-out text in the next case hands it over with the ball in
             // hand.
             EXPECT_TRUE(t.cc().isServer);
             EXPECT_FALSE(t.gm().hasCueInHand);
         }},
        {"9 with the time-out gives the table with the ball in hand", false,
         [](OnlineTable& t) { t.deliver(MatchEvent::TurnPassed, Value(StaticStrings::runOutOfTime)); },
         [](OnlineTable& t) {
             EXPECT_TRUE(t.cc().isServer);
             EXPECT_TRUE(t.gm().hasCueInHand);
             EXPECT_TRUE(t.cc().ballHand->activeSelf());
         }},
        {"12 keeps the watcher watching and takes the cue", false,
         [&](OnlineTable& t) { t.deliver(MatchEvent::TurnKept, Value(cuePos)); },
         [&](OnlineTable& t) {
             // The payload is the same cue position as for a passed turn, but here the role must
             // not change; only the cue follows.
             EXPECT_FALSE(t.cc().isServer);
             EXPECT_EQ(t.cc().cue->transform().position(), cuePos);
         }},
        {"13 with the cue ball potted re-spots it with the ball in hand", false,
         [](OnlineTable& t) { t.deliver(MatchEvent::FoulText, Value(StaticStrings::potedCueBall)); },
         [](OnlineTable& t) {
             // The ball and the hand marker must go back together, because the player drags the
             // ball by that marker.
             EXPECT_EQ(t.pos(0).x, 0.0f);
             EXPECT_TRUE(t.gm().hasCueInHand);
             EXPECT_EQ(t.cc().ballHand->transform().position().x, 0.0f);
         }},
        {"13 missing the 8 passes the turn without the ball in hand", false,
         [](OnlineTable& t) { t.deliver(MatchEvent::FoulText, Value(StaticStrings::failedToHit8Ball)); },
         [](OnlineTable& t) { EXPECT_FALSE(t.gm().hasCueInHand); }},
        {"20 wins the frame", false, [](OnlineTable& t) { t.deliver(MatchEvent::ShooterLost); },
         [](OnlineTable& t) {
             // The event tells of the shooter's loss, so the watcher who receives it is the
             // winner.
             EXPECT_TRUE(t.gm().iWon);
             EXPECT_TRUE(t.state()["banner"]["active"].get<bool>());
         }},
        {"19 loses the frame, with the losing picture", true,
         [](OnlineTable& t) { t.deliver(MatchEvent::ShooterWon); },
         [](OnlineTable& t) {
             // The flag alone would not show that the event was handled, since a frame still in
             // play is not won either. The active banner shows that the frame has ended.
             EXPECT_FALSE(t.gm().iWon);
             EXPECT_TRUE(t.state()["banner"]["active"].get<bool>());
         }},
        {"3 wins the frame for whoever stays", true,
         [](OnlineTable& t) { t.deliver(MatchEvent::PlayerLeft, Value(true)); },
         [](OnlineTable& t) { EXPECT_TRUE(t.gm().iWon); }},
        {"the 20th snapshot starts the replay", false,
         [](OnlineTable& t) {
             t.deliver(MatchEvent::Strike, Value(std::vector<Vec3>{{1, 0, 0}, {-2.9f, -0.69f, -0.24f}}));
             // The snapshots are buffered until 20 have come, and only then does the replay begin.
             // The counter in the check confirms that each was counted once.
             for (int i = 0; i < 20; ++i)
                 t.deliver(MatchEvent::ShotSnapshot, Value(snapshotAt({-2.9f, -0.69f, -0.24f})));
         },
         [](OnlineTable& t) {
             EXPECT_TRUE(t.cc().startMovement);
             EXPECT_TRUE(t.spawn().SendEvent);
             EXPECT_TRUE(t.gm().stopTimer);
             EXPECT_EQ(t.cc().counterFixPositionMulti, 20);
         }},
        {"99 stops the replay", false,
         [](OnlineTable& t) {
             // The replay has to be running before it can be stopped, so the same 20 snapshots are
             // sent first.
             for (int i = 0; i < 20; ++i)
                 t.deliver(MatchEvent::ShotSnapshot, Value(snapshotAt({-2.9f, -0.69f, -0.24f})));
             t.deliver(MatchEvent::WatchdogStop);
         },
         [](OnlineTable& t) {
             EXPECT_FALSE(t.cc().startMovement);
             EXPECT_FALSE(t.cc().ballsInMovement);
         }},
        {"6 puts every ball exactly at its rest, and pockets here what the shooter pocketed", false,
         [](OnlineTable& t) {
             std::vector<Vec3> rest = snapshotAt({-1.0f, 0.3f, -0.24f});
             rest[3 * 3] = {-5.2f, 1.9f, 2.0f};  // ball 3 dropping through a pocket
             rest[3 * 5 + 1] = {0.5f, 0, 0};     // a velocity the rest state does not keep
             t.deliver(MatchEvent::RestSnapshot, Value(rest));
         },
         [](OnlineTable& t) {
             std::vector<Vec3> rest = snapshotAt({-1.0f, 0.3f, -0.24f});
             // Ball 3 is left out because its rest position lies in a pocket: it is potted here
             // instead of being put down, and the lines after the loop check that.
             for (int i = 0; i < 16; ++i) {
                 if (i == 3) continue;
                 EXPECT_EQ(t.pos(i), rest[std::size_t(3 * i)]) << i;
                 EXPECT_EQ(t.ball(i).getComponent<Rigidbody>()->velocity(), Vec3{}) << i;
             }
             // Potting ball 3 through the rest state has the full effect of a pot: the ball is
             // taken out of play, the solids count goes up, the groups are decided and the tray
             // gets its slot. Slots count from 0, so ball 3 is slot 2.
             EXPECT_FALSE(t.ball(3).getComponent<LockZPosition>()->ballActive);
             EXPECT_EQ(t.gm().solidPoted, 1);
             EXPECT_TRUE(t.gm().playersHaveTypes);
             EXPECT_EQ(t.tray().removedBallsSolid, (std::vector<int>{2}));
             // Had ball 5 kept the sent velocity of 0.5, half a second of frames would have
             // carried it about 0.25 along x. An exact match therefore shows that the velocity was
             // dropped.
             t.engine->runFrames(30);
             EXPECT_EQ(t.pos(5), rest[15]);  // at rest, it stays
         }},
        {"1 puts every ball at its position, stopped", false,
         [](OnlineTable& t) {
             std::vector<Vec3> at(16);
             // This payload holds one position per ball, without the two extra vectors of a
             // snapshot, so the index is the ball number itself. Ball 15 lands at x = -3.0 + 6.0 =
             // 3.0.
             for (int i = 0; i < 16; ++i) at[std::size_t(i)] = {-3.0f + 0.4f * float(i), 1.0f, -0.24f};
             t.deliver(MatchEvent::WatchdogPositions, Value(at));
         },
         [](OnlineTable& t) {
             for (int i = 0; i < 16; ++i)
                 EXPECT_EQ(t.pos(i), (Vec3{-3.0f + 0.4f * float(i), 1.0f, -0.24f})) << i;
         }},
        {"10 makes the shooter judge its shot", true,
         [](OnlineTable& t) {
             t.cc().dataSent = true;  // as a strike leaves it
             t.cc().opponentBallsStoped = false;
             t.deliver(MatchEvent::ReplayAtRest);
         },
         [](OnlineTable& t) {
             EXPECT_TRUE(t.cc().opponentBallsStoped);
             // The verdict is raised within the delivery itself, with no frame in between, and
             // exactly once.
             EXPECT_EQ(t.raisedOf(MatchEvent::ShotVerdict).size(), 1u);
         }},
        {"151 freezes the clock and waits for the opponent", true,
         [](OnlineTable& t) { t.deliver(MatchEvent::PausedInMatch, Value(std::int32_t(1))); },
         [](OnlineTable& t) {
             EXPECT_FALSE(t.gm().opponentActive);
             EXPECT_TRUE(t.gm().stopTimer);
             t.engine->runFrames(400);  // after the breaking text's turn in the bubble
             // Only the start of the text is compared. The countdown begins at 45 and has already
             // made some steps by now, so any value in the forties is accepted.
             EXPECT_EQ(t.state()["bubble"].get<std::string>().rfind("Esperando tu oponente 4", 0), 0u);
         }},
        {"153 after 151 lets the shooter play on", true,
         [](OnlineTable& t) {
             t.deliver(MatchEvent::PausedInMatch, Value(std::int32_t(1)));
             // The pause gets two frames to take hold, so that the resume has something to undo.
             t.engine->runFrames(2);
             t.deliver(MatchEvent::ResumedInMatch, Value(std::int32_t(1)));
         },
         [](OnlineTable& t) {
             EXPECT_TRUE(t.gm().opponentActive);
             EXPECT_FALSE(t.gm().stopTimer);
         }},
        {"152 answers with this device's frame state", true,
         [](OnlineTable& t) {
             // A count that differs from the starting one shows that the answer is built from the
             // current match state.
             t.gm().solidPoted = 2;
             t.deliver(MatchEvent::Reconnected, Value(std::int32_t(1)));
         },
         [](OnlineTable& t) {
             auto answers = t.raisedOf(MatchEvent::FrameState);
             ASSERT_EQ(answers.size(), 1u);
             auto s = payloads::frameState(answers[0].payload);
             // The decoded state may be empty, and reading it then would be invalid. The assertion
             // leaves only this lambda, so the remaining cases still run.
             ASSERT_TRUE(s);
             EXPECT_TRUE(s->senderIsShooter);
             EXPECT_EQ(s->solidPoted, 2);
             EXPECT_TRUE(t.gm().opponentActive);
         }},
        {"24 from a shooter leaves this device watching", true,
         [](OnlineTable& t) { t.deliver(MatchEvent::FrameState, frameOf(true)); },
         [](OnlineTable& t) { EXPECT_FALSE(t.cc().isServer); }},
        // Both devices watching (the turn passed while this one was away): the returning one takes the table.
        {"24 from a watcher gives a watcher the table", false,
         [](OnlineTable& t) { t.deliver(MatchEvent::FrameState, frameOf(false)); },
         [](OnlineTable& t) { EXPECT_TRUE(t.cc().isServer); }},
        // Both devices came back at once and the watcher's answer crossed the shot: the shot goes on.
        {"24 from a watcher leaves a shot under way alone", true,
         [](OnlineTable& t) {
             // These two values make the table look as if a shot were being played. The count of
             // 40 also differs from the 3 in the received state, so taking over that state would
             // show.
             t.cc().shotMyTurnDone = true;
             t.cc().counterFixPositionMulti = 40;
             // Marks the current end of the log, so that an earlier turn message cannot be
             // mistaken for one caused by this event.
             const std::size_t from = Log::count();
             t.deliver(MatchEvent::FrameState, frameOf(false));
             t.engine->runFrames(2);
             EXPECT_FALSE(Log::containsSince(from, "My turn"));
         },
         [](OnlineTable& t) {
             EXPECT_TRUE(t.cc().isServer);
             EXPECT_TRUE(t.cc().shotMyTurnDone);
             EXPECT_EQ(t.cc().counterFixPositionMulti, 40);
         }},
        {"24 brings the groups, counts, clock and tray in step", false,
         [](OnlineTable& t) {
             // Slots 9 and 13 are listed as striped and slot 2 as solid, which gives the counts of
             // 2 and 1 checked below.
             t.deliver(MatchEvent::FrameState, frameOf(true, {9, 13}, {2}));
         },
         [](OnlineTable& t) {
             EXPECT_TRUE(t.gm().playersHaveTypes);
             EXPECT_FALSE(t.gm().ownSolids);  // the sender owns solids
             EXPECT_EQ(t.gm().solidPoted, 1);
             EXPECT_EQ(t.gm().stripedPoted, 2);
             EXPECT_EQ(t.cc().counterFixPositionMulti, 3);
             EXPECT_EQ(t.gm().currentPlayerTime, 0.25f);
             // The icons are reached through a pointer that is followed right after this, so the
             // tray must exist first.
             ASSERT_TRUE(t.tray().built());
             for (int slot : {2, 9, 13}) {
                 EXPECT_FALSE((*t.tray().Balls())[std::size_t(slot)]->getComponent<PlainSprite>()->visible)
                     << slot;
             }
             // Slot 3 is in neither list. Its icon staying visible shows that only the listed ones
             // are hidden.
             EXPECT_TRUE((*t.tray().Balls())[3]->getComponent<PlainSprite>()->visible);
         }},
    };
    for (const Effect& e : effects) {
        SCOPED_TRACE(e.what);
        OnlineTable t(e.shooter);
        t.engine->runFrames(2);
        // The role is set after the first frames, directly before the event, so the case starts in
        // the role it names.
        t.cc().isServer = e.shooter;
        e.act(t);
        e.check(t);
    }
}

TEST(MatchEventsReceiver, AResynchronisedTrayHidesEachBallOnce) {
    OnlineTable t(false);
    t.deliver(MatchEvent::FrameState, frameOf(true, {9}, {2}));
    t.engine->runFrames(120);  // the icons' closing animations end
    nlohmann::json before = t.state()["tray"];
    // The same state again (a second reconnection): nothing is hidden or moved twice.
    t.deliver(MatchEvent::FrameState, frameOf(true, {9}, {2}));
    t.engine->runFrames(120);
    // The tray is compared as a whole, so an icon that moved, or one hidden again, would make the
    // two reports differ. The list below must also hold slot 2 once, not {2, 2}.
    EXPECT_EQ(t.state()["tray"], before);
    EXPECT_EQ(t.tray().removedBallsSolid, (std::vector<int>{2}));
}

TEST(MatchEventsReceiver, EventsForTheOtherRoleAreIgnored) {
    OnlineTable shooter(true);
    // The 25 snapshots are more than the 20 that start a replay on a watcher, so the role alone
    // keeps this device from replaying. None of them may even be stored.
    for (int i = 0; i < 25; ++i) shooter.deliver(MatchEvent::ShotSnapshot, Value(snapshotAt({0, 0, -0.24f})));
    EXPECT_TRUE(shooter.cc().multiplayerDataArray.empty());
    EXPECT_FALSE(shooter.cc().startMovement);

    OnlineTable watcher(false);
    // With this flag set, the same event makes a shooter judge its shot. Only the watching role
    // can explain why nothing happens.
    watcher.cc().dataSent = true;
    watcher.deliver(MatchEvent::ReplayAtRest);
    EXPECT_FALSE(watcher.cc().opponentBallsStoped);
    EXPECT_TRUE(watcher.raisedOf(MatchEvent::ShotVerdict).empty());
}

// The whole table as the driver reports it, and the shared match state.
nlohmann::json everything(OnlineTable& t) {
    nlohmann::json s = t.state();
    s["cueRotation"] = t.cc().cue->transform().rotation().eulerAngles().z;
    s["spin"] = {t.cc().spinController()->circle2->transform().localPosition().x,
                 t.cc().spinController()->circle2->transform().localPosition().y};
    s["limits"] = t.cc().whiteBallLimits->activeSelf();
    s["calledPockets"] = nlohmann::json::array();
    for (auto& m : t.cc().calledPockets) s["calledPockets"].push_back(m->activeSelf());
    // Texts still waiting in the bubble and events already sent do not show on the table itself.
    // Counting them reveals a refused event that queued a message or answered the other device.
    s["pendingBubble"] = t.clock().pendingMessages();
    s["raised"] = t.raised.size();
    return s;
}

// The shooter's watchdog, ending a shot whose report from the watcher has not come, sends the rest state
// (6, 1, 99) before the verdict that may hand the table over: once the watcher holds the table it takes no
// more of the shooter's replay events, so a rest state sent after the verdict never landed there.
TEST(MatchEventsReceiver, TheWatchdogSendsTheRestStateBeforeTheVerdict) {
    OnlineTable t(true);
    t.engine->runFrames(5);
    // Starting just short of the watchdog's trigger lets it act within the 40 frames run below,
    // instead of after a long wait.
    t.spawn().StateFault = 49;  // the still samples of earlier shots
    t.cc().ballsInMovement = t.cc().canRun = t.cc().dataSent = true;
    t.cc().opponentBallsStoped = false;  // the watcher's report has not come
    // From here on, the index of an event in the list is its place in the order sent by the
    // watchdog.
    t.raised.clear();
    t.engine->runFrames(40);
    ASSERT_TRUE(t.logged("Ocurrio Fallo"));
    // Returns the index of the earliest raised event that is one of those given, or -1 if none was
    // raised. Comparing two of these indices compares the order of sending.
    auto first = [&](std::initializer_list<MatchEvent> events) {
        for (std::size_t i = 0; i < t.raised.size(); ++i)
            for (MatchEvent e : events)
                if (t.raised[i].event == e) return long(i);
        return -1L;
    };
    const long rest = first({MatchEvent::RestSnapshot});
    const long stop = first({MatchEvent::WatchdogStop});
    // A judged shot can end in a foul, a passed turn or a kept one, so whichever of the three
    // comes first counts as the verdict.
    const long verdict = first({MatchEvent::FoulText, MatchEvent::TurnPassed, MatchEvent::TurnKept});
    ASSERT_GE(rest, 0);
    ASSERT_GE(verdict, 0);
    EXPECT_LT(rest, verdict);
    EXPECT_LT(first({MatchEvent::WatchdogPositions}), verdict);
    EXPECT_LT(stop, verdict);
}

TEST(MatchEventsReceiver, ABadPayloadChangesNothing) {
    const std::vector<Vec3> rest = snapshotAt({0, 0, -0.24f});
    std::vector<Vec3> nanSnapshot = rest;
    // Index 7 is 3 * 2 + 1, the velocity of ball 2. The positions are all valid, yet the whole
    // snapshot must be refused.
    nanSnapshot[7] = {kNaN, 0, 0};
    std::vector<Vec3> farSnapshot = rest;
    // This is a finite number, but far outside the table: the position of ball 1 has to be checked
    // for range as well as for NaN.
    farSnapshot[3] = {0, 1e9f, 0};
    // The array is copied out of the temporary value, so it can be changed here. One copy loses
    // its last element, and the other keeps its length but gets an element that is not allowed.
    MixedArray shortFrame = *frameOf(false).get<MixedArray>();
    shortFrame.pop_back();
    MixedArray badFrame = *frameOf(false).get<MixedArray>();
    badFrame[2] = Value(std::int32_t(99));
    // The rows cover the ways a payload can be wrong: too few vectors (1 of 2, 15 of 16, 47 of
    // 48), another type, NaN, a value out of range, a rotation of all zeros, an unknown text, or a
    // marker number other than the expected one. A new event should get a row for each way that
    // applies to it.
    const std::pair<MatchEvent, Value> bad[] = {
        {MatchEvent::Strike, Value(std::vector<Vec3>{{1, 0, 0}})},
        {MatchEvent::Strike, Value(std::vector<Vec3>{{kNaN, 0, 0}, {0, 0, 0}})},
        {MatchEvent::WatchdogPositions, Value(std::vector<Vec3>(15))},
        {MatchEvent::WatchdogPositions, Value(std::int32_t(1))},
        {MatchEvent::ShotSnapshot, Value(std::vector<Vec3>(47))},
        {MatchEvent::ShotSnapshot, Value(nanSnapshot)},
        {MatchEvent::RestSnapshot, Value(farSnapshot)},
        {MatchEvent::RestSnapshot, Value("reposo")},
        {MatchEvent::CueRotation, Value(Quat(0, 0, 0, 0))},
        {MatchEvent::CueRotation, Value(Vec3{0, 0, 1})},
        {MatchEvent::CuePull, Value(Vec3{kNaN, 0, 0})},
        {MatchEvent::TurnPassed, Value("hola")},
        {MatchEvent::TurnPassed, Value(std::int32_t(9))},
        {MatchEvent::TurnPassed, Value(Vec3{0, 0, kNaN})},
        {MatchEvent::SpinMarker, Value(Vec3{100, 0, 0})},
        {MatchEvent::TurnKept, Value(true)},
        {MatchEvent::FoulText, Value("Ganaste")},
        {MatchEvent::FoulText, Value(std::int32_t(13))},
        {MatchEvent::HandPickedBeforeBreak, Value(std::int32_t(7))},
        {MatchEvent::HandDragged, Value(Vec3{0, 0, 1e9f})},
        {MatchEvent::HandReleased, Value("1")},
        {MatchEvent::ShotVerdict, Value(std::int32_t(0))},
        {MatchEvent::ShotVerdict, Value("cualquier cosa")},
        {MatchEvent::ShooterWon, Value(true)},
        {MatchEvent::PlayerLeft, Value(false)},
        {MatchEvent::GroupsDecided, Value(std::int32_t(1))},
        {MatchEvent::PocketCalled, Value(std::int32_t(6))},
        {MatchEvent::PocketCalled, Value(std::int32_t(-1))},
        {MatchEvent::PocketCalled, Value("2")},
        {MatchEvent::FrameState, Value(shortFrame)},
        {MatchEvent::FrameState, Value(badFrame)},
        {MatchEvent::FrameState, Value(std::vector<Vec3>(11))},
        {MatchEvent::WatchdogStop, Value(std::int32_t(1))},
        {MatchEvent::PausedInMatch, Value(true)},
        {MatchEvent::Reconnected, Value(std::int32_t(2))},
        {MatchEvent::ResumedInMatch, Value()},
    };
    // One table serves all rows, which is possible because a refused event leaves it as it was.
    OnlineTable t(false);
    t.engine->runFrames(2);
    for (const auto& [event, payload] : bad) {
        SCOPED_TRACE(std::to_string(matchEventCode(event)) + " " + protocol::describe(payload));
        nlohmann::json before = everything(t);
        t.deliver(event, payload);
        // No frame runs between the two reports, so clocks and animations cannot cause a
        // difference. The log line then shows that the event was looked at and refused, not merely
        // missed.
        EXPECT_EQ(everything(t), before);
        EXPECT_TRUE(t.logged("Evento " + std::to_string(matchEventCode(event)) + " rechazado"));
    }
    // The shooter's own event (10) with a payload it never carries.
    OnlineTable shooter(true);
    // The flag puts the shooter where a valid event 10 would make it judge the shot. If the
    // payload were accepted, the raised verdict would change the count in the report.
    shooter.cc().dataSent = true;
    nlohmann::json before = everything(shooter);
    shooter.deliver(MatchEvent::ReplayAtRest, Value(std::int32_t(10)));
    EXPECT_EQ(everything(shooter), before);
}

}  // namespace
}  // namespace verdalis::testing
