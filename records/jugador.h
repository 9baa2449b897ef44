#pragma once
// `Jugador`, the player record under "players"/playFabId, and the two text forms it carries: owned-items
// lists (`cues`, `chats`) and the cue-in-use string (`usedCue`).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace verdalis {

class Jugador {
public:
    std::string playFabId = "";
    std::string email = "";
    std::string password =
        "";  // kept for the layout; always written as "" (credentials live with the identity service)
    std::string playerName = "";
    std::int32_t coins = 0;
    std::int32_t loggedType = 0;  // login kind: NONE 0, EM 1, GG 2, FB 3, TW 4, AM 5, PH 6
    std::string cues = "0";
    std::string usedCue = "'0';'0';'0';'0'";
    std::string club = "";
    std::string chats = "0";
    std::string nombres = "";
    std::string apellidos = "";
    std::string sexo = "";
    std::string cedula = "";
    std::string celular = "";
    std::string imageUrl = "";
    bool isLive = false;
};

nlohmann::ordered_json toJson(const Jugador& record);
// Nothing when `json` is not an object or a known key holds the wrong type.
std::optional<Jugador> jugadorFromJson(const nlohmann::json& json);

// Owned-items list: "'0';'3';'7'". An item is owned when the list holds apostrophe, index, apostrophe, so
// index 1 never matches inside '11'; "0" (the record default) owns nothing.
bool ownsItem(const std::string& ownedItems, int index);
// The list after a purchase of `index`: ";'" + index + "'" appended.
std::string withItem(const std::string& ownedItems, int index);

// The cue in use: cue index, added power, aim and time, each between apostrophes, joined by ";".
struct CueInUse {
    int cueIndex = 0;
    int cuePower = 0;
    int cueAim = 0;
    int cueTime = 0;
};
// Splits on ";", drops every apostrophe, reads the first four pieces; a missing or unreadable piece reads 0.
CueInUse parseUsedCue(const std::string& usedCue);
std::string usedCueText(const CueInUse& cue);

}  // namespace verdalis
