#pragma once
// `Verdalis`, the layout of the admin totals node "verdalis"/"admin". "Sales" and "Profit" change only by
// counting transactions; "saldo_recargas" is never changed by the game.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace verdalis {

class Verdalis {
public:
    std::int32_t Sales = 0;
    std::int32_t Profit = 0;
    std::int32_t saldo_recargas = 0;
};

nlohmann::ordered_json toJson(const Verdalis& record);
std::optional<Verdalis> verdalisFromJson(const nlohmann::json& json);

}  // namespace verdalis
