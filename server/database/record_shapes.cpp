#include "server/database/record_shapes.h"

#include "server/database/tree_path.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace verdalis::server {

namespace {

using json = nlohmann::json;

enum class Kind {
    text,   // a JSON string
    int32,  // an integer the game reads into 32 bits
    flag,   // true or false
    state,  // an enumeration stored as its integer, 0 to 2 (GameState, stateReq)
};

struct Member {
    std::string_view name;
    Kind kind;
};

struct Shape {
    std::vector<std::string_view> pattern;  // "$" matches any key
    std::string_view what;
    std::vector<Member> members;
    // Records the game writes whole take no other members; the nodes kept by operators (clubs, the admin
    // totals) may carry more.
    bool closed = true;
    bool everyMemberInt32 = false;           // the admin totals: whatever else is there is counted too
    std::string_view keyMember;              // when present, must equal the record's own key
    std::vector<std::string_view> required;  // what the game's list readers rely on
};

const std::array<Shape, 5>& shapes() {
    using K = Kind;
    static const std::array<Shape, 5> table{{
        {{"players", "$"},
         "a player record",
         {{"playFabId", K::text},
          {"email", K::text},
          {"password", K::text},
          {"playerName", K::text},
          {"coins", K::int32},
          {"loggedType", K::int32},
          {"cues", K::text},
          {"usedCue", K::text},
          {"club", K::text},
          {"chats", K::text},
          {"nombres", K::text},
          {"apellidos", K::text},
          {"sexo", K::text},
          {"cedula", K::text},
          {"celular", K::text},
          {"imageUrl", K::text},
          {"isLive", K::flag}},
         true,
         false,
         "playFabId",
         {}},
        {{"Games", "$"},
         "a game record",
         {{"Id_Juego", K::text},
          {"Estado", K::state},
          {"PlayerOwner", K::text},
          {"PlayerOpponnet", K::text},
          {"WinnerPlayer", K::text},
          {"Apuesta", K::int32},
          {"PlayersCount", K::int32},
          {"PayCount", K::text},
          {"created", K::text}},
         true,
         false,
         "Id_Juego",
         {}},
        {{"gamefriends", "$", "$"},
         "a friend entry",
         {{"friendId", K::text}, {"friendName", K::text}, {"imageUrl", K::text}, {"state", K::state}},
         true,
         false,
         "friendId",
         {"friendId", "state"}},
        {{"clubs", "$"},
         "a club",
         {{"clubId", K::text},
          {"area_operacion", K::text},
          {"nombres", K::text},
          {"comision", K::int32},
          {"saldo", K::int32},
          {"ganancias", K::int32}},
         false,
         false,
         "",
         {}},
        {{"verdalis", "admin"},
         "the admin totals",
         {{"Sales", K::int32}, {"Profit", K::int32}, {"saldo_recargas", K::int32}},
         false,
         true,
         "",
         {}},
    }};
    return table;
}

bool fitsInt32(const json& value) {
    if (!value.is_number_integer()) return false;
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    auto v = value.get<std::int64_t>();
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

std::string memberError(const Shape& shape, std::string_view name, Kind kind, const json& value) {
    const std::string where = "\"" + std::string(name) + "\" of " + std::string(shape.what);
    switch (kind) {
        case Kind::text: return value.is_string() ? "" : where + " must be a string";
        case Kind::flag: return value.is_boolean() ? "" : where + " must be true or false";
        case Kind::int32:
            return fitsInt32(value) ? "" : where + " must be an integer from -2147483648 to 2147483647";
        case Kind::state:
            return fitsInt32(value) && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 2
                       ? ""
                       : where + " must be 0, 1 or 2";
    }
    return "";
}

std::string recordError(const Shape& shape, const std::string& key, const json& record) {
    if (record.is_null()) return "";  // removed
    if (!record.is_object()) return std::string(shape.what) + " must be an object";
    for (const auto& [name, value] : record.items()) {
        const Member* member = nullptr;
        for (const Member& m : shape.members) {
            if (m.name == name) member = &m;
        }
        if (!member) {
            if (shape.everyMemberInt32) {
                if (std::string error = memberError(shape, name, Kind::int32, value); !error.empty())
                    return error;
            } else if (shape.closed) {
                return std::string(shape.what) + " has no member \"" + name + "\"";
            }
            continue;
        }
        if (std::string error = memberError(shape, name, member->kind, value); !error.empty()) return error;
    }
    for (std::string_view name : shape.required) {
        if (!record.contains(name))
            return std::string(shape.what) + " must have its \"" + std::string(name) + "\"";
    }
    if (!shape.keyMember.empty()) {
        auto it = record.find(shape.keyMember);
        if (it != record.end() && *it != key) {
            return "\"" + std::string(shape.keyMember) + "\" of " + std::string(shape.what) +
                   " must be its key \"" + key + "\"";
        }
    }
    return "";
}

bool matches(std::string_view pattern, const std::string& key) { return pattern == "$" || pattern == key; }

// `record` with the part at `relative` (below the record) replaced by `part`; null removes it.
json withPart(json record, const TreePath& relative, const json& part) {
    if (!record.is_object()) record = json::object();
    json* at = &record;
    for (std::size_t i = 0; i + 1 < relative.size(); ++i) {
        json& child = (*at)[relative[i]];
        if (!child.is_object()) child = json::object();
        at = &child;
    }
    if (part.is_null()) {
        at->erase(relative.back());
    } else {
        (*at)[relative.back()] = part;
    }
    normalizeTreeValue(record, 0);
    return record;
}

// Every record of `shape` inside `value`, which is written at `path`, a node above the records.
std::string recordsBelowError(const Shape& shape, const TreePath& path, const json& value) {
    const std::size_t depth = path.size();
    if (depth == shape.pattern.size()) return recordError(shape, path.back(), value);
    if (!value.is_object()) return "";
    for (const auto& [key, child] : value.items()) {
        if (!matches(shape.pattern[depth], key)) continue;
        TreePath below = path;
        below.push_back(key);
        if (std::string error = recordsBelowError(shape, below, child); !error.empty()) return error;
    }
    return "";
}

}  // namespace

std::string checkRecordShapes(const TreePath& path, const json& next, TreeTransaction& tx) {
    for (const Shape& shape : shapes()) {
        const std::size_t common = std::min(path.size(), shape.pattern.size());
        bool prefix = true;
        for (std::size_t i = 0; i < common && prefix; ++i) prefix = matches(shape.pattern[i], path[i]);
        if (!prefix) continue;
        std::string error;
        if (path.size() <= shape.pattern.size()) {
            error = recordsBelowError(shape, path, next);
        } else {
            const TreePath recordPath(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(common));
            const TreePath relative(path.begin() + static_cast<std::ptrdiff_t>(common), path.end());
            json stored = withoutInvalidKeys(tx.read(recordPath)).value_or(json());
            error = recordError(shape, recordPath.back(), withPart(std::move(stored), relative, next));
        }
        if (!error.empty()) return error;
    }
    return "";
}

}  // namespace verdalis::server
