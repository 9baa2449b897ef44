#pragma once
// Whole-payload checks of the match events the other device sends. Each decoder takes the payload as it
// arrived and either returns it as a plain struct, every part checked, or refuses it (nullopt): the wrong
// type, the wrong count, a float that is not finite, a position beyond the table's reach, a value outside
// its range. A handler decodes first and applies only a decoded payload, so a bad event changes nothing.
// The peer is not trusted: everything that indexes, sizes or names something here is range-checked.
// Plain functions over protocol::Value; no engine, no shared state.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/math.h"
#include "protocol/value.h"

namespace verdalis::payloads {

constexpr int kBalls = 16;
// Where a ball can be at all: the bed, the pockets' drop and the return tray, with a margin (world units).
constexpr float kReachX = 12.0f, kReachY = 10.0f, kReachZMin = -10.0f, kReachZMax = 40.0f;
// The fastest a ball may move (units/s) and spin (rad/s); a ball's angular velocity is capped at 150.
constexpr float kMaxSpeed = 100.0f;
constexpr float kMaxSpin = 200.0f;
// The largest strike impulse the slider and the best cue can give, with a margin.
constexpr float kMaxImpulse = 10.0f;
// The spin marker's local offset from its rest position (the selector's radius is 1.65).
constexpr float kMaxSpinMarker = 5.0f;
// Seconds a cue may add to a turn.
constexpr int kMaxCueTimeSeconds = 60;
// Snapshots a shot can stream before it is closed (about 25 minutes of play), for the resynchronised count.
constexpr int kMaxSnapshotCount = 100000;

bool finite(Vec3 v);
// A finite position within the table's reach.
bool withinReach(Vec3 p);

// Events 5 and 6: 48 vectors, ball i's position, velocity and angular velocity at 3i, 3i+1, 3i+2.
struct BallSnapshot {
    std::array<Vec3, kBalls> position{}, velocity{}, angularVelocity{};
};
std::optional<BallSnapshot> snapshot(const protocol::Value& payload);
// Its wire form, the inverse of snapshot().
std::vector<Vec3> snapshotVectors(const BallSnapshot& s);

// Event 1: every ball's position.
std::optional<std::array<Vec3, kBalls>> positions(const protocol::Value& payload);
// Event 198: the rack, element n-1 the position of ball n.
std::optional<std::array<Vec3, 15>> rack(const protocol::Value& payload);

// Event 0: the strike's impulse and the world point it was applied at.
struct Strike {
    Vec3 impulse, point;
};
std::optional<Strike> strike(const protocol::Value& payload);

// Event 7: the cue's rotation, a finite quaternion of unit length (within rounding), taken as sent.
std::optional<Quat> rotation(const protocol::Value& payload);
// Events 8, 12, 15: a position within the table's reach.
std::optional<Vec3> tablePoint(const protocol::Value& payload);
// Event 11: the spin marker's local position, finite and within the selector.
std::optional<Vec3> spinMarker(const protocol::Value& payload);

// Event 9: the turn passes. A position is the shooter's cue; the time-out text gives the cue ball in hand.
struct TurnPassed {
    std::optional<Vec3> cue;  // absent for the time-out
    bool timeOut = false;
};
std::optional<TurnPassed> turnPassed(const protocol::Value& payload);

// Event 13: a foul text (one the rules can give). Event 18: a foul text or "".
std::optional<std::string> foulText(const protocol::Value& payload);
std::optional<std::string> verdictText(const protocol::Value& payload);
// Event 21: the first ball that dropped was a stripe.
std::optional<bool> groupsStripe(const protocol::Value& payload);
// Event 22: the called pocket's number minus 1, 0 to 5.
std::optional<int> calledPocket(const protocol::Value& payload);
// Events 14, 16, 17, 151, 152, 153: the int 1.
bool one(const protocol::Value& payload);
// Event 3: true.
bool yes(const protocol::Value& payload);

// Event 24: the sender's frame state.
struct FrameState {
    std::optional<bool> senderSolid;  // the sender owns solids; empty while groups are open
    bool playersHaveTypes = false;
    int solidPoted = 0;               // 0 to 7
    int stripedPoted = 0;             // 0 to 7
    std::vector<int> removedStriped;  // tray slots 8 to 14, each once
    std::vector<int> removedSolid;    // tray slots 0 to 6, each once
    bool firstBallPot = false;
    float clockFill = 1.0f;  // 0 to 1
    bool senderIsShooter = false;
    int snapshotCount = 0;  // 0 to kMaxSnapshotCount
    bool senderShotDone = false;
};
std::optional<FrameState> frameState(const protocol::Value& payload);
protocol::Value frameStateValue(const FrameState& s);

// Event 199: the sender's cue, its time bonus and the room id.
struct MatchStart {
    int cueIndex = 0;  // 0 to cueCount - 1
    int cueTime = 0;   // 0 to kMaxCueTimeSeconds
    std::string roomId;
};
std::optional<MatchStart> matchStart(const protocol::Value& payload, int cueCount);

// A room id of the form the game makes: "PARTIDA" + id + "-" + 18 digits, or "REVANCHA_PARTIDA-" + such an
// id + "-" + 18 digits. The id is 1 to 64 letters, digits or '_'.
bool validRoomId(std::string_view id);

}  // namespace verdalis::payloads
