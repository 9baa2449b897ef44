#include "server/database/access_rules.h"

#include "server/database/record_shapes.h"
#include "server/database/tree_path.h"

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

// The entry about `about` in `owner`'s list as it stands after `next` is written at `path` (the entry or a
// member of it); null when the write leaves no entry.
json friendEntryAfter(const TreePath& path, const json& next, TreeTransaction& tx) {
    const TreePath entry(path.begin(), path.begin() + 3);
    if (path.size() == entry.size()) return next;
    const TreePath relative(path.begin() + 3, path.end());
    return recordAfterWrite(withoutInvalidKeys(tx.read(entry)).value_or(json()), relative, next);
}

std::optional<std::int64_t> friendState(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto it = entry.find("state");
    if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

// "gamefriends"/X/Y: the entry about Y in X's list. X writes it freely (its own list); Y may remove it, put
// itself there as a request (state 1), or as a friend (state 2) only when X asked Y first or the two are
// friends on the social network Y signed in with. Otherwise anyone could write state 2 into both lists and
// follow a stranger's presence.
AccessDecision writeFriendEntry(const WriteContext& c) {
    const std::string& owner = c.path[1];
    if (c.uid == owner) return allow();
    if (c.uid != c.path[2]) return deny("a friend entry is written only by the two players it joins");
    const json after = friendEntryAfter(c.path, c.next, c.tx);
    if (after.is_null()) return allow();  // either player may end a friendship or withdraw a request
    // An entry the game could not decode is the record shapes' to refuse (400, with what is wrong), which
    // they do right after these rules in the same transaction.
    if (!checkRecordShapes(c.path, c.next, c.tx).empty()) return allow();
    const std::optional<std::int64_t> state = friendState(after);
    if (state == 1) return allow();
    if (state != 2)
        return deny(
            "a player enters another's friend list only as a request (state 1) or a friend (state 2)");
    if (c.tx.read(friendRequestNote(c.uid, owner)) || c.tx.read(networkFriendNote(c.uid, owner)))
        return allow();
    return deny(
        "state 2 in another player's friend list accepts that player's request: it sent none (or "
        "withdrew it), and the two are not friends on the social network");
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

TreePath friendRequestNote(const std::string& owner, const std::string& requester) {
    return {"verdalis", "friendrequests", owner, requester};
}

TreePath networkFriendNote(const std::string& uid, const std::string& other) {
    return {"verdalis", "networkfriends", uid, other};
}

void recordFriendRequests(const std::string& uid, const TreePath& path, const json& next,
                          TreeTransaction& tx) {
    if (path.size() < 2 || path[0] != "gamefriends") return;
    const std::string& owner = path[1];
    if (path.size() == 2) {
        // The owner replaced its whole list: the requests no longer in it are gone.
        std::optional<json> notes = tx.read({"verdalis", "friendrequests", owner});
        if (!notes || !notes->is_object()) return;
        for (const auto& [requester, note] : notes->items()) {
            if (!next.is_object() || !next.contains(requester))
                tx.write(friendRequestNote(owner, requester), nullptr);
        }
        return;
    }
    const std::string& about = path[2];
    const json after = friendEntryAfter(path, next, tx);
    if (after.is_null()) {
        tx.write(friendRequestNote(owner, about), nullptr);
        return;
    }
    if (uid != about || uid == owner) return;
    const std::optional<std::int64_t> state = friendState(after);
    if (state == 1) tx.write(friendRequestNote(owner, about), true);
    // An acceptance uses up the request it answers: after a removal, a new friendship needs a new request.
    if (state == 2) tx.write(friendRequestNote(uid, owner), nullptr);
}

}  // namespace verdalis::server
