/*
 * Turns a friend entry into record JSON and back, with the state carried as its integer.
 */
#include "records/friends.h"

#include "records/record_json.h"

namespace verdalis {

nlohmann::ordered_json toJson(const Friends& r) {
    nlohmann::ordered_json j;
    j["friendId"] = r.friendId;
    j["friendName"] = r.friendName;
    j["imageUrl"] = r.imageUrl;
    j["state"] = static_cast<std::int32_t>(r.state);
    return j;
}

std::optional<Friends> friendsFromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    Friends r;
    std::int32_t state = 0;
    bool ok = readField(j, "friendId", r.friendId) && readField(j, "friendName", r.friendName) &&
              readField(j, "imageUrl", r.imageUrl) && readField(j, "state", state);
    // The range test must precede the cast: a stored 3 names no stateReq and rejects the entry,
    // while an absent key leaves 0, created.
    if (!ok || state < 0 || state > 2) return std::nullopt;
    r.state = static_cast<stateReq>(state);
    return r;
}

}  // namespace verdalis
