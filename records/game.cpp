/*
 * Encodes a match record for storage and decodes it again, refusing values that do not fit. In the
 * database client's getGame a refusal counts as a failed read, which FinishGame tries again.
 */
#include "records/game.h"

#include "records/record_json.h"

namespace verdalis {

nlohmann::ordered_json toJson(const Game& r) {
    nlohmann::ordered_json j;
    j["Id_Juego"] = r.Id_Juego;
    j["Estado"] = static_cast<std::int32_t>(r.Estado);
    j["PlayerOwner"] = r.PlayerOwner;
    j["PlayerOpponnet"] = r.PlayerOpponnet;
    j["WinnerPlayer"] = r.WinnerPlayer;
    j["Apuesta"] = r.Apuesta;
    j["PlayersCount"] = r.PlayersCount;
    j["PayCount"] = r.PayCount;
    j["created"] = r.created;
    return j;
}

std::optional<Game> gameFromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    Game r;
    std::int32_t estado = 0;
    // The misspelt "PlayerOpponnet" is the stored key, so both directions must keep it. An empty
    // object still decodes, to the record defaults.
    bool ok = readField(j, "Id_Juego", r.Id_Juego) && readField(j, "Estado", estado) &&
              readField(j, "PlayerOwner", r.PlayerOwner) &&
              readField(j, "PlayerOpponnet", r.PlayerOpponnet) &&
              readField(j, "WinnerPlayer", r.WinnerPlayer) && readField(j, "Apuesta", r.Apuesta) &&
              readField(j, "PlayersCount", r.PlayersCount) && readField(j, "PayCount", r.PayCount) &&
              readField(j, "created", r.created);
    // An Estado of 3 is refused here, before the cast.
    if (!ok || estado < 0 || estado > 2) return std::nullopt;
    r.Estado = static_cast<GameState>(estado);
    return r;
}

}  // namespace verdalis
