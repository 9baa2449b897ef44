#pragma once
// Paths and values of the realtime database as they arrive on the wire: "/db/players/abc.json" names the node
// players/abc. Keys are 1 to 768 bytes of valid UTF-8 without control characters or any of . $ # [ ] /, the
// key rule of the realtime database the game was designed against: everything the game uses as a key (player
// ids, game ids such as "PARTIDA<id>-<digits>", club ids an operator chose, record member names) passes, and
// nothing that could break the JSON a read answers. Values are JSON without arrays; null members and empty
// objects mean "absent" and are dropped.

#include "server/storage/storage.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace verdalis::server {

constexpr std::size_t kMaxKeyBytes = 768;
constexpr std::size_t kMaxTreeDepth = 32;
constexpr std::string_view kKeyRule =
    "keys are 1 to 768 bytes of UTF-8 without control characters or any of . $ # [ ] /";

// The node named by a request path ("/db/" + segments + ".json"); nothing, with `error` set, when malformed.
std::optional<TreePath> parseTreePath(std::string_view requestPath, std::string& error);
bool validKey(std::string_view key);
// Checks `value` for use at a node `depth` levels deep and drops null members and empty objects. Answers an
// error message, or "" when the value is acceptable.
std::string normalizeTreeValue(nlohmann::json& value, std::size_t depth);
// The value below `value` at `relative` (null when absent).
nlohmann::json childAt(const nlohmann::json& value, const TreePath& relative, std::size_t from = 0);
std::string joinTreePath(const TreePath& path);
// `value` without the members whose keys no write could make (left in storage from before the key rule, or
// put there by hand), so every read answers what a client could also write back. Nothing when that leaves
// nothing.
std::optional<nlohmann::json> withoutInvalidKeys(std::optional<nlohmann::json> value);
// A content hash of the value, quoted as an HTTP entity tag; the absent node has an ETag too.
std::string etagOf(const std::optional<nlohmann::json>& value);

}  // namespace verdalis::server
