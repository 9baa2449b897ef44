/*
 * Encodes and decodes the player record, and handles the two apostrophe-quoted text forms inside
 * it. jugadorFromJson leaves those texts as they are; callers pass them to ownsItem and withItem
 * for item lists, and to parseUsedCue and usedCueText for the cue in use.
 */
#include "records/jugador.h"

#include "records/record_json.h"

#include <vector>

namespace verdalis {

nlohmann::ordered_json toJson(const Jugador& r) {
    nlohmann::ordered_json j;
    j["playFabId"] = r.playFabId;
    j["email"] = r.email;
    // A fixed empty text, not r.password: a value that jugadorFromJson read in does not go out
    // again with a write or a logged record.
    j["password"] = "";
    j["playerName"] = r.playerName;
    j["coins"] = r.coins;
    j["loggedType"] = r.loggedType;
    j["cues"] = r.cues;
    j["usedCue"] = r.usedCue;
    j["club"] = r.club;
    j["chats"] = r.chats;
    j["nombres"] = r.nombres;
    j["apellidos"] = r.apellidos;
    j["sexo"] = r.sexo;
    j["cedula"] = r.cedula;
    j["celular"] = r.celular;
    j["imageUrl"] = r.imageUrl;
    j["isLive"] = r.isLive;
    return j;
}

std::optional<Jugador> jugadorFromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    Jugador r;
    bool ok = readField(j, "playFabId", r.playFabId) && readField(j, "email", r.email) &&
              readField(j, "password", r.password) && readField(j, "playerName", r.playerName) &&
              readField(j, "coins", r.coins) && readField(j, "loggedType", r.loggedType) &&
              readField(j, "cues", r.cues) && readField(j, "usedCue", r.usedCue) &&
              readField(j, "club", r.club) && readField(j, "chats", r.chats) &&
              readField(j, "nombres", r.nombres) && readField(j, "apellidos", r.apellidos) &&
              readField(j, "sexo", r.sexo) && readField(j, "cedula", r.cedula) &&
              readField(j, "celular", r.celular) && readField(j, "imageUrl", r.imageUrl) &&
              readField(j, "isLive", r.isLive);
    if (!ok) return std::nullopt;
    return r;
}

bool ownsItem(const std::string& ownedItems, int index) {
    return ownedItems.find("'" + std::to_string(index) + "'") != std::string::npos;
}

// Buying 3 on the default "0" gives "0;'3'", which ownsItem then finds. Nothing checks for an
// index already in the list, so it would be appended twice.
std::string withItem(const std::string& ownedItems, int index) {
    return ownedItems + ";'" + std::to_string(index) + "'";
}

CueInUse parseUsedCue(const std::string& usedCue) {
    std::vector<int> values;
    std::size_t start = 0;
    while (values.size() < 4 && start <= usedCue.size()) {
        auto semicolon = usedCue.find(';', start);
        std::string piece =
            usedCue.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
        std::string digits;
        for (char c : piece) {
            if (c != '\'') digits += c;
        }
        int value = 0;
        try {
            std::size_t used = 0;
            value = std::stoi(digits, &used);
            // stoi stops at the first character it cannot use, so "12a" would pass as 12;
            // comparing the used length turns it into 0. Empty or non-numeric text throws and also
            // ends as 0.
            if (used != digits.size()) value = 0;
        } catch (...) {
            value = 0;
        }
        values.push_back(value);
        if (semicolon == std::string::npos) break;
        start = semicolon + 1;
    }
    // Pads short input so the four indexed reads below exist: "'5';'2'" becomes 5, 2, 0, 0.
    values.resize(4, 0);
    return {values[0], values[1], values[2], values[3]};
}

// Inverse of parseUsedCue: 2, 10, 0, 5 becomes "'2';'10';'0';'5'".
std::string usedCueText(const CueInUse& cue) {
    auto q = [](int v) { return "'" + std::to_string(v) + "'"; };
    return q(cue.cueIndex) + ";" + q(cue.cuePower) + ";" + q(cue.cueAim) + ";" + q(cue.cueTime);
}

}  // namespace verdalis
