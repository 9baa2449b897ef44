#pragma once
// The eight-ball rules of one frame as plain functions over plain values: what a pocketed ball, a contact and
// the end of a shot decide, with no engine, scene or shared singleton behind them. The table's components
// call them as the facts happen (a pot as the ball enters its pocket, a contact as the physics hands it over,
// the judgement once every ball is at rest) and apply what they return; the server can run the same rules
// over a whole recorded shot with judgeRecordedShot.
//
// Balls, cushions and pockets are named by the tags the table's objects carry: the cue ball "WhiteBall",
// object balls "Ball" followed by their number (1 to 7 solids, 8 the eight, 9 to 15 stripes), cushions
// "bumper", pockets "Pot" followed by their number 1 to 6. Tags are what the physics world reports, so a
// recording of its notifications is judged exactly as the live table is.
//
// Every rule that only the shooter decides is applied only when the caller says this device is the
// shooter (Seat::shooter); the other device only counts pots, cushions and its own cue-ball drops.
//
// Thread-safety: the functions touch only their arguments.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace verdalis::rules {

// ---- Fouls and their texts ----

// The fouls a shot can carry. Each has one fixed text, shown to both players and sent to the other device as
// the verdict's payload; the text is what travels, so it must never change.
enum class Foul : std::uint8_t {
    None,
    CueBallDidntStrike,  // the cue ball touched no object ball
    FailedToHitStriped,  // stripes owner's first contact was a solid or the eight
    FailedToHitSolid,    // solids owner's first contact was a stripe or the eight
    FailedToHit8Ball,    // group cleared, first contact was not the eight
    PotedCueBall,        // the cue ball dropped
    InvalidStrike,       // a break that pocketed nothing and sent three balls or fewer to a cushion
    NoCushionContact,    // after the first contact nothing reached a cushion and nothing dropped
};

// The player-facing text of a foul (Spanish, exactly as shown); "" for Foul::None.
constexpr const char* foulText(Foul foul) {
    switch (foul) {
        case Foul::None: return "";
        case Foul::CueBallDidntStrike: return "La tacadora no tocó otra bola";
        case Foul::FailedToHitStriped: return "Falló en golpear bola rayada";
        case Foul::FailedToHitSolid: return "Falló en golpear bola lisa";
        case Foul::FailedToHit8Ball: return "Falló en golpear la bola 8";
        case Foul::PotedCueBall: return "Metió la bola Blanca";
        case Foul::InvalidStrike: return "Golpe invalido";
        case Foul::NoCushionContact: return "Ninguna bola tocó banda";
    }
    return "";
}

// The foul whose text is `text`; Foul::None for "" and for any text that names no foul.
Foul foulOf(std::string_view text);

// ---- Tags ----

// The number in a ball tag ("Ball12" → 12, "12" → 12); nothing when what is left after removing the first
// "Ball" is not a whole decimal integer. "WhiteBall" has no number.
std::optional<int> ballNumberOf(std::string_view tag);

// Whether pocket tag `pocketTag` is the called pocket `calledPocketID` (1 to 6; 0 means none is called,
// and then no pocket is).
bool isCalledPocket(std::string_view pocketTag, int calledPocketID);

// ---- State ----

// What the frame has decided so far, as this device sees it. Lives for the frame.
struct FrameFacts {
    bool playersHaveTypes = false;  // groups have been assigned
    // The local player's group online, the group of the player at the table offline: true solids.
    bool ownSolids = false;
    int solidPoted = 0;         // solids dropped in the frame, whoever dropped them
    int stripedPoted = 0;       // stripes dropped in the frame
    bool ballsStriked = false;  // the break has been made validly; shots are judged normally from then on
    int validPotsCount = 0;     // running count of valid pots
    bool iWon = false;          // the frame is decided for this device's shooter
    bool iLost = false;         // ... against it (both may be set; the loss wins when the shot fouled)
    // The first pocketed object ball other than the eight, which fixed the groups.
    bool firstBallPot = false;
    std::optional<bool> isSolid;  // the local player's group fixed by it: true solids; empty until then
    int firstBall = -1;           // its number, -1 when none
};

// The facts of the shot being played. The table clears firstBallTouched, ballTouchedBand, wasFault and
// validPot when a turn begins; ballTouchBeforeStrike lasts until an invalid break or the match reset.
struct ShotFacts {
    bool firstBallTouched = false;  // the cue ball has touched an object ball
    int ballTouchedBand = 0;        // cushion contacts of any ball after the first contact, plus one per drop
    std::vector<std::string> ballTouchBeforeStrike;  // tags of object balls that reached a cushion, once each
    bool wasFault = false;                           // the turn passes after this shot
    Foul foul = Foul::None;                          // the text it carries, latest first-contact or cue-ball
    bool validPot = false;                           // an own-group ball counted as a legal pot
};

// The called-pocket modes and the current call.
struct CallRules {
    bool callPocketAll = false;    // every pot counts only in the called pocket
    bool callPocketBlack = false;  // the eight wins only in the called pocket
    int calledPocketID = 0;        // 1 to 6, 0 when none is called
};

struct RulesState {
    FrameFacts frame;
    ShotFacts shot;
    CallRules call;
};

// Who this device is for the shot.
struct Seat {
    bool shooter = false;  // this device's player is shooting: it alone applies the shooter's rules
    // When the first pot fixes the groups, this device's own group becomes the one it fixed (online, where
    // each device is one player). Offline the groups stay with the seats whatever drops first.
    bool ownGroupFromFirstPot = false;
};

// The own group has all seven balls down: only the eight is left to play.
bool groupCleared(const FrameFacts& frame);

// ---- A ball drops ----

enum class FirstPot : std::uint8_t {
    AlreadyDecided,  // the groups were fixed by an earlier pot of the frame
    CueBall,         // the cue ball dropped while no first ball was down: nothing is decided
    EightLoses,      // the eight dropped before any other ball: the shooter of this device loses
    DecidesGroups,   // this ball fixed the groups
};

struct PotVerdict {
    FirstPot firstPot = FirstPot::AlreadyDecided;
    // DecidesGroups only: the groups were still unassigned, so they are assigned now and announced (the
    // tray shows, the other device is told whether the ball was a stripe).
    bool groupsAssigned = false;
    bool firstPotByShooter = false;  // DecidesGroups only: the shooter of this device dropped it
    bool cueBall = false;            // the cue ball dropped: foul, and it leaves the table
    bool counted = false;            // counted into solidPoted or stripedPoted
    bool validPot = false;           // a legal pot of the shooter's group
    bool eightTooEarly = false;      // the shooter dropped the eight with its group not cleared: loss
    bool won = false;                // the eight decided the frame for the shooter
    bool lost = false;               // ... against the shooter (first-pot eight included)
};

// Ball `ballTag` enters pocket `pocketTag`. The caller guards against the same object ball dropping twice.
PotVerdict pocketed(RulesState& state, std::string_view ballTag, std::string_view pocketTag,
                    const Seat& seat);

// ---- A contact ----

struct ContactVerdict {
    bool firstContact = false;        // the cue ball's first contact with an object ball in this shot
    int firstContactBall = 0;         // its number
    bool judgedAgainstGroup = false;  // groups are assigned, so the first contact was checked
    Foul foul = Foul::None;           // the wrong first contact's foul, Foul::None when it was legal
    bool cushionListed = false;       // an object ball reached a cushion for the first time
};

// Ball `selfTag` touches the object tagged `otherTag` (a ball or a "bumper"); each side of a contact reports
// it once for itself. Contacts of objects that are not balls change nothing.
ContactVerdict collided(RulesState& state, std::string_view selfTag, std::string_view otherTag,
                        const Seat& seat);

// ---- The end of the shot ----

enum class ShotOutcome : std::uint8_t {
    Won,           // the frame is won: banner, no turn change
    Lost,          // the frame is lost (the eight too early or on the break, or with a foul)
    InvalidBreak,  // the break is played again from behind the head string by the other player
    Judged,        // a normal shot: keep the table unless it fouled or pocketed nothing of one's own
};

// Where the incoming player may put the cue ball when given it in hand.
enum class HandArea : std::uint8_t {
    BehindHeadString,  // before a valid break
    Anywhere,
};

// Where the cue ball is put back before the turn changes.
enum class CueBallSpot : std::uint8_t {
    Stays,       // left where it stopped (or off the table, until a later placement)
    HeadSpot,    // the break spot, after an invalid break
    CentreSpot,  // the table's centre, when the shot's text is the cue-ball drop
};

struct ShotVerdict {
    ShotOutcome outcome = ShotOutcome::Judged;
    bool turnPasses = false;  // the shooter loses the table; false for Won and Lost, which end the frame
    Foul foul = Foul::None;   // the text the shot carries (Foul::None: the turn passes, if it does, silently)
    bool sendsVerdict = false;  // the other device is told the text (InvalidBreak and Judged)
    CueBallSpot cueBallSpot = CueBallSpot::Stays;
    // One device play: every change of player gives the incoming player the cue ball in hand, in this area.
    HandArea handArea = HandArea::BehindHeadString;
};

// Judges the shot that has just come to rest and records the result in `state` (wasFault, the foul, the
// break made, the cushion list cleared after an invalid break).
ShotVerdict judgeShot(RulesState& state);

// ---- A whole recorded shot ----

// One notification of the physics world during a shot, in the order it arrived.
struct ShotEvent {
    enum class Kind : std::uint8_t { Collision, Trigger };
    Kind kind = Kind::Collision;
    std::string self;   // the ball it was reported to
    std::string other;  // the ball or cushion it touched, or the trigger it entered
};

// Runs a shot's notifications through collided and pocketed (an object ball counts its first pocket only;
// triggers that are not pockets are ignored, as on the table) and judges it with judgeShot.
ShotVerdict judgeRecordedShot(RulesState& state, std::span<const ShotEvent> events, const Seat& seat);

// ---- Aiming ----

// Whether the guide line may show a shot at ball `number` (the refusal marker shows otherwise). `shooter`:
// the aim is this device's own; the other device's mirrored aim is checked against the other group.
bool aimTargetAllowed(const FrameFacts& frame, int number, bool shooter);

}  // namespace verdalis::rules
