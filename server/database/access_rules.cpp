#include "server/database/access_rules.h"

#include <array>
#include <functional>
#include <string_view>
#include <vector>

namespace verdalis::server {

namespace {

using json = nlohmann::json;

struct WriteContext {
    const std::string& uid;
    const TreePath& path;
    const std::optional<json>& current;
    const json& next;
    TreeTransaction& tx;
};

AccessDecision allow() { return {true, ""}; }
AccessDecision deny(std::string reason) { return {false, std::move(reason)}; }

// An integer that may only stay or grow: `next` must be an integer not below `current` (absent counts as 0).
bool raisesOrKeeps(const json* current, const json& next) {
    if (!next.is_number_integer()) return false;
    if (!current || current->is_null()) return next.get<std::int64_t>() >= 0;
    return current->is_number_integer() && next.get<std::int64_t>() >= current->get<std::int64_t>();
}

// Members of a player record that only the player reads: contact details and the identity-document number.
constexpr std::array<std::string_view, 4> kPrivateMembers{"email", "cedula", "celular", "password"};

bool isPrivateMember(std::string_view key) {
    for (std::string_view m : kPrivateMembers) {
        if (m == key) return true;
    }
    return false;
}

// Another player's record, or a part of it.
bool othersPlayerRecord(const std::string& uid, const TreePath& path) {
    return path.size() >= 2 && path[0] == "players" && path[1] != uid;
}

bool names(const json& game, const std::string& uid) {
    if (!game.is_object()) return false;
    for (const char* key : {"PlayerOwner", "PlayerOpponnet"}) {
        auto it = game.find(key);
        if (it != game.end() && it->is_string() && *it == uid) return true;
    }
    return false;
}

// "players"/uid: the player writes freely; another player may only raise "coins", either on the child or with
// a whole-record write in which nothing but a higher "coins" differs.
AccessDecision writePlayer(const WriteContext& c) {
    const std::string& owner = c.path[1];
    if (c.uid == owner) return allow();
    static const std::string kOnlyCoins = "another player's record may only have its \"coins\" raised";
    if (c.path.size() == 3 && c.path[2] == "coins") {
        if (!c.current) return deny(kOnlyCoins);
        return raisesOrKeeps(&*c.current, c.next) ? allow() : deny(kOnlyCoins);
    }
    if (c.path.size() != 2 || !c.current || !c.current->is_object() || !c.next.is_object())
        return deny(kOnlyCoins);
    json before = *c.current;
    json after = c.next;
    auto coinsBefore = before.find("coins");
    auto coinsAfter = after.find("coins");
    if (coinsBefore == before.end() || coinsAfter == after.end() ||
        !raisesOrKeeps(&*coinsBefore, *coinsAfter)) {
        return deny(kOnlyCoins);
    }
    before.erase("coins");
    after.erase("coins");
    return before == after ? allow() : deny(kOnlyCoins);
}

// "gamefriends"/X: X's whole list, written only by X.
AccessDecision writeFriendList(const WriteContext& c) {
    return c.uid == c.path[1] ? allow() : deny("only the owner writes a whole friend list");
}

// "gamefriends"/X/Y: the entry about Y in X's list, written by X or by Y.
AccessDecision writeFriendEntry(const WriteContext& c) {
    return c.uid == c.path[1] || c.uid == c.path[2]
               ? allow()
               : deny("a friend entry is written only by the two players it joins");
}

// "Games"/id: by a player the stored record names (its creator or opponent); a new record must name the
// caller.
AccessDecision writeGame(const WriteContext& c) {
    std::optional<json> record = c.path.size() == 2 ? c.current : c.tx.read({c.path[0], c.path[1]});
    if (record) {
        return names(*record, c.uid) ? allow() : deny("only the players a game record names may change it");
    }
    if (c.path.size() == 2 && names(c.next, c.uid)) return allow();
    return deny("a new game record must name its creator as \"PlayerOwner\"");
}

// "clubs"/id: the game changes only "ganancias" and "saldo", and only upwards.
AccessDecision writeClub(const WriteContext& c) {
    if (c.path.size() == 3 && (c.path[2] == "ganancias" || c.path[2] == "saldo") &&
        raisesOrKeeps(c.current ? &*c.current : nullptr, c.next)) {
        return allow();
    }
    return deny("only a club's \"ganancias\" and \"saldo\" may change, and only upwards");
}

// "verdalis"/"admin": every total only upwards; nothing removed.
AccessDecision writeAdmin(const WriteContext& c) {
    static const std::string kReason = "the admin totals only grow";
    if (c.path.size() == 3)
        return raisesOrKeeps(c.current ? &*c.current : nullptr, c.next) ? allow() : deny(kReason);
    if (c.path.size() != 2 || !c.next.is_object()) return deny(kReason);
    if (c.current) {
        if (!c.current->is_object()) return deny(kReason);
        for (const auto& [key, value] : c.current->items()) {
            if (!c.next.contains(key)) return deny(kReason);
        }
    }
    for (const auto& [key, value] : c.next.items()) {
        const json* before = nullptr;
        if (c.current && c.current->contains(key)) before = &(*c.current)[key];
        if (!raisesOrKeeps(before, value)) return deny(kReason);
    }
    return allow();
}

struct Rule {
    std::vector<std::string_view> pattern;                     // "$…" matches any key
    bool readable;                                             // readable by any signed-in player
    std::function<AccessDecision(const WriteContext&)> write;  // empty: nobody writes here
};

// The table. Reads need a signed-in caller and a path at or below a pattern listed here.
const std::array<Rule, 7>& rules() {
    static const std::array<Rule, 7> table{{
        {{"players", "$uid"}, true, writePlayer},
        {{"gamefriends", "$owner"}, true, writeFriendList},
        {{"gamefriends", "$owner", "$friend"}, true, writeFriendEntry},
        {{"Games", "$gameId"}, true, writeGame},
        {{"clubs"}, true, {}},
        {{"clubs", "$clubId"}, true, writeClub},
        {{"verdalis", "admin"}, true, writeAdmin},
    }};
    return table;
}

const Rule* governing(const TreePath& path) {
    const Rule* best = nullptr;
    for (const Rule& rule : rules()) {
        if (rule.pattern.size() > path.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < rule.pattern.size() && match; ++i) {
            match = rule.pattern[i].front() == '$' || rule.pattern[i] == path[i];
        }
        if (match && (!best || rule.pattern.size() > best->pattern.size())) best = &rule;
    }
    return best;
}

}  // namespace

AccessDecision checkRead(const std::string& uid, const TreePath& path) {
    if (uid.empty()) return deny("sign in first: a valid id token is required");
    const Rule* rule = governing(path);
    if (!rule || !rule->readable)
        return deny("no rule allows reading " + std::string(path.empty() ? "the root" : "here"));
    if (othersPlayerRecord(uid, path) && path.size() >= 3 && isPrivateMember(path[2]))
        return deny("another player's e-mail, identity document, mobile number and password are private");
    return allow();
}

AccessDecision checkStream(const std::string& uid, const TreePath& path) {
    AccessDecision read = checkRead(uid, path);
    if (read.allowed && othersPlayerRecord(uid, path) && path.size() == 2)
        return deny("another player's record is read, not streamed; stream one of its members instead");
    return read;
}

std::optional<json> visibleTo(const std::string& uid, const TreePath& path, std::optional<json> value) {
    if (!value || !othersPlayerRecord(uid, path) || path.size() != 2 || !value->is_object()) return value;
    for (std::string_view m : kPrivateMembers) value->erase(std::string(m));
    if (value->empty()) return std::nullopt;
    return value;
}

void keepPrivateMembers(const std::string& uid, const TreePath& path, const std::optional<json>& current,
                        json& next) {
    if (!othersPlayerRecord(uid, path) || path.size() != 2 || !next.is_object()) return;
    for (std::string_view m : kPrivateMembers) {
        const std::string key(m);
        auto sent = next.find(key);
        if (sent != next.end() && !(sent->is_string() && sent->get<std::string>().empty())) continue;
        if (current && current->is_object() && current->contains(key)) {
            next[key] = (*current)[key];
        } else {
            next.erase(key);
        }
    }
}

AccessDecision checkWrite(const std::string& uid, const TreePath& path, const std::optional<json>& current,
                          const json& next, TreeTransaction& tx) {
    if (uid.empty()) return deny("sign in first: a valid id token is required");
    const Rule* rule = governing(path);
    if (!rule) return deny("no rule allows writing here");
    // A write that changes nothing is harmless wherever the caller may read (a transaction's no-op commit).
    if (rule->readable && ((!current && next.is_null()) || (current && *current == next))) return allow();
    if (!rule->write) return deny("no rule allows writing here");
    return rule->write(WriteContext{uid, path, current, next, tx});
}

}  // namespace verdalis::server
