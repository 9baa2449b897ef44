// The frame's rules over plain values: whole shots as the physics world reports them (contacts and pocket
// entries in order), then what single pots and contacts decide as they happen, the tags, the texts and the
// aim check.
#include "match/eight_ball_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace verdalis::rules {
namespace {

std::string ball(int n) { return "Ball" + std::to_string(n); }
std::string pocket(int p) { return "Pot" + std::to_string(p); }

// The cue ball touches object ball n.
ShotEvent hit(int n) { return {ShotEvent::Kind::Collision, "WhiteBall", ball(n)}; }
// Object ball n touches a cushion.
ShotEvent cushion(int n) { return {ShotEvent::Kind::Collision, ball(n), "bumper"}; }
ShotEvent cueCushion() { return {ShotEvent::Kind::Collision, "WhiteBall", "bumper"}; }
ShotEvent drop(int n, int p) { return {ShotEvent::Kind::Trigger, ball(n), pocket(p)}; }
ShotEvent cueDrop(int p) { return {ShotEvent::Kind::Trigger, "WhiteBall", pocket(p)}; }

// Before the break: nothing decided.
RulesState openTable() { return {}; }

// After a valid break with the groups fixed; the shooter owns solids when `solids`.
RulesState groups(bool solids, int solidsDown = 0, int stripesDown = 0) {
    RulesState s;
    s.frame.ballsStriked = true;
    s.frame.playersHaveTypes = true;
    s.frame.ownSolids = solids;
    s.frame.solidPoted = solidsDown;
    s.frame.stripedPoted = stripesDown;
    s.frame.firstBallPot = true;
    s.frame.firstBall = 1;
    s.frame.isSolid = solids;
    return s;
}

RulesState with(RulesState s, CallRules call) {
    s.call = call;
    return s;
}

const Seat kOnline{.shooter = true, .ownGroupFromFirstPot = true};
const Seat kOffline{.shooter = true, .ownGroupFromFirstPot = false};

struct ShotCase {
    const char* name;
    RulesState start;
    std::vector<ShotEvent> events;
    ShotOutcome outcome;
    Foul foul;
    bool turnPasses;
    CueBallSpot spot = CueBallSpot::Stays;
    Seat seat = kOnline;
    std::function<void(const RulesState&)> after = nullptr;  // further facts the shot must leave
};

// Test names from the case's description: letters and digits kept, the rest as '_'.
std::string caseName(const ::testing::TestParamInfo<ShotCase>& p) {
    std::string n = p.param.name;
    for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
}

class RecordedShots : public ::testing::TestWithParam<ShotCase> {};

TEST_P(RecordedShots, OutcomeTextTurnAndCueBall) {
    const ShotCase& c = GetParam();
    RulesState state = c.start;
    ShotVerdict v = judgeRecordedShot(state, c.events, c.seat);
    EXPECT_EQ(v.outcome, c.outcome);
    EXPECT_STREQ(foulText(v.foul), foulText(c.foul));
    EXPECT_EQ(v.turnPasses, c.turnPasses);
    EXPECT_EQ(v.cueBallSpot, c.spot);
    bool over = c.outcome == ShotOutcome::Won || c.outcome == ShotOutcome::Lost;
    EXPECT_EQ(v.sendsVerdict, !over);
    EXPECT_EQ(state.frame.iWon && !state.shot.wasFault, c.outcome == ShotOutcome::Won);
    if (!over) {
        EXPECT_EQ(state.shot.wasFault, c.turnPasses);
        EXPECT_EQ(state.shot.foul, c.foul);
        EXPECT_EQ(v.handArea, state.frame.ballsStriked ? HandArea::Anywhere : HandArea::BehindHeadString);
    }
    if (c.after) c.after(state);
}

using O = ShotOutcome;
using F = Foul;

INSTANTIATE_TEST_SUITE_P(
    Break, RecordedShots,
    ::testing::Values(
        ShotCase{"three balls to a cushion and nothing down is played again",
                 openTable(),
                 {hit(1), cushion(1), cushion(2), cushion(3), cushion(2)},
                 O::InvalidBreak,
                 F::InvalidStrike,
                 true,
                 CueBallSpot::HeadSpot,
                 kOnline,
                 [](const RulesState& s) {
                     EXPECT_FALSE(s.frame.ballsStriked);
                     EXPECT_TRUE(s.shot.ballTouchBeforeStrike.empty()) << "the next break counts afresh";
                 }},
        ShotCase{"four balls to a cushion make the break; nothing down passes the table silently",
                 openTable(),
                 {hit(1), cushion(1), cushion(2), cushion(3), cushion(4)},
                 O::Judged,
                 F::None,
                 true,
                 CueBallSpot::Stays,
                 kOnline,
                 [](const RulesState& s) { EXPECT_TRUE(s.frame.ballsStriked); }},
        ShotCase{"a solid down fixes the groups for the breaker and keeps the table",
                 openTable(),
                 {hit(1), drop(2, 5)},
                 O::Judged,
                 F::None,
                 false,
                 CueBallSpot::Stays,
                 kOnline,
                 [](const RulesState& s) {
                     EXPECT_TRUE(s.frame.playersHaveTypes);
                     EXPECT_TRUE(s.frame.ownSolids);
                     EXPECT_EQ(s.frame.isSolid, true);
                     EXPECT_EQ(s.frame.firstBall, 2);
                     EXPECT_EQ(s.frame.solidPoted, 1);
                     EXPECT_EQ(s.frame.validPotsCount, 1);
                 }},
        ShotCase{"a stripe down gives the breaker stripes",
                 openTable(),
                 {hit(1), drop(12, 2), drop(3, 4)},
                 O::Judged,
                 F::None,
                 false,
                 CueBallSpot::Stays,
                 kOnline,
                 [](const RulesState& s) {
                     EXPECT_FALSE(s.frame.ownSolids);
                     EXPECT_EQ(s.frame.isSolid, false);
                     EXPECT_EQ(s.frame.firstBall, 12);
                     EXPECT_EQ(s.frame.solidPoted, 1) << "the later solid is counted, not valid";
                     EXPECT_EQ(s.frame.validPotsCount, 1);
                 }},
        ShotCase{"one device: the groups stay with the seats, so a stripe first is no pot of solids",
                 [] {
                     RulesState s;
                     s.frame.ownSolids = true;  // Jugador 1 at the table owns solids
                     s.frame.ballsStriked = true;
                     return s;
                 }(),
                 {hit(9), drop(9, 3)},
                 O::Judged,
                 F::None,
                 true,
                 CueBallSpot::Stays,
                 kOffline,
                 [](const RulesState& s) {
                     EXPECT_TRUE(s.frame.playersHaveTypes);
                     EXPECT_TRUE(s.frame.ownSolids);
                     EXPECT_EQ(s.frame.isSolid, false);
                     EXPECT_EQ(s.frame.stripedPoted, 1);
                     EXPECT_EQ(s.frame.validPotsCount, 0);
                 }},
        ShotCase{"the 8 on the break loses",
                 openTable(),
                 {hit(1), drop(8, 4)},
                 O::Lost,
                 F::None,
                 false,
                 CueBallSpot::Stays,
                 kOnline,
                 [](const RulesState& s) {
                     EXPECT_TRUE(s.frame.iLost);
                     EXPECT_FALSE(s.frame.firstBallPot) << "the 8 never fixes the groups";
                     EXPECT_FALSE(s.frame.playersHaveTypes);
                 }},
        ShotCase{"the 8 after the first solid in the same break still loses",
                 openTable(),
                 {hit(1), drop(2, 1), drop(8, 4)},
                 O::Lost,
                 F::None,
                 false},
        ShotCase{"callPocketAll: the first pot fixes the groups but counts only in the called pocket",
                 with(openTable(), {.callPocketAll = true}),
                 {hit(1), drop(2, 5), cushion(3), cushion(4), cushion(5), cushion(6)},
                 O::Judged,
                 F::None,
                 true,
                 CueBallSpot::Stays,
                 kOnline,
                 [](const RulesState& s) {
                     EXPECT_TRUE(s.frame.playersHaveTypes);
                     EXPECT_EQ(s.frame.validPotsCount, 0);
                 }}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Fouls, RecordedShots,
    ::testing::Values(
        ShotCase{"solids owner hits a stripe first",
                 groups(true),
                 {hit(9), cushion(9)},
                 O::Judged,
                 F::FailedToHitSolid,
                 true},
        ShotCase{"solids owner hits the 8 first",
                 groups(true),
                 {hit(8), cushion(8)},
                 O::Judged,
                 F::FailedToHitSolid,
                 true},
        ShotCase{"stripes owner hits a solid first",
                 groups(false),
                 {hit(3), cushion(3)},
                 O::Judged,
                 F::FailedToHitStriped,
                 true},
        ShotCase{"stripes owner hits the 8 first",
                 groups(false),
                 {hit(8), cushion(8)},
                 O::Judged,
                 F::FailedToHitStriped,
                 true},
        ShotCase{"group cleared, a solid first",
                 groups(true, 7),
                 {hit(3), cushion(3)},
                 O::Judged,
                 F::FailedToHit8Ball,
                 true},
        ShotCase{"only the first contact is judged",
                 groups(true),
                 {hit(2), hit(9), cushion(9)},
                 O::Judged,
                 F::None,
                 true},
        ShotCase{"an own ball down after a wrong first contact still fouls",
                 groups(true),
                 {hit(9), drop(3, 2)},
                 O::Judged,
                 F::FailedToHitSolid,
                 true,
                 CueBallSpot::Stays,
                 kOnline,
                 [](const RulesState& s) { EXPECT_TRUE(s.shot.validPot); }},
        ShotCase{"wrong first contact, then the cue ball drops: the later text, the centre spot",
                 groups(true),
                 {hit(9), cueDrop(2)},
                 O::Judged,
                 F::PotedCueBall,
                 true,
                 CueBallSpot::CentreSpot},
        ShotCase{"the cue ball drops, then a wrong contact: the later text, and the ball is not re-spotted",
                 groups(true),
                 {cueDrop(2), hit(9)},
                 O::Judged,
                 F::FailedToHitSolid,
                 true,
                 CueBallSpot::Stays},
        ShotCase{"a legal pot with the cue ball down passes the table",
                 groups(true),
                 {hit(3), drop(3, 1), cueDrop(2)},
                 O::Judged,
                 F::PotedCueBall,
                 true,
                 CueBallSpot::CentreSpot},
        ShotCase{"the cue ball down on the break",
                 openTable(),
                 {hit(1), cushion(1), cushion(2), cushion(3), cushion(4), cueDrop(5)},
                 O::Judged,
                 F::PotedCueBall,
                 true,
                 CueBallSpot::CentreSpot},
        ShotCase{"the cue ball down on a break that sends few balls to a cushion: an invalid break",
                 openTable(),
                 {hit(1), cueDrop(5)},
                 O::InvalidBreak,
                 F::InvalidStrike,
                 true,
                 CueBallSpot::HeadSpot},
        ShotCase{"nothing touched", groups(true), {cueCushion()}, O::Judged, F::CueBallDidntStrike, true},
        ShotCase{"an open table after the break: the 8 first is no foul, no cushion is",
                 [] {
                     RulesState s;
                     s.frame.ballsStriked = true;
                     return s;
                 }(),
                 {hit(8)},
                 O::Judged,
                 F::NoCushionContact,
                 true},
        ShotCase{"a cushion before the first contact does not count",
                 groups(true),
                 {cueCushion(), hit(3)},
                 O::Judged,
                 F::NoCushionContact,
                 true},
        ShotCase{"the cue ball's own cushion after the contact counts",
                 groups(true),
                 {hit(3), cueCushion()},
                 O::Judged,
                 F::None,
                 true},
        ShotCase{"a drop counts as a cushion: an opponent ball down passes silently",
                 groups(true),
                 {hit(3), drop(3 + 8, 6)},
                 O::Judged,
                 F::None,
                 true,
                 CueBallSpot::Stays,
                 kOnline,
                 [](const RulesState& s) { EXPECT_EQ(s.frame.stripedPoted, 1); }},
        ShotCase{"a shot already marked a fault with no text (the one-device time-out) reads as no contact",
                 [] {
                     RulesState s = groups(true);
                     s.shot.wasFault = true;
                     return s;
                 }(),
                 {},
                 O::Judged,
                 F::CueBallDidntStrike,
                 true}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Pots, RecordedShots,
    ::testing::Values(
        ShotCase{"an own ball down keeps the table",
                 groups(true, 2, 1),
                 {hit(3), drop(3, 1)},
                 O::Judged,
                 F::None,
                 false,
                 CueBallSpot::Stays,
                 kOnline,
                 [](const RulesState& s) {
                     EXPECT_EQ(s.frame.solidPoted, 3);
                     EXPECT_EQ(s.frame.validPotsCount, 1);
                 }},
        ShotCase{"own and opponent balls down keep the table",
                 groups(false),
                 {hit(10), drop(10, 1), drop(4, 2)},
                 O::Judged,
                 F::None,
                 false,
                 CueBallSpot::Stays,
                 kOnline,
                 [](const RulesState& s) {
                     EXPECT_EQ(s.frame.solidPoted, 1);
                     EXPECT_EQ(s.frame.stripedPoted, 1);
                 }},
        ShotCase{"a ball entering two pockets counts once",
                 groups(true),
                 {hit(3), drop(3, 1), drop(3, 2)},
                 O::Judged,
                 F::None,
                 false,
                 CueBallSpot::Stays,
                 kOnline,
                 [](const RulesState& s) {
                     EXPECT_EQ(s.frame.solidPoted, 1);
                     EXPECT_EQ(s.shot.ballTouchedBand, 1);
                 }},
        ShotCase{"a trigger that is no pocket is ignored",
                 groups(true),
                 {hit(3), {ShotEvent::Kind::Trigger, ball(3), "Limits"}},
                 O::Judged,
                 F::NoCushionContact,
                 true},
        ShotCase{"callPocketAll: an own ball in the called pocket counts",
                 with(groups(true), {.callPocketAll = true, .calledPocketID = 2}),
                 {hit(3), drop(3, 2)},
                 O::Judged,
                 F::None,
                 false},
        ShotCase{"callPocketAll: an own ball elsewhere is counted but passes the table",
                 with(groups(true), {.callPocketAll = true, .calledPocketID = 2}),
                 {hit(3), drop(3, 5)},
                 O::Judged,
                 F::None,
                 true,
                 CueBallSpot::Stays,
                 kOnline,
                 [](const RulesState& s) {
                     EXPECT_EQ(s.frame.solidPoted, 1);
                     EXPECT_EQ(s.frame.validPotsCount, 0);
                 }},
        ShotCase{"groups fixed by a first pot seen elsewhere: any ball but the 8 is a pot of one's own",
                 [] {
                     RulesState s;
                     s.frame.ballsStriked = true;
                     s.frame.firstBallPot = true;
                     s.frame.ownSolids = true;
                     return s;
                 }(),
                 {hit(11), drop(11, 3)},
                 O::Judged,
                 F::None,
                 false}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    TheEight, RecordedShots,
    ::testing::Values(
        ShotCase{
            "group cleared, the 8 down wins", groups(true, 7), {hit(8), drop(8, 6)}, O::Won, F::None, false},
        ShotCase{"stripes cleared, the 8 down wins",
                 groups(false, 0, 7),
                 {hit(8), drop(8, 6)},
                 O::Won,
                 F::None,
                 false},
        ShotCase{"the 8 with the cue ball loses",
                 groups(true, 7),
                 {hit(8), drop(8, 6), cueDrop(3)},
                 O::Lost,
                 F::PotedCueBall,
                 false},
        ShotCase{"the 8 after a wrong first contact loses",
                 groups(true, 7),
                 {hit(2), drop(8, 6)},
                 O::Lost,
                 F::FailedToHit8Ball,
                 false},
        ShotCase{"the 8 before the group is cleared loses",
                 groups(true, 5),
                 {hit(2), drop(8, 6)},
                 O::Lost,
                 F::None,
                 false},
        ShotCase{"the 8 first with the group not cleared: foul text, and the loss",
                 groups(false, 0, 6),
                 {hit(8), drop(8, 6)},
                 O::Lost,
                 F::FailedToHitStriped,
                 false},
        ShotCase{"callPocketBlack: the 8 in the called pocket wins",
                 with(groups(true, 7), {.callPocketBlack = true, .calledPocketID = 1}),
                 {hit(8), drop(8, 1)},
                 O::Won,
                 F::None,
                 false},
        ShotCase{"callPocketBlack: the 8 in another pocket loses",
                 with(groups(true, 7), {.callPocketBlack = true, .calledPocketID = 1}),
                 {hit(8), drop(8, 4)},
                 O::Lost,
                 F::None,
                 false},
        ShotCase{"callPocketBlack with no pocket called: the 8 loses",
                 with(groups(true, 7), {.callPocketBlack = true}),
                 {hit(8), drop(8, 1)},
                 O::Lost,
                 F::None,
                 false},
        ShotCase{"callPocketAll alone does not bind the 8",
                 with(groups(true, 7), {.callPocketAll = true, .calledPocketID = 1}),
                 {hit(8), drop(8, 4)},
                 O::Won,
                 F::None,
                 false},
        ShotCase{"group cleared, an opponent ball down is counted and passes the table",
                 groups(true, 7, 3),
                 {hit(8), drop(12, 4)},
                 O::Judged,
                 F::None,
                 true,
                 CueBallSpot::Stays,
                 kOnline,
                 [](const RulesState& s) { EXPECT_EQ(s.frame.stripedPoted, 4); }}),
    caseName);

// The device that watches the shot counts drops and cushions but decides nothing for the shooter.
TEST(WatchingDevice, CountsPotsAndDecidesNothingButTheFirstPotAndItsOwnCueBall) {
    const Seat watcher{.shooter = false, .ownGroupFromFirstPot = true};
    RulesState s = openTable();
    ContactVerdict contact = collided(s, "WhiteBall", ball(3), watcher);
    EXPECT_FALSE(contact.firstContact);
    EXPECT_FALSE(s.shot.firstBallTouched);

    PotVerdict first = pocketed(s, ball(3), pocket(1), watcher);
    EXPECT_EQ(first.firstPot, FirstPot::DecidesGroups);
    EXPECT_TRUE(first.groupsAssigned);
    EXPECT_FALSE(first.firstPotByShooter);
    EXPECT_EQ(s.frame.isSolid, false) << "the opponent dropped a solid: this device's player has stripes";
    EXPECT_FALSE(s.frame.ownSolids);
    EXPECT_FALSE(first.validPot);
    EXPECT_EQ(s.frame.solidPoted, 1);

    s.frame.solidPoted = 7;  // whatever the count, the watcher's 8 is no verdict
    PotVerdict eight = pocketed(s, ball(8), pocket(2), watcher);
    EXPECT_FALSE(eight.won || eight.lost || eight.counted);
    EXPECT_FALSE(s.frame.iWon || s.frame.iLost);

    PotVerdict cue = pocketed(s, "WhiteBall", pocket(3), watcher);
    EXPECT_TRUE(cue.cueBall);
    EXPECT_EQ(s.shot.foul, Foul::PotedCueBall);
    EXPECT_EQ(s.shot.ballTouchedBand, 3);
}

TEST(WatchingDevice, TheEightFirstLosesWhereverItIsSeen) {
    RulesState s = openTable();
    PotVerdict v = pocketed(s, ball(8), pocket(2), Seat{.shooter = false});
    EXPECT_EQ(v.firstPot, FirstPot::EightLoses);
    EXPECT_TRUE(v.lost);
    EXPECT_TRUE(s.frame.iLost);
}

// The groups are announced once a frame: by the pot that assigns them.
TEST(FirstPot, AssignsAndAnnouncesTheGroupsOnce) {
    RulesState s = openTable();
    PotVerdict cue = pocketed(s, "WhiteBall", pocket(1), kOnline);
    EXPECT_EQ(cue.firstPot, FirstPot::CueBall);
    EXPECT_FALSE(s.frame.firstBallPot) << "the cue ball decides nothing";

    PotVerdict first = pocketed(s, ball(13), pocket(2), kOnline);
    EXPECT_EQ(first.firstPot, FirstPot::DecidesGroups);
    EXPECT_TRUE(first.groupsAssigned);
    EXPECT_TRUE(first.firstPotByShooter);
    EXPECT_TRUE(first.validPot);

    PotVerdict second = pocketed(s, ball(2), pocket(3), kOnline);
    EXPECT_EQ(second.firstPot, FirstPot::AlreadyDecided);
    EXPECT_FALSE(second.groupsAssigned);
    EXPECT_EQ(s.frame.firstBall, 13);

    // Assigned groups without a first pot (known from the other device) are fixed again, not announced.
    RulesState known = groups(true);
    known.frame.firstBallPot = false;
    PotVerdict again = pocketed(known, ball(10), pocket(1), kOnline);
    EXPECT_EQ(again.firstPot, FirstPot::DecidesGroups);
    EXPECT_FALSE(again.groupsAssigned);
    EXPECT_TRUE(known.frame.ownSolids) << "the own group stays";
    EXPECT_EQ(known.frame.isSolid, false);
}

TEST(Contacts, FirstContactCushionsAndTheBreakList) {
    RulesState s = groups(true);
    ContactVerdict before = collided(s, ball(4), "bumper", kOnline);
    EXPECT_TRUE(before.cushionListed);
    EXPECT_EQ(s.shot.ballTouchedBand, 0) << "no contact yet";

    ContactVerdict first = collided(s, "WhiteBall", ball(11), kOnline);
    EXPECT_TRUE(first.firstContact);
    EXPECT_EQ(first.firstContactBall, 11);
    EXPECT_TRUE(first.judgedAgainstGroup);
    EXPECT_EQ(first.foul, Foul::FailedToHitSolid);

    EXPECT_FALSE(collided(s, "WhiteBall", ball(2), kOnline).firstContact);
    EXPECT_FALSE(collided(s, ball(4), "bumper", kOnline).cushionListed) << "each ball is listed once";
    EXPECT_FALSE(collided(s, "WhiteBall", "bumper", kOnline).cushionListed) << "the cue ball is never listed";
    EXPECT_FALSE(collided(s, "Cushions", "bumper", kOnline).cushionListed) << "only balls report";
    EXPECT_EQ(s.shot.ballTouchedBand, 2);
    EXPECT_EQ(s.shot.ballTouchBeforeStrike, (std::vector<std::string>{"Ball4"}));

    RulesState open = openTable();
    ContactVerdict openContact = collided(open, "WhiteBall", ball(8), kOnline);
    EXPECT_TRUE(openContact.firstContact);
    EXPECT_FALSE(openContact.judgedAgainstGroup);
    EXPECT_EQ(openContact.foul, Foul::None);
}

struct TagCase {
    const char* tag;
    std::optional<int> number;
};

TEST(Tags, BallNumbers) {
    for (const TagCase& c :
         {TagCase{"Ball12", 12}, TagCase{"Ball1", 1}, TagCase{"7", 7}, TagCase{"WhiteBall", std::nullopt},
          TagCase{"Ball", std::nullopt}, TagCase{"Ball3x", std::nullopt}, TagCase{"bumper", std::nullopt},
          TagCase{"", std::nullopt}}) {
        EXPECT_EQ(ballNumberOf(c.tag), c.number) << c.tag;
    }
}

TEST(Tags, CalledPocket) {
    EXPECT_TRUE(isCalledPocket("Pot3", 3));
    EXPECT_FALSE(isCalledPocket("Pot3", 4));
    EXPECT_FALSE(isCalledPocket("Pot0", 0)) << "0 calls nothing";
    EXPECT_FALSE(isCalledPocket("Pot03", 3)) << "the tag is compared whole";
}

// The texts travel to the other device, which compares them: they must read exactly so.
TEST(Texts, EveryFoulHasItsFixedTextAndReadsBack) {
    struct Case {
        Foul foul;
        const char* text;
    };
    for (const Case& c :
         {Case{Foul::None, ""}, Case{Foul::CueBallDidntStrike, "La tacadora no tocó otra bola"},
          Case{Foul::FailedToHitStriped, "Falló en golpear bola rayada"},
          Case{Foul::FailedToHitSolid, "Falló en golpear bola lisa"},
          Case{Foul::FailedToHit8Ball, "Falló en golpear la bola 8"},
          Case{Foul::PotedCueBall, "Metió la bola Blanca"}, Case{Foul::InvalidStrike, "Golpe invalido"},
          Case{Foul::NoCushionContact, "Ninguna bola tocó banda"}}) {
        EXPECT_STREQ(foulText(c.foul), c.text);
        EXPECT_EQ(foulOf(c.text), c.foul) << c.text;
    }
    EXPECT_EQ(foulOf("se acabó el tiempo"), Foul::None);
}

struct AimCase {
    const char* name;
    RulesState state;
    int number;
    bool shooter;
    bool allowed;
};

TEST(Aim, WhichBallTheGuideLineMayShow) {
    for (const AimCase& c : {
             AimCase{"open table, a stripe", openTable(), 12, true, true},
             AimCase{"open table, the 8", openTable(), 8, true, false},
             AimCase{"solids, a solid", groups(true), 3, true, true},
             AimCase{"solids, a stripe", groups(true), 11, true, false},
             AimCase{"solids, the 8", groups(true), 8, true, false},
             AimCase{"solids cleared, the 8", groups(true, 7), 8, true, true},
             AimCase{"solids cleared, a solid is still shown", groups(true, 7), 3, true, true},
             AimCase{"watching a solids owner's opponent aim at a stripe", groups(true), 11, false, true},
             AimCase{"watching, a solid", groups(true), 3, false, false},
             AimCase{"a ball without a number reads as a stripe", groups(false), 0, true, true},
         }) {
        EXPECT_EQ(aimTargetAllowed(c.state.frame, c.number, c.shooter), c.allowed) << c.name;
    }
}

}  // namespace
}  // namespace verdalis::rules
