/*
 * Turns matchmaking data into names, labels and checked values; apart from localTimeNow, which
 * reads the clock, each function works from its arguments and fixed constants. A LocalTime flows
 * into roomName and recordTime, and plausibleRoomName tests a string against the shape roomName
 * produces, so prefix, dash and digit count must stay in step between the two. matchStart relies
 * on that test for its room id. stakeLabel and coinsStep share oneDecimal for their rounding.
 */
#include "online/matchmaking_rules.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

namespace verdalis::matchmaking {
namespace {

std::string twoDigits(int v) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", v % 100);
    return buffer;
}

bool baseCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

constexpr std::string_view kRoomPrefix = "PARTIDA";
// Six two-digit parts and six digits of microseconds: 6 × 2 + 6. Adding a part to roomName without
// changing this makes plausibleRoomName refuse the names it makes.
constexpr std::size_t kTimeDigits = 18;
constexpr std::size_t kMaxRoomName = 160;

}  // namespace

LocalTime localTimeNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    auto sinceEpoch = now.time_since_epoch();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch) -
                  std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,      parts.tm_hour,
            parts.tm_min,         parts.tm_sec,     int(micros.count())};
}

std::string roomName(std::string_view base, const LocalTime& t) {
    char micros[8];
    std::snprintf(micros, sizeof micros, "%06d", t.micros % 1000000);
    // Base ab on 5 March 2024 at 14:07:09 with 42 microseconds gives PARTIDAab-050324140709000042.
    return std::string(kRoomPrefix) + std::string(base) + "-" + twoDigits(t.day) + twoDigits(t.month) +
           twoDigits(t.year) + twoDigits(t.hour) + twoDigits(t.minute) + twoDigits(t.second) + micros;
}

std::string recordTime(const LocalTime& t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buffer;
}

bool plausibleRoomName(std::string_view name) {
    if (name.size() > kMaxRoomName || name.substr(0, kRoomPrefix.size()) != kRoomPrefix) return false;
    std::string_view rest = name.substr(kRoomPrefix.size());
    // A base of at least one character, the dash, and the time's digits.
    if (rest.size() < kTimeDigits + 2) return false;
    // Split from the end because the base may hold dashes of its own. The length check above keeps
    // these unsigned subtractions from wrapping; at the minimum of 20 characters the base is one
    // character long.
    std::string_view base = rest.substr(0, rest.size() - kTimeDigits - 1);
    std::string_view time = rest.substr(rest.size() - kTimeDigits);
    if (rest[rest.size() - kTimeDigits - 1] != '-') return false;
    for (char c : base)
        if (!baseCharacter(c)) return false;
    for (char c : time)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string oneDecimal(std::int64_t amount, std::int64_t unit, const char* suffix) {
    // Tenths rounded half away from zero, in whole numbers so no binary fraction shifts a digit.
    std::int64_t tenths = (std::llabs(amount) * 10 + unit / 2) / unit;
    // The sign is added by hand since the tenths come from the absolute amount, and a value that
    // rounds to zero loses it: -40 in thousands reads 0.0k, while -1550 reads -1.6k.
    std::string sign = amount < 0 && tenths != 0 ? "-" : "";
    return sign + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + suffix;
}

std::string stakeLabel(std::int64_t amount) {
    if (amount < 1000) return std::to_string(amount);
    std::int64_t unit = amount < 1000000 ? 1000 : 1000000;
    const char* suffix = amount < 1000000 ? "k" : "M";
    if (amount % unit == 0) return std::to_string(amount / unit) + suffix;
    return oneDecimal(amount, unit, suffix);
}

CoinsStep coinsStep(std::int64_t count, int i) {
    CoinsStep step;
    // The division comes last, so small stakes still move: for 30, step 1 gives 30 and 1, step 25
    // gives 15 and 30, and step 50 gives 0 and 60.
    step.stake = count - count * i / kCoinsSteps;
    step.pot = 2 * count * i / kCoinsSteps;
    auto millions = [](std::int64_t v) { return oneDecimal(v, 1000000, "M"); };
    auto thousands = [](std::int64_t v) { return oneDecimal(v, 1000, "k"); };
    // The unit follows the full count and not the falling stake, so the piles keep their suffix to
    // the end: 1500 at step 49 has 30 left and reads 0.0k.
    if (count < 1000) {
        step.stakeText = std::to_string(step.stake);
        // The pot can outgrow the stake's unit: for 800 it reads 800 at step 25 and 1.6k at step
        // 50.
        step.potText = step.pot < 1000 ? std::to_string(step.pot) : thousands(step.pot);
    } else if (count < 1000000) {
        step.stakeText = thousands(step.stake);
        step.potText = step.pot < 1000000 ? thousands(step.pot) : millions(step.pot);
    } else {
        step.stakeText = millions(step.stake);
        step.potText = millions(step.pot);
    }
    // The pot's last text drops a zero decimal: "3k", not "3.0k".
    if (i == kCoinsSteps && step.pot >= 1000) {
        if (step.pot < 1000000 && step.pot % 1000 == 0)
            step.potText = std::to_string(step.pot / 1000) + "k";
        else if (step.pot % 1000000 == 0)
            step.potText = std::to_string(step.pot / 1000000) + "M";
    }
    return step;
}

std::string openTablesSummary(const std::vector<protocol::room::RoomListEntry>& rooms) {
    std::map<int, int> open;  // level → rooms waiting for a player
    for (const auto& room : rooms) {
        if (room.removed || !room.open) continue;
        if (room.maxPlayers != 0 && room.playerCount >= room.maxPlayers) continue;
        auto table = room.properties.find("tbl");
        auto available = room.properties.find("isAvailable");
        if (table == room.properties.end() || !table->second.get<std::int32_t>()) continue;
        // A room without this property counts as available; one that has it as false or as another
        // type does not.
        if (available != room.properties.end()) {
            const bool* yes = available->second.get<bool>();
            if (!yes || !*yes) continue;
        }
        ++open[*table->second.get<std::int32_t>() + 1];
    }
    if (open.empty()) return kNoOpenTables;
    std::string text = "Jugadores disponibles en: \n";
    // The map yields levels in ascending order, once each however many rooms share one; the count
    // is not printed.
    for (const auto& [level, count] : open) text += " (Nivel " + std::to_string(level) + ") ";
    return text;
}

std::optional<std::vector<Vec3>> rackPositions(const protocol::Value& payload) {
    const auto* positions = payload.get<std::vector<Vec3>>();
    // An empty list passes and comes back as an empty vector, which is distinct from no value.
    if (!positions || positions->size() > kMaxRackPositions) return std::nullopt;
    for (const Vec3& p : *positions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
    return *positions;
}

std::optional<MatchStart> matchStart(const protocol::Value& payload) {
    const auto* values = payload.get<protocol::MixedArray>();
    if (!values || values->size() != 3) return std::nullopt;
    const auto* cueIndex = (*values)[0].get<std::int32_t>();
    const auto* cueTime = (*values)[1].get<std::int32_t>();
    const auto* roomId = (*values)[2].get<std::string>();
    if (!cueIndex || !cueTime || !roomId) return std::nullopt;
    // A cue's extra turn time is a few seconds; a cue index a small number.
    if (*cueIndex < 0 || *cueIndex > 1000 || *cueTime < 0 || *cueTime > 600) return std::nullopt;
    if (!plausibleRoomName(*roomId)) return std::nullopt;
    return MatchStart{*cueIndex, *cueTime, *roomId};
}

}  // namespace verdalis::matchmaking
