#pragma once
// `Friends`, one entry of a friend list under "gamefriends"/owner/friendId, and its state `stateReq`.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace verdalis {

enum class stateReq : std::int32_t { created = 0, invited = 1, acepted = 2 };

class Friends {
public:
    std::string friendId = "";
    std::string friendName = "";
    std::string imageUrl = "";
    stateReq state = stateReq::created;
};

nlohmann::ordered_json toJson(const Friends& record);
std::optional<Friends> friendsFromJson(const nlohmann::json& json);

}  // namespace verdalis
