/*
 * Gives a player coins from the operator in two steps. grantCoins first raises the balance and
 * writes a ledger entry in one tree transaction, then stores a movement document under the same
 * id. The result reflects that order: a refusal means nothing was written, while movementLost
 * means that the coins are in place and storing the document failed. The audit pairs ledger
 * entries with documents by this id.
 */
#include "server/operator/coin_grants.h"

#include "server/database/tree_path.h"
#include "server/documents/document_store.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace verdalis::server {

using json = nlohmann::json;

TreePath grantLedgerPath() { return {"verdalis", "abonos"}; }

// Accepts an optional sign and 1 to 18 digits, nothing else: "+250" gives 250 and "-7" gives -7,
// while "-" and "12a" give nothing.
std::optional<std::int64_t> parseAmount(const std::string& text) {
    std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // Eighteen digits cannot overflow 64 bits, whose largest value has 19, so the loop needs no
    // overflow check; an empty text also leaves here, before text[0] is read below.
    if (start == text.size() || text.size() - start > 18) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

std::string movementId(std::int64_t unixMicros, const std::string& peopleId, const std::string& originId) {
    // 0001-01-01 to 1970-01-01 is 62,135,596,800 seconds; a tick is 100 ns.
    constexpr std::int64_t kEpochTicks = 62'135'596'800LL * 10'000'000LL;
    // Keeps the low 32 bits of the tick count and reads them as signed, so the text may start with
    // a minus: unixMicros 0 gives -139100160 before the two ids. The number repeats after about
    // 429 seconds.
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(kEpochTicks + unixMicros * 10));
    return std::to_string(static_cast<std::int32_t>(low)) + peopleId + originId;
}

// The text follows the server's time zone and does not name it.
std::string localTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

namespace {

std::int64_t unixMicrosNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Thrown inside the transaction to roll it back with the outcome to report.
struct Refusal {
    GrantOutcome outcome;
};

GrantOutcome refused(GrantOutcome::Status status, std::string message) {
    GrantOutcome outcome;
    outcome.status = status;
    outcome.message = std::move(message);
    return outcome;
}

nlohmann::ordered_json movementFields(const std::string& player, std::int64_t amount,
                                      const std::string& created) {
    auto text = [](const std::string& value) { return nlohmann::ordered_json{{"stringValue", value}}; };
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    fields["descripcion"] = text(kGrantDescription);
    // The amount is stored as text, the form the audit's amountField reads back.
    fields["monto"] = nlohmann::ordered_json{{"integerValue", std::to_string(amount)}};
    fields["people_id"] = text(player);
    fields["tipo"] = text(kGrantKind);
    fields["origin_id"] = text(kGrantOrigin);
    fields["created"] = text(created);
    return fields;
}

}  // namespace

GrantOutcome grantCoins(RealtimeDatabase& database, Storage& storage, const std::string& player,
                        std::int64_t amount) {
    using Status = GrantOutcome::Status;
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (amount <= 0 || amount > kMax)
        return refused(Status::badAmount, "the amount must be a whole number of coins from 1 to 2147483647");
    if (!validKey(player)) return refused(Status::noPlayer, "\"" + player + "\" is not a player id");
    // Taken once, so the ledger entry and the movement document carry the same text.
    const std::string created = localTimeText();
    GrantOutcome outcome;
    try {
        database.runServerTransaction([&](TreeTransaction& tx) {
            std::optional<json> record = withoutInvalidKeys(tx.read({"players", player}));
            if (!record || !record->is_object())
                throw Refusal{refused(Status::noPlayer, "no player record \"players/" + player + "\"")};
            std::int64_t coins = 0;  // a record without "coins" holds the record's default
            if (auto it = record->find("coins"); it != record->end()) {
                if (!it->is_number_integer())
                    throw Refusal{refused(Status::notAnInteger, "the \"coins\" of \"players/" + player +
                                                                    "\" is not an integer; repair it first")};
                coins = it->get<std::int64_t>();
            }
            // Compared by subtraction, which cannot go below 0 because amount is at most kMax: a
            // grant of 100 is refused from a balance of 2147483548 up.
            if (coins > kMax - amount) {
                throw Refusal{refused(Status::beyondRange,
                                      "that would bring the coins of \"" + player + "\" from " +
                                          std::to_string(coins) + " to " + std::to_string(coins + amount) +
                                          ", beyond 2147483647, the largest balance the game reads")};
            }
            // The tick text repeats every 2^32 ticks, and two grants may fall in one tick: the next free
            // id is taken, so no grant replaces another.
            std::int64_t micros = unixMicrosNow();
            // For each id already taken, micros moves one ahead of the clock, which shifts the
            // tick by 10 and so gives a different id.
            TreePath entry = grantLedgerPath();
            entry.push_back(movementId(micros, player, kGrantOrigin));
            while (tx.read(entry)) entry.back() = movementId(++micros, player, kGrantOrigin);
            // Balance and ledger entry change in the same commit; with only one written, the
            // audit's sum of balances would differ from the coins granted.
            tx.write({"players", player, "coins"}, coins + amount);
            tx.write(entry, json{{"people_id", player}, {"monto", amount}, {"created", created}});
            outcome.balance = coins + amount;
            outcome.movementId = entry.back();
        });
    } catch (const Refusal& refusal) {
        return refusal.outcome;
    }
    // The operator's documents are the server's: one already under this id (planted by a client that
    // guessed it) is replaced, and clients may not replace this one (document_store.cpp).
    try {
        storage.putDocument(kMovementsCollection, outcome.movementId, movementFields(player, amount, created),
                            rfc3339Now(), [](const std::optional<StoredDocument>&) { return true; });
    } catch (const std::exception& e) {
        // The coins are already committed, so calling grantCoins again would grant them a second
        // time. The audit lists such a grant as having no movement document of its own.
        outcome.status = Status::movementLost;
        outcome.message = "granted " + std::to_string(amount) + " coins to \"" + player + "\" (balance " +
                          std::to_string(outcome.balance) + "), but its movement " + outcome.movementId +
                          " could not be written: " + e.what();
        return outcome;
    }
    outcome.message = "granted " + std::to_string(amount) + " coins to \"" + player + "\": balance " +
                      std::to_string(outcome.balance) + ", movement " + outcome.movementId;
    return outcome;
}

}  // namespace verdalis::server
