#pragma once
// Who may read and write which node of the realtime database: the one table of rules, reviewed as a whole.
// Every request is checked here before it touches the tree; a refusal carries the reason the caller sees.
//
// A path is governed by the longest pattern that matches its first keys ("$name" matches any one key); a path
// that no pattern covers (the root, whole collections such as "players") is refused.

#include "server/storage/storage.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace verdalis::server {

struct AccessDecision {
    bool allowed = false;
    std::string reason;  // why it was refused; "" when allowed
};

// `uid` is the verified caller; "" for a request without a valid token.
AccessDecision checkRead(const std::string& uid, const TreePath& path);

// `current` is the stored value of the node, `next` the normalised value about to replace it (null removes);
// `tx` is the open write transaction, for rules that look at a node above the one written (a game's record).
AccessDecision checkWrite(const std::string& uid, const TreePath& path,
                          const std::optional<nlohmann::json>& current, const nlohmann::json& next,
                          TreeTransaction& tx);

}  // namespace verdalis::server
