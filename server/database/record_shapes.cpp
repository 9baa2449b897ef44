/*
 * Judges a write by the records it would leave behind, not just by the part being sent. One table
 * describes the members that records may hold, a second the balances that may not sink below zero.
 * Both checks go through `eachRecordAfter`, which finds the records a write touches, completes a
 * partly written one from the transaction, and passes each to a callback answering an error text
 * or "". Both must run before the write is made in the transaction, because they read what is
 * still stored there.
 */
#include "server/database/record_shapes.h"

#include "server/database/tree_path.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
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

// The length of `pattern` is the depth at which the records sit, so {"players", "$"} means two
// keys down. The views point at the string literals of the table in `shapes()`; a shape built from
// temporary strings would be left with dangling ones.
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
    // Rows are filled by position in the order of the fields of `Shape`. `closed` and
    // `everyMemberInt32` are neighbouring bools, so swapping them in a row still compiles and
    // changes what the row accepts.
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
    // A number stored as floating point is refused even when it is whole, such as 5.0.
    if (!value.is_number_integer()) return false;
    // Unsigned values are compared as unsigned: read as a signed 64-bit integer,
    // 18446744073709551615 would come out as -1 and pass the range test below.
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
            // `fitsInt32` has to come first: it turns away strings and other non-numbers, on which
            // `get` would throw, and the short circuit keeps them from reaching it.
            return fitsInt32(value) && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 2
                       ? ""
                       : where + " must be 0, 1 or 2";
    }
    return "";
}

std::string recordError(const Shape& shape, const std::string& key, const json& record) {
    // A removal passes before the required members are looked at, so an entry can be deleted whole
    // although its required members cannot be deleted one by one.
    if (record.is_null()) return "";  // removed
    if (!record.is_object()) return std::string(shape.what) + " must be an object";
    for (const auto& [name, value] : record.items()) {
        const Member* member = nullptr;
        for (const Member& m : shape.members) {
            if (m.name == name) member = &m;
        }
        if (!member) {
            // For a member the table doesn't list, this flag is tested before `closed`. With both
            // off the member is accepted with whatever type it has.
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
    // The record seen here is the merged one. Writing just "friendId" where no friend entry exists
    // yet is therefore refused for lack of "state"; a new entry has to arrive with both in one
    // write.
    for (std::string_view name : shape.required) {
        if (!record.contains(name))
            return std::string(shape.what) + " must have its \"" + std::string(name) + "\"";
    }
    if (!shape.keyMember.empty()) {
        auto it = record.find(shape.keyMember);
        // An absent key member is accepted, a differing one is not: a record at players/u1 may
        // omit "playFabId" but may not hold "u2" in it.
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
    // A missing record arrives as null and becomes an object here, so a first write to a single
    // member is checked as a record holding just that member.
    if (!record.is_object()) record = json::object();
    json* at = &record;
    // Stops one key short of the end, creating objects on the way down and replacing scalars that
    // stand in it. `relative` must hold at least one key, since `back()` is called on it below.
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

using RecordCheck = std::function<std::string(const TreePath& record, const json& after)>;

// Every record of `pattern` inside `value`, which is written at `path`, a node above the records.
std::string eachRecordBelow(const std::vector<std::string_view>& pattern, const TreePath& path,
                            const json& value, const RecordCheck& check) {
    const std::size_t depth = path.size();
    // The value is now a record itself, possibly null for a removal. Writing {"A": …, "B": …} at
    // "players" starts at depth 1 and gets here twice, with players/A and players/B.
    if (depth == pattern.size()) return check(path, value);
    // A null or scalar above the records contains none to check. Records that vanish this way, or
    // by being left out of the object, are not visited; both callbacks accept a removed record
    // anyway.
    if (!value.is_object()) return "";
    for (const auto& [key, child] : value.items()) {
        if (!matches(pattern[depth], key)) continue;
        TreePath below = path;
        below.push_back(key);
        if (std::string error = eachRecordBelow(pattern, below, child, check); !error.empty()) return error;
    }
    return "";
}

// Calls `check` with every record of `pattern` that writing `next` at `path` touches, as it would be after
// the write (null when removed), reading the rest of a record from `tx` when only a part of it is written.
// Answers the first error `check` answers, or "".
std::string eachRecordAfter(const std::vector<std::string_view>& pattern, const TreePath& path,
                            const json& next, TreeTransaction& tx, const RecordCheck& check) {
    const std::size_t common = std::min(path.size(), pattern.size());
    // Only the levels that path and pattern share are compared; one differing key means the write
    // can't touch such a record. The root path shares none and goes on to the walk downwards.
    for (std::size_t i = 0; i < common; ++i) {
        if (!matches(pattern[i], path[i])) return "";
    }
    if (path.size() <= pattern.size()) return eachRecordBelow(pattern, path, next, check);
    // The write lands inside a record. For players/u1/coins and a pattern of two keys, the record
    // is players/u1 and the relative path is "coins".
    const TreePath recordPath(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(common));
    const TreePath relative(path.begin() + static_cast<std::ptrdiff_t>(common), path.end());
    json stored = withoutInvalidKeys(tx.read(recordPath)).value_or(json());
    return check(recordPath, withPart(std::move(stored), relative, next));
}

// The balances that never go below zero: a write may not take one below 0, nor lower one that already is
// (left so by older data), so nobody spends coins that are not there.
struct Floor {
    std::vector<std::string_view> pattern;
    std::string_view member;
    std::string_view what;
};

const std::array<Floor, 4>& floors() {
    // "Sales" and "Profit" need a row each because a floor names one member. "ganancias" and
    // "saldo_recargas" have no row, so a negative value in them is not refused here.
    static const std::array<Floor, 4> table{{
        {{"players", "$"}, "coins", "a player's \"coins\""},
        {{"clubs", "$"}, "saldo", "a club's \"saldo\""},
        {{"verdalis", "admin"}, "Sales", "the admin total \"Sales\""},
        {{"verdalis", "admin"}, "Profit", "the admin total \"Profit\""},
    }};
    return table;
}

// Values beyond 64 signed bits count as very large; the shapes refuse them anyway.
std::optional<std::int64_t> asInteger(const json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    // Capped rather than converted, because wrapping round to a negative number would make a huge
    // balance look like one below zero.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    return value.get<std::int64_t>();
}

// Answers nothing for a missing member, a non-integer or a record that isn't an object, which lets
// the floor check tell "no balance" from a balance of 0.
std::optional<std::int64_t> integerMember(const json& record, std::string_view member) {
    if (!record.is_object()) return std::nullopt;
    auto it = record.find(member);
    return it == record.end() ? std::nullopt : asInteger(*it);
}

}  // namespace

json recordAfterWrite(json stored, const TreePath& relative, const json& part) {
    // With no keys below the record, the part is the whole new record and `stored` is ignored.
    // This case is split off because `withPart` needs a last key to write to.
    if (relative.empty()) {
        json whole = part;
        normalizeTreeValue(whole, 0);
        return whole;
    }
    return withPart(std::move(stored), relative, part);
}

std::string checkRecordShapes(const TreePath& path, const json& next, TreeTransaction& tx) {
    // Every shape is tried, since a write high in the tree can hold records of several kinds. A
    // partial write is judged on the whole merged record, so an ill-typed member already stored
    // can also refuse a write to its neighbour.
    for (const Shape& shape : shapes()) {
        std::string error =
            eachRecordAfter(shape.pattern, path, next, tx, [&](const TreePath& record, const json& after) {
                return recordError(shape, record.back(), after);
            });
        if (!error.empty()) return error;
    }
    return "";
}

std::string checkBalanceFloors(const TreePath& path, const json& next, TreeTransaction& tx) {
    for (const Floor& floor : floors()) {
        std::string error =
            eachRecordAfter(floor.pattern, path, next, tx, [&](const TreePath& record, const json& after) {
                std::optional<std::int64_t> now = integerMember(after, floor.member);
                // A write that removes the balance, or leaves it at 0 or more, passes without the
                // extra read below.
                if (!now || *now >= 0) return std::string();
                TreePath member = record;
                member.emplace_back(floor.member);
                std::optional<json> stored = tx.read(member);
                std::optional<std::int64_t> before = stored ? asInteger(*stored) : std::nullopt;
                // With -50 stored, a write leaving -50 or -30 passes, so other members of that
                // record stay writable and the debt can shrink; -60 is refused. With 10 stored, -5
                // is refused, and so is -5 where no integer is stored.
                if (before && *now >= *before) return std::string();
                return std::string(floor.what) + " may not go below 0: this write makes it " +
                       std::to_string(*now) +
                       (before ? " (it is " + std::to_string(*before) + ")" : std::string());
            });
        if (!error.empty()) return error;
    }
    return "";
}

}  // namespace verdalis::server
