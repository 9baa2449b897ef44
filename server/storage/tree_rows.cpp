#include "server/storage/tree_rows.h"

namespace verdalis::server::tree_rows {

std::string joinPath(const TreePath& path) {
    std::string key;
    for (const auto& segment : path) {
        if (!key.empty()) key += '/';
        key += segment;
    }
    return key;
}

std::vector<std::string> ancestorKeys(const TreePath& path) {
    std::vector<std::string> keys;
    std::string prefix;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (i > 0) prefix += '/';
        prefix += path[i];
        keys.push_back(prefix);
    }
    return keys;
}

void forEachLeaf(const std::string& key, const nlohmann::json& value,
                 const std::function<void(const std::string& key, const std::string& valueText)>& leaf) {
    if (value.is_object()) {
        for (const auto& [child, childValue] : value.items())
            forEachLeaf(key.empty() ? child : key + "/" + child, childValue, leaf);
        return;
    }
    if (value.is_null()) return;
    leaf(key, value.dump());
}

NodeBuilder::NodeBuilder(const TreePath& path) : key_(joinPath(path)), root_(path.empty()) {}

bool NodeBuilder::add(std::string_view rowKey, std::string_view valueText) {
    nlohmann::json leaf = nlohmann::json::parse(valueText, nullptr, false);
    if (leaf.is_discarded()) return true;
    if (!root_ && rowKey.size() == key_.size()) {
        if (node_) return true;   // children came first: the node is an inner one
        node_ = std::move(leaf);  // the node itself is a leaf
        return false;
    }
    if (!node_) node_ = nlohmann::json::object();
    nlohmann::json* at = &*node_;
    std::string_view rest = rowKey.substr(root_ ? 0 : key_.size() + 1);
    for (;;) {
        auto slash = rest.find('/');
        std::string segment(rest.substr(0, slash));
        if (slash == std::string_view::npos) {
            if (!at->contains(segment)) (*at)[segment] = std::move(leaf);
            return true;
        }
        auto child = at->find(segment);
        if (child == at->end()) child = at->emplace(segment, nlohmann::json::object()).first;
        if (!child->is_object()) return true;  // below a leaf: shadowed
        at = &*child;
        rest.remove_prefix(slash + 1);
    }
}

}  // namespace verdalis::server::tree_rows
