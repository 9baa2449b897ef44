/*
 * Converts one club to and from record JSON and wraps a club list in an object. The database
 * client decodes clubs here and uses both toJson overloads for its log lines.
 */
#include "records/club.h"

#include "records/record_json.h"

namespace verdalis {

nlohmann::ordered_json toJson(const Club& r) {
    nlohmann::ordered_json j;
    j["clubId"] = r.clubId;
    j["area_operacion"] = r.area_operacion;
    j["nombres"] = r.nombres;
    j["comision"] = r.comision;
    j["saldo"] = r.saldo;
    j["ganancias"] = r.ganancias;
    return j;
}

std::optional<Club> clubFromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    Club r;
    // The chain stops at the first key that fails, and the half-filled record is then dropped.
    bool ok = readField(j, "clubId", r.clubId) && readField(j, "area_operacion", r.area_operacion) &&
              readField(j, "nombres", r.nombres) && readField(j, "comision", r.comision) &&
              readField(j, "saldo", r.saldo) && readField(j, "ganancias", r.ganancias);
    if (!ok) return std::nullopt;
    return r;
}

nlohmann::ordered_json toJson(const Clubs& list) {
    // Starting from array() makes an empty list print as [] instead of null.
    nlohmann::ordered_json documents = nlohmann::ordered_json::array();
    for (const auto& club : list.documents) documents.push_back(toJson(club));
    nlohmann::ordered_json j;
    j["documents"] = documents;
    return j;
}

}  // namespace verdalis
