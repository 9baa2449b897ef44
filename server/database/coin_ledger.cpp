#include "server/database/coin_ledger.h"

#include "protocol/catalogue.h"
#include "protocol/settlement.h"
#include "server/database/record_shapes.h"
#include "server/database/tree_path.h"

#include <map>
#include <set>
#include <string_view>

namespace verdalis::server {

namespace {

using json = nlohmann::json;

TreePath under(std::initializer_list<std::string> keys) {
    TreePath path = coinLedgerPath();
    path.insert(path.end(), keys.begin(), keys.end());
    return path;
}

std::int64_t integerAt(TreeTransaction& tx, const TreePath& path) {
    std::optional<json> value = tx.read(path);
    return value && value->is_number_integer() ? value->get<std::int64_t>() : 0;
}

std::int64_t memberOf(const json& record, const std::string& member) {
    if (!record.is_object()) return 0;
    auto it = record.find(member);
    return it != record.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::string textOf(const json& record, const std::string& member) {
    if (!record.is_object()) return "";
    auto it = record.find(member);
    return it != record.end() && it->is_string() ? it->get<std::string>() : "";
}

// A fresh key for an owed entry: a counter kept in the ledger, so keys never repeat, across restarts too.
std::string nextEntryKey(TreeTransaction& tx, const std::string& why) {
    const TreePath counter = under({"seq"});
    const std::int64_t n = integerAt(tx, counter) + 1;
    tx.write(counter, n);
    return why + "-" + std::to_string(n);
}

// Where what is owed to the balance `member` of the record `record` is kept, one entry per amount owed.
TreePath owedAt(const TreePath& record, const std::string& member) {
    TreePath path = under({"owed"});
    path.insert(path.end(), record.begin(), record.end());
    path.push_back(member);
    return path;
}

void owe(TreeTransaction& tx, const TreePath& record, const std::string& member, std::int64_t amount,
         const std::string& why) {
    if (amount <= 0) return;
    TreePath entry = owedAt(record, member);
    entry.push_back(nextEntryKey(tx, why));
    tx.write(entry, amount);
}

// Takes one entry of exactly `amount` off what `record`'s `member` is owed; false when there is none.
bool consumeOwed(TreeTransaction& tx, const TreePath& record, const std::string& member,
                 std::int64_t amount) {
    const TreePath owed = owedAt(record, member);
    std::optional<json> entries = tx.read(owed);
    if (!entries || !entries->is_object()) return false;
    for (const auto& [key, value] : entries->items()) {
        if (!value.is_number_integer() || value.get<std::int64_t>() != amount) continue;
        TreePath entry = owed;
        entry.push_back(key);
        tx.write(entry, nullptr);
        return true;
    }
    return false;
}

// The owned items an owned-items list ("'0';'4'") names.
std::set<int> itemsOf(const std::string& list) {
    std::set<int> items;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string piece;
        for (char c : list.substr(start, end - start))
            if (c != '\'' && c != ' ') piece += c;
        if (!piece.empty() && piece.size() < 9 && piece.find_first_not_of("0123456789") == std::string::npos)
            items.insert(std::stoi(piece));
        start = end + 1;
    }
    return items;
}

// What the items a write newly adds to a player's record cost; nothing when one is not in the catalogue.
std::optional<std::int64_t> priceOfAdded(const json& before, const json& after) {
    std::int64_t price = 0;
    for (const auto& [member, priceOf] :
         {std::pair{"cues", &catalogue::priceOfCue}, std::pair{"chats", &catalogue::priceOfChatPack}}) {
        std::set<int> had = itemsOf(textOf(before, member));
        // Every account owns the first cue and the first phrase pack from the start.
        had.insert(0);
        for (int item : itemsOf(textOf(after, member))) {
            if (had.count(item)) continue;
            std::optional<std::int64_t> p = priceOf(item);
            if (!p) return std::nullopt;
            price += *p;
        }
    }
    return price;
}

bool markedPaid(const json& game, const std::string& player) {
    return game.is_object() && game.contains("paid") && game["paid"].is_object() &&
           game["paid"].contains(player);
}

// A stake paid: the most recently announced open game of `player` at that stake that it has not paid yet
// is marked paid by it, so a frame's end knows both players paid for that very game.
void markStakePaid(TreeTransaction& tx, const std::string& player, std::int64_t amount) {
    std::optional<json> games = tx.read(under({"playing", player}));
    if (!games || !games->is_object()) return;
    std::string best;
    std::int64_t bestOrder = -1;
    for (const auto& [game, stake] : games->items()) {
        if (!stake.is_number_integer() || stake.get<std::int64_t>() != amount) continue;
        std::optional<json> known = tx.read(under({"games", game}));
        if (!known || markedPaid(*known, player)) continue;
        const std::int64_t order = memberOf(*known, "order");
        if (order > bestOrder) {
            bestOrder = order;
            best = game;
        }
    }
    if (!best.empty()) tx.write(under({"games", best, "paid", player}), true);
}

// What `player` has in keeping beyond the stakes of its other open games that it is marked to have paid: a
// stake whose write landed before its game was announced (the match start and the stake race each other).
std::int64_t unassignedHeld(TreeTransaction& tx, const std::string& player, const std::string& except) {
    std::int64_t free = integerAt(tx, under({"held", player}));
    std::optional<json> games = tx.read(under({"playing", player}));
    if (!games || !games->is_object()) return free;
    for (const auto& [game, stake] : games->items()) {
        if (game == except || !stake.is_number_integer()) continue;
        std::optional<json> known = tx.read(under({"games", game}));
        if (known && markedPaid(*known, player)) free -= stake.get<std::int64_t>();
    }
    return free;
}

// Whether `player` paid its stake for `game`.
bool paidFor(TreeTransaction& tx, const json& known, const std::string& game, const std::string& player) {
    const std::int64_t stake = memberOf(known, "stake");
    return integerAt(tx, under({"held", player})) >= stake &&
           (markedPaid(known, player) || unassignedHeld(tx, player, game) >= stake);
}

// The game's record says it is still being played, with no winner.
bool stillPlayed(TreeTransaction& tx, const std::string& game) {
    std::optional<json> record = tx.read({"Games", game});
    return record && memberOf(*record, "Estado") == 1 && textOf(*record, "WinnerPlayer").empty();
}

// An interrupted game's stake back to `player`: a game it plays in that began, has no frame end paid and
// is still `Jugando` without a winner, whose stake is `amount` and not yet given back to it.
bool refundInterrupted(TreeTransaction& tx, const std::string& player, std::int64_t amount) {
    const TreePath playing = under({"playing", player});
    std::optional<json> games = tx.read(playing);
    if (!games || !games->is_object()) return false;
    const TreePath held = under({"held", player});
    if (integerAt(tx, held) < amount) return false;
    for (const auto& [game, stake] : games->items()) {
        if (!stake.is_number_integer() || stake.get<std::int64_t>() != amount || !stillPlayed(tx, game))
            continue;
        std::optional<json> known = tx.read(under({"games", game}));
        if (!known || !paidFor(tx, *known, game, player)) continue;
        tx.write(held, integerAt(tx, held) - amount);
        tx.write(under({"games", game, "refunded", player}), true);
        tx.write(under({"playing", player, game}), nullptr);
        return true;
    }
    return false;
}

struct Balance {
    std::string_view member;
    std::string_view what;
};

// The balances each kind of record holds. A club's "ganancias" is a running total, not coins held, but it
// rises only as "saldo" does.
const std::map<std::string_view, std::vector<Balance>>& balances() {
    static const std::map<std::string_view, std::vector<Balance>> table{
        {"players", {{"coins", "a player's \"coins\""}}},
        {"clubs", {{"saldo", "a club's \"saldo\""}, {"ganancias", "a club's \"ganancias\""}}},
        {"verdalis", {{"Profit", "the admin total \"Profit\""}, {"Sales", "the admin total \"Sales\""}}},
    };
    return table;
}

// Holds the ledger's writes of one client write until every balance it touches has been checked, so a write
// refused for its second balance leaves nothing of its first.
class Staged final : public TreeTransaction {
public:
    explicit Staged(TreeTransaction& inner) : inner_(inner) {}
    std::optional<json> read(const TreePath& path) override {
        for (auto it = writes_.rbegin(); it != writes_.rend(); ++it)
            if (it->first == path)
                return it->second.is_null() ? std::nullopt : std::optional<json>(it->second);
        return inner_.read(path);
    }
    void write(const TreePath& path, const json& value) override { writes_.emplace_back(path, value); }
    void commit() {
        for (const auto& [path, value] : writes_) inner_.write(path, value);
    }

private:
    TreeTransaction& inner_;
    std::vector<std::pair<TreePath, json>> writes_;
};

std::string refusal(std::string_view what, std::int64_t delta) {
    return "no prize, refund, purchase or operator's grant backs raising " + std::string(what) + " by " +
           std::to_string(delta);
}

}  // namespace

TreePath coinLedgerPath() { return {"verdalis", "ledger"}; }

namespace {
std::string checkBalances(const std::string& uid, const TreePath& path, json& next, TreeTransaction& tx) {
    if (path.size() < 2) {
        // Whole collections: the access rules let nothing but an unchanged value through here.
        std::optional<json> stored = withoutInvalidKeys(tx.read(path));
        const bool same = (!stored && next.is_null()) || (stored && *stored == next);
        return same ? "" : "balances change one record at a time";
    }
    auto kind = balances().find(path[0]);
    if (kind == balances().end()) return "";
    if (path[0] == "verdalis" && path[1] != "admin") return "";
    const TreePath record{path[0], path[1]};
    const std::optional<json> stored = withoutInvalidKeys(tx.read(record));
    const json before = stored.value_or(json());
    const json after = recordAfterWrite(before, TreePath(path.begin() + 2, path.end()), next);
    for (const Balance& balance : kind->second) {
        const std::string member(balance.member);
        const std::int64_t delta = memberOf(after, member) - memberOf(before, member);
        if (path[0] == "players") {
            // Items bought come with their price, and their price with them.
            std::optional<std::int64_t> price = priceOfAdded(before, after);
            if (!price) return "an item the catalogue does not hold cannot be owned";
            if (*price > 0 && delta != -*price)
                return "an item is added only by buying it: its price " + std::to_string(*price) +
                       " taken from \"coins\" in the same write";
            if (*price > 0) {
                owe(tx, {"verdalis", "admin"}, "Sales", *price, "compra");
                continue;
            }
            // A record written back whole by its owner keeps the stored balance when it would lower it: the
            // game lowers coins through the child (the stake) or with a purchase, so this is a record read
            // before a credit landed (another device's refund), which must not undo it.
            if (delta < 0 && path.size() == 2 && uid == path[1] && next.is_object() &&
                before.contains(member)) {
                next[member] = before.at(member);
                continue;
            }
            if (delta < 0) {
                const TreePath held = under({"held", path[1]});
                tx.write(held, integerAt(tx, held) - delta);
                markStakePaid(tx, path[1], -delta);
                continue;
            }
        }
        if (delta <= 0) continue;
        if (consumeOwed(tx, record, member, delta)) continue;
        if (path[0] == "players" && refundInterrupted(tx, path[1], delta)) continue;
        return refusal(balance.what, delta);
    }
    return "";
}
}  // namespace

std::string applyCoinRules(const std::string& uid, const TreePath& path, json& next, TreeTransaction& tx) {
    Staged staged(tx);
    std::string refused = checkBalances(uid, path, next, staged);
    if (refused.empty()) staged.commit();
    return refused;
}

void recordMatchNote(const MatchNote& note, TreeTransaction& tx) {
    if (note.players.size() != 2 || note.stake <= 0 || !validKey(note.game) || note.players[0].empty() ||
        note.players[1].empty() || note.players[0] == note.players[1])
        return;
    for (const std::string& p : note.players)
        if (!validKey(p)) return;
    const TreePath game = under({"games", note.game});
    std::optional<json> known = tx.read(game);
    if (!known) {
        json players = json::object();
        for (const std::string& p : note.players) players[p] = true;
        const TreePath counter = under({"seq"});
        const std::int64_t order = integerAt(tx, counter) + 1;
        tx.write(counter, order);
        tx.write(game,
                 json{{"stake", note.stake}, {"room", note.room}, {"players", players}, {"order", order}});
        for (const std::string& p : note.players) tx.write(under({"playing", p, note.game}), note.stake);
        known = tx.read(game);
    }
    if (note.kind == MatchNote::Kind::began) return;
    // A game ends once; its players and stake are those it began with.
    if (!textOf(*known, "end").empty()) return;
    const std::int64_t stake = memberOf(*known, "stake");
    std::vector<std::string> players;
    if (known->contains("players") && (*known)["players"].is_object())
        for (const auto& [p, yes] : (*known)["players"].items()) players.push_back(p);
    if (players.size() != 2) return;
    auto refunded = [&](const std::string& p) {
        return known->contains("refunded") && (*known)["refunded"].is_object() &&
               (*known)["refunded"].contains(p);
    };
    auto inKeeping = [&](const std::string& p) { return !refunded(p) && paidFor(tx, *known, note.game, p); };
    auto takeStake = [&](const std::string& p) {
        const TreePath held = under({"held", p});
        tx.write(held, integerAt(tx, held) - stake);
    };
    auto ended = [&](const char* how) {
        tx.write(under({"games", note.game, "end"}), std::string(how));
        for (const std::string& p : players) tx.write(under({"playing", p, note.game}), nullptr);
    };
    if (note.kind == MatchNote::Kind::cancelled) {
        for (const std::string& p : players) {
            if (!inKeeping(p)) continue;
            takeStake(p);
            owe(tx, {"players", p}, "coins", stake, "devolucion");
            tx.write(under({"games", note.game, "refunded", p}), true);
        }
        ended("cancelled");
        return;
    }
    if (std::find(players.begin(), players.end(), note.winner) == players.end()) return;
    // Both stakes must be in keeping: a frame whose loser never paid pays no prize. The game stays open to
    // the interrupted-game refund, so the one who paid gets its stake back from the menu.
    if (!inKeeping(players[0]) || !inKeeping(players[1])) {
        tx.write(under({"games", note.game, "end"}), std::string("unpaid"));
        return;
    }
    for (const std::string& p : players) takeStake(p);
    const std::int64_t base = settlement::commission(stake);
    settlement::Shares shares{0, base};
    std::optional<json> winner = tx.read({"players", note.winner});
    const std::string club = winner ? textOf(*winner, "club") : "";
    std::optional<json> clubRecord;
    if (!club.empty() && validKey(club)) clubRecord = tx.read({"clubs", club});
    if (clubRecord) shares = settlement::split(base, memberOf(*clubRecord, "comision"));
    owe(tx, {"players", note.winner}, "coins", settlement::prize(stake), "premio");
    if (clubRecord) {
        owe(tx, {"clubs", club}, "ganancias", shares.club, "comision");
        owe(tx, {"clubs", club}, "saldo", shares.club, "comision");
    }
    owe(tx, {"verdalis", "admin"}, "Profit", shares.house, "comision");
    tx.write(under({"games", note.game, "winner"}), note.winner);
    ended("won");
}

LedgerTotals ledgerTotals(const std::optional<json>& ledger) {
    LedgerTotals totals;
    if (!ledger || !ledger->is_object()) return totals;
    auto integer = [&](const json& value, const std::string& where) -> std::int64_t {
        if (value.is_number_integer()) return value.get<std::int64_t>();
        totals.findings.push_back("verdalis/ledger/" + where + " is not an integer");
        return 0;
    };
    if (auto held = ledger->find("held"); held != ledger->end() && held->is_object())
        for (const auto& [player, amount] : held->items()) totals.held += integer(amount, "held/" + player);
    if (auto games = ledger->find("games"); games != ledger->end() && games->is_object())
        totals.games = static_cast<std::int64_t>(games->size());
    // owed/<collection>/<record>/<member>/<entry>
    if (auto owed = ledger->find("owed"); owed != ledger->end() && owed->is_object()) {
        for (const auto& [collection, records] : owed->items()) {
            if (!records.is_object()) continue;
            for (const auto& [record, members] : records.items()) {
                if (!members.is_object()) continue;
                for (const auto& [member, entries] : members.items()) {
                    if (!entries.is_object()) continue;
                    for (const auto& [key, amount] : entries.items()) {
                        const std::int64_t n =
                            integer(amount, "owed/" + collection + "/" + record + "/" + member + "/" + key);
                        ++totals.entries;
                        if (member != "ganancias") totals.owed += n;
                    }
                }
            }
        }
    }
    return totals;
}

}  // namespace verdalis::server
