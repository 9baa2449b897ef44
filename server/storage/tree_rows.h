#pragma once
// How the back ends keep the realtime tree: flattened, one row per leaf keyed by its slash-joined path, the
// value as JSON text. A node's subtree is then the range of keys from "key/" up to (not including) "key0",
// '0' being the character after '/', so it is one range scan on the primary key in byte order.

#include "server/storage/storage.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdalis::server::tree_rows {

std::string joinPath(const TreePath& path);

// The first and the end key of the range holding the subtree below `key` (which is not empty).
inline std::string subtreeBegin(const std::string& key) { return key + "/"; }
inline std::string subtreeEnd(const std::string& key) { return key + "0"; }

// The keys of the nodes above `path`: a leaf row at one of them would shadow a write below it, so a write
// removes them.
std::vector<std::string> ancestorKeys(const TreePath& path);

// Calls `leaf(key, valueText)` for every leaf of `value`, a node written at `key`.
void forEachLeaf(const std::string& key, const nlohmann::json& value,
                 const std::function<void(const std::string& key, const std::string& valueText)>& leaf);

// Builds the node at a path from its rows, given in key order (the node's own row, when it has one, first).
// Rows that cannot be part of a tree (a value that is not JSON, a leaf that is also an inner node) can only
// come from outside the server; they are skipped, so one bad row never makes a whole node unreadable.
class NodeBuilder {
public:
    explicit NodeBuilder(const TreePath& path);
    // Adds one row; answers false once the node is known to be a leaf, when later rows no longer matter.
    bool add(std::string_view rowKey, std::string_view valueText);
    std::optional<nlohmann::json> take() { return std::move(node_); }

private:
    std::string key_;
    bool root_;
    std::optional<nlohmann::json> node_;
};

}  // namespace verdalis::server::tree_rows
