#pragma once
// `Club` under "clubs"/clubId, and `Clubs`, the in-memory list read from "clubs" (never stored).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace verdalis {

class Club {
public:
    std::string clubId = "";
    std::string area_operacion = "";
    std::string nombres = "";
    std::int32_t comision = 0;  // the club's share of each commission, whole percent
    std::int32_t saldo = 0;
    std::int32_t ganancias = 0;
};

class Clubs {
public:
    std::vector<Club> documents;  // in the order the database enumerates the children
};

nlohmann::ordered_json toJson(const Club& record);
std::optional<Club> clubFromJson(const nlohmann::json& json);
nlohmann::ordered_json toJson(const Clubs& list);

}  // namespace verdalis
