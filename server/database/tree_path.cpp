/*
 * Turns request paths of the realtime database into lists of keys and brings the values written
 * there into the form that is kept. parseTreePath splits and decodes a path and puts each key
 * through validKey; normalizeTreeValue applies the same key rule and depth limit inside a value,
 * so that a value holds no key a path could not name. withoutInvalidKeys applies the key rule
 * again to values read back, and etagOf hashes a value into an entity tag.
 */
#include "server/database/tree_path.h"

#include "server/net/http_types.h"

#include <sodium.h>

namespace verdalis::server {

bool validKey(std::string_view key) {
    if (key.empty() || key.size() > kMaxKeyBytes) return false;
    for (std::size_t i = 0; i < key.size();) {
        auto c = static_cast<unsigned char>(key[i]);
        if (c < 0x80) {
            // Control characters and the characters the path syntax and the database's own conventions
            // reserve ('.', '$', '#', '[', ']', '/').
            if (c < 0x20 || c == 0x7f || c == '.' || c == '$' || c == '#' || c == '[' || c == ']' || c == '/')
                return false;
            ++i;
            continue;
        }
        // A UTF-8 sequence: its length from the lead byte, no overlong forms, no surrogates, at most
        // U+10FFFF.
        std::size_t length = c >= 0xc2 && c <= 0xdf   ? 2
                             : c >= 0xe0 && c <= 0xef ? 3
                             : c >= 0xf0 && c <= 0xf4 ? 4
                                                      : 0;
        // Zero marks a byte that cannot start a sequence, such as a stray continuation byte. The
        // length test must come before at() reads on, or a key cut off inside a character would be
        // read past its end.
        if (length == 0 || i + length > key.size()) return false;
        auto at = [&](std::size_t k) { return static_cast<unsigned char>(key[i + k]); };
        for (std::size_t k = 1; k < length; ++k) {
            if ((at(k) & 0xc0) != 0x80) return false;
        }
        // These lead bytes narrow their second byte further: 0xe0 and 0xf0 would otherwise allow
        // overlong forms, 0xed surrogates, 0xf4 values above U+10FFFF. ED A0 80, for example,
        // would be U+D800 and is refused because 0xa0 is above 0x9f.
        if ((c == 0xe0 && at(1) < 0xa0) || (c == 0xed && at(1) > 0x9f) || (c == 0xf0 && at(1) < 0x90) ||
            (c == 0xf4 && at(1) > 0x8f))
            return false;
        i += length;
    }
    return true;
}

std::optional<TreePath> parseTreePath(std::string_view requestPath, std::string& error) {
    constexpr std::string_view kPrefix = "/db/";
    constexpr std::string_view kSuffix = ".json";
    // The length test keeps the last substr in range and stops prefix and suffix from sharing
    // characters. The shortest accepted path, "/db/.json", names the root and gives an empty
    // TreePath.
    if (requestPath.substr(0, kPrefix.size()) != kPrefix ||
        requestPath.size() < kPrefix.size() + kSuffix.size() ||
        requestPath.substr(requestPath.size() - kSuffix.size()) != kSuffix) {
        error = "database paths look like /db/<path>.json";
        return std::nullopt;
    }
    std::string_view inner =
        requestPath.substr(kPrefix.size(), requestPath.size() - kPrefix.size() - kSuffix.size());
    if (!inner.empty() && inner.back() == '/') inner.remove_suffix(1);
    TreePath path;
    while (!inner.empty()) {
        auto slash = inner.find('/');
        auto raw = inner.substr(0, slash);
        // Splitting comes before decoding, so an escaped slash does not separate keys: "a%2Fb"
        // becomes the single key "a/b", which validKey then refuses.
        auto key = percentDecode(raw);
        if (!key || !validKey(*key)) {
            error = "invalid key \"" + std::string(raw) + "\" in path: " + std::string(kKeyRule);
            return std::nullopt;
        }
        path.push_back(std::move(*key));
        if (path.size() > kMaxTreeDepth) {
            error = "path deeper than " + std::to_string(kMaxTreeDepth) + " levels";
            return std::nullopt;
        }
        if (slash == std::string_view::npos) break;
        inner.remove_prefix(slash + 1);
        // Reached by "/db/a//.json": one trailing slash was dropped above, and the other leaves
        // nothing after "a".
        if (inner.empty()) {
            error = "empty key in path";
            return std::nullopt;
        }
    }
    return path;
}

std::string normalizeTreeValue(nlohmann::json& value, std::size_t depth) {
    if (value.is_array()) return "arrays are not stored; use an object with keys";
    if (value.is_binary() || value.is_discarded()) return "unsupported value";
    if (!value.is_object()) return "";
    if (depth >= kMaxTreeDepth)
        return "value nested deeper than " + std::to_string(kMaxTreeDepth) + " levels";
    for (auto it = value.begin(); it != value.end();) {
        if (!validKey(it.key())) return "invalid key \"" + it.key() + "\" in value: " + std::string(kKeyRule);
        std::string error = normalizeTreeValue(*it, depth + 1);
        if (!error.empty()) return error;
        // The child is normalised first, so emptiness travels upwards: in {"a":{"b":null}} b is
        // erased, a turns null and is erased in turn, and the whole value ends as null.
        if (it->is_null() || (it->is_object() && it->empty())) {
            it = value.erase(it);
        } else {
            ++it;
        }
    }
    if (value.empty()) value = nullptr;
    return "";
}

nlohmann::json childAt(const nlohmann::json& value, const TreePath& relative, std::size_t from) {
    const nlohmann::json* at = &value;
    for (std::size_t i = from; i < relative.size(); ++i) {
        if (!at->is_object()) return nullptr;
        auto it = at->find(relative[i]);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return *at;
}

std::string joinTreePath(const TreePath& path) {
    std::string out;
    for (const auto& key : path) out += "/" + key;
    return out.empty() ? "/" : out;
}

std::optional<nlohmann::json> withoutInvalidKeys(std::optional<nlohmann::json> value) {
    struct Prune {
        static void run(nlohmann::json& node) {
            if (!node.is_object()) return;
            for (auto it = node.begin(); it != node.end();) {
                if (!validKey(it.key())) {
                    it = node.erase(it);
                    continue;
                }
                run(*it);
                it = it->is_object() && it->empty() ? node.erase(it) : std::next(it);
            }
        }
    };
    if (!value) return value;
    Prune::run(*value);
    if (value->is_object() && value->empty()) return std::nullopt;
    return value;
}

std::string etagOf(const std::optional<nlohmann::json>& value) {
    // nlohmann::json keeps members sorted by key, so equal objects give equal text and equal tags.
    // Bytes that are not UTF-8 are replaced, where the default handler would throw.
    std::string text = value ? value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "null";
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return "\"" + std::string(hex) + "\"";
}

}  // namespace verdalis::server
