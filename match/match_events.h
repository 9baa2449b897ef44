#pragma once
// Raising match events to the other device of the room, through the room client of the match. The owner of
// the room connection (the session manager) names its client here while it lives; with none named, or when
// the client is not in a room, the raise is refused (false) and nothing is sent. Offline matches never
// raise: their callers check `offlineMode` first. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>

#include "protocol/value.h"

namespace verdalis {

// Every event code the two devices of a match exchange. The values are the bytes on the wire and never
// change; "shooter" and "watcher" are the devices' roles in the current shot.
enum class MatchEvent : std::uint8_t {
    Strike = 0,                  // shooter struck: [impulse, point]
    WatchdogPositions = 1,       // shot watchdog: every ball's position (16 vectors)
    PlayerLeft = 3,              // a player left the match from its menu: true
    ShotSnapshot = 5,            // every 16th physics step while the shooter's balls move: 48 vectors
    RestSnapshot = 6,            // the shooter's balls are at rest: 48 vectors
    CueRotation = 7,             // the shooter turned the cue: quaternion
    CuePull = 8,                 // the shooter pulls the power slider: the cue's position
    TurnPassed = 9,              // the turn passes: the shooter's cue position, or the time-out text
    ReplayAtRest = 10,           // the watcher's replay has come to rest
    SpinMarker = 11,             // the shooter moved the spin marker: its local position
    TurnKept = 12,               // the turn stays: the shooter's cue position
    FoulText = 13,               // a foul with a text: the text
    HandPickedBeforeBreak = 14,  // cue ball in hand picked up before the break: 1
    HandDragged = 15,            // cue ball in hand moved: its position
    HandReleased = 16,           // cue ball in hand let go: 1
    HandPickedAfterBreak = 17,   // cue ball in hand picked up after the break: 1
    ShotVerdict = 18,            // a judged shot: the foul text or ""
    ShooterWon = 19,             // the shooter won the frame
    ShooterLost = 20,            // the shooter lost the frame
    GroupsDecided = 21,          // the first pot decided the groups: true when a stripe
    PocketCalled = 22,           // the shooter called a pocket: its number minus 1
    FrameState = 24,             // answer to Reconnected: the sender's frame state (mixed array of 11)
    FriendRequest = 84,          // the sender's friend request to this player is stored: true
    CancelRequest = 85,          // a player asks to cancel the match: true
    CancelAnswer = 86,           // the answer to CancelRequest: accepted or not
    CancelConfirmed = 87,        // the requester closes the cancelled match: true
    WatchdogStop = 99,           // shot watchdog: stop the replay and clear the shot flags
    PausedMatchmaking = 141,     // the app was paused on the match-making screen: 1
    ResumedMatchmaking = 142,    // the app resumed on that screen: 1
    PausedInMatch = 151,         // the app was paused during the match: 1
    Reconnected = 152,           // back in the room after a connection loss: 1
    ResumedInMatch = 153,        // the app resumed during the match: 1
    ChatPhrase = 193,            // a chat phrase on the result scene: the phrase
    LeftResultScene = 194,       // a player left the result scene for the menu: 1
    Rematch = 195,               // rematch request (new room id) or acceptance (1)
    Rack = 198,                  // the room owner racked: 15 rack positions
    MatchStart = 199,            // stake taken, the match starts: [cue index, cue time, room id]
};

constexpr std::uint8_t matchEventCode(MatchEvent event) { return static_cast<std::uint8_t>(event); }
// The event a received code names; nullopt for a code no sender uses (the receiver ignores it).
std::optional<MatchEvent> matchEventFromCode(std::uint8_t code);

namespace services {
class RoomClient;
}

// The room client match events go through; null (the default) refuses every raise. The client must outlive
// its registration: clear it (null) before destroying the client.
void setMatchRoomClient(services::RoomClient* client);
services::RoomClient* matchRoomClient();

// A receiver of the events the other device raised (the table's controller, the result screen's controller).
// It registers when it is made and unregisters when destroyed or before its device leaves the room; it is
// handed every event and ignores the codes it does not handle.
class MatchEventReceiver {
public:
    virtual ~MatchEventReceiver() = default;
    virtual void onMatchEvent(MatchEvent event, const protocol::Value& payload) = 0;
};
void addMatchEventReceiver(MatchEventReceiver* receiver);  // a second add of the same receiver does nothing
void removeMatchEventReceiver(MatchEventReceiver* receiver);
bool isMatchEventReceiver(const MatchEventReceiver* receiver);
// Hands one received event to every registered receiver in the order they registered. The room connection's
// owner calls it for each event the room service delivers; codes no sender uses are dropped here. Receivers
// may register or unregister (themselves or others) from inside a delivery: one removed is not called, one
// added is called from the next event on.
void deliverMatchEvent(std::uint8_t code, const protocol::Value& payload);

// Queues `payload` as `event` with reliable delivery; false when the room service refused it.
bool raiseMatchEvent(MatchEvent event, const protocol::Value& payload = {});
// The same, raised a second time at once when the first raise is refused (no further retry).
bool raiseMatchEventRetryOnce(MatchEvent event, const protocol::Value& payload = {});
// For an event that changes the state of the frame on the other device (the turn passing or staying, a
// foul, a verdict, the frame's end, a called pocket, a player leaving): raised a second time when refused,
// and when still refused the two devices no longer agree on the frame. That is a connection problem: it is
// logged and handed to the session (MatchSession::matchEventRefused), which opens the connection-lost path.
bool raiseStateMatchEvent(MatchEvent event, const protocol::Value& payload = {});
// Pushes every queued event out at once (before the app goes to the background); nothing without a client.
void flushMatchEvents();

// Where raises go instead of the room client while set (tests that record what a device sends, or refuse
// it): the function's answer is the raise's. Cleared with an empty function.
using MatchEventCapture = std::function<bool(MatchEvent, const protocol::Value&)>;
void setMatchEventCapture(MatchEventCapture capture);

}  // namespace verdalis
