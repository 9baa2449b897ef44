/*
 * Converts the three totals to ordered JSON and back; reading is all or nothing, so a node that is
 * not an object or fails on one field yields nullopt, not a half-filled record.
 */
#include "records/verdalis.h"

#include "records/record_json.h"

namespace verdalis {

nlohmann::ordered_json toJson(const Verdalis& r) {
    nlohmann::ordered_json j;
    j["Sales"] = r.Sales;
    j["Profit"] = r.Profit;
    j["saldo_recargas"] = r.saldo_recargas;
    return j;
}

std::optional<Verdalis> verdalisFromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    Verdalis r;
    if (!readField(j, "Sales", r.Sales) || !readField(j, "Profit", r.Profit) ||
        !readField(j, "saldo_recargas", r.saldo_recargas)) {
        return std::nullopt;
    }
    return r;
}

}  // namespace verdalis
