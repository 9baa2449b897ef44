#pragma once
// The plain rules of matchmaking and the match-making screen, with no engine: the room's name, the room ids
// a peer may hand over, the stake labels and the steps of the stake animation, the open-tables summary and
// the checks of the match-start payloads.

#include "base/math.h"
#include "protocol/room_messages.h"
#include "protocol/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdalis::matchmaking {

// A moment of local time to the millionth of a second.
struct LocalTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int micros = 0;
};
LocalTime localTimeNow();

// "PARTIDA" + base + "-" + the time as ddMMyyHHmmssffffff (day, month, year in the century, hour 00-23,
// minutes, seconds, millionths). The base is the creator's player id (or a friend room's base name).
std::string roomName(std::string_view base, const LocalTime& time);
// "yyyy-MM-dd HH:mm:ss", the match record's creation time.
std::string recordTime(const LocalTime& time);
// Whether `name` has the form roomName makes from a base of letters, digits, '-' and '_': a room id
// received from the other device becomes a database key and a stored setting, so nothing else is taken.
bool plausibleRoomName(std::string_view name);

// The stake labels' amount: below 1000 the integer; up to 999999 thousands with "k", from a million
// millions with "M"; a whole number of them without decimals ("2k"), otherwise one decimal ("1.5k").
std::string stakeLabel(std::int64_t amount);
// The same unit choice with one decimal always ("3.0k", "0.0k").
std::string oneDecimal(std::int64_t amount, std::int64_t unit, const char* suffix);

// What the stake animation shows after each of its 50 steps: the stake on both piles falls from `count`
// to 0 and the pot climbs from 0 to twice `count`, each step a fiftieth of the way, so the last step ends
// at exactly 0 and 2 × count whatever the stake (no whole-number step that leaves a remainder).
struct CoinsStep {
    std::int64_t stake = 0;  // shown on each pile
    std::int64_t pot = 0;
    std::string stakeText;
    std::string potText;
};
inline constexpr int kCoinsSteps = 50;
// Step `i` (1 … 50) of the animation of `count`; step 50 carries the pot's final text ("3k" for 1500).
CoinsStep coinsStep(std::int64_t count, int i);

// The open-tables summary of the menu, counted from the lobby's current list: a level (table number + 1)
// is named while at least one listed room of it is open, available and has room for a player.
inline constexpr const char* kNoOpenTables =
    "Inicia una partida para que estés disponible para otros jugadores";
std::string openTablesSummary(const std::vector<protocol::room::RoomListEntry>& rooms);

// The room owner's rack (event 198): at most 15 finite positions, one for each of balls 1 … 15; nothing
// when the payload is anything else, so a bad payload changes nothing.
inline constexpr std::size_t kMaxRackPositions = 15;
std::optional<std::vector<Vec3>> rackPositions(const protocol::Value& payload);

// The match-start announcement (event 199): [cue index, cue time, room id].
struct MatchStart {
    std::int32_t cueIndex = 0;
    std::int32_t cueTime = 0;
    std::string roomId;
};
// Nothing unless the payload is exactly those three, with sane cue values and a plausible room name.
std::optional<MatchStart> matchStart(const protocol::Value& payload);

}  // namespace verdalis::matchmaking
