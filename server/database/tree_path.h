#pragma once
// Paths and values of the realtime database as they arrive on the wire: "/db/players/abc.json" names the node
// players/abc. Keys are 1 to 768 bytes of UTF-8 without '.', '$', '#', '[', ']', '/' or control characters.
// Values are JSON without arrays; null members and empty objects mean "absent" and are dropped.

#include "server/storage/storage.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace verdalis::server {

constexpr std::size_t kMaxKeyBytes = 768;
constexpr std::size_t kMaxTreeDepth = 32;

// The node named by a request path ("/db/" + segments + ".json"); nothing, with `error` set, when malformed.
std::optional<TreePath> parseTreePath(std::string_view requestPath, std::string& error);
bool validKey(std::string_view key);
// Checks `value` for use at a node `depth` levels deep and drops null members and empty objects. Answers an
// error message, or "" when the value is acceptable.
std::string normalizeTreeValue(nlohmann::json& value, std::size_t depth);
// The value below `value` at `relative` (null when absent).
nlohmann::json childAt(const nlohmann::json& value, const TreePath& relative, std::size_t from = 0);
std::string joinTreePath(const TreePath& path);
// A content hash of the value, quoted as an HTTP entity tag; the absent node has an ETag too.
std::string etagOf(const std::optional<nlohmann::json>& value);

}  // namespace verdalis::server
