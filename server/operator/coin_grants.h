#pragma once
// Coins the operator grants a player: the player's "coins" raised in one transaction together with the
// grant's entry in the operator's ledger ("verdalis"/"abonos", which no client reads or writes), then the
// movement document that shows the grant in the player's history (kind "ABONO", from "admin").
//
// The same code serves a running server (through its database, so the player's listeners see the change)
// and the command line when no server runs (on a database object of its own over the data folder).

#include "server/database/realtime_database.h"
#include "server/documents/document_store.h"
#include "server/storage/storage.h"

#include <cstdint>
#include <string>

namespace verdalis::server {

// The movement kind and description of an operator's grant, and where the ledger of grants lives.
inline constexpr const char* kGrantKind = DocumentStore::kOperatorKind;
inline constexpr const char* kGrantDescription = "Abono del operador";
inline constexpr const char* kGrantOrigin = "admin";
inline constexpr const char* kMovementsCollection = "movements_balanceAPP";
TreePath grantLedgerPath();

struct GrantOutcome {
    enum class Status {
        granted,
        noPlayer,      // no record under "players"/player
        badAmount,     // not a whole number of coins above 0
        beyondRange,   // the balance would pass 2147483647, the largest the game reads
        notAnInteger,  // the stored "coins" is not an integer: the record needs repair first
        movementLost,  // granted, but the movement document could not be written (the audit shows it)
    };
    Status status = Status::granted;
    std::string message;       // for the operator, in either case
    std::int64_t balance = 0;  // the player's coins after the grant
    std::string movementId;    // the movement document's id (and the ledger entry's key)
};

// The amount as the command line and the operator's request give it: decimal digits, an optional sign.
// Nothing when it is not a whole number that fits 64 bits.
std::optional<std::int64_t> parseAmount(const std::string& text);

GrantOutcome grantCoins(RealtimeDatabase& database, Storage& storage, const std::string& player,
                        std::int64_t amount);

// The document id of a movement: the tick text (the low 32 bits of the UTC time in 100-ns ticks since the
// year 1, as a signed decimal) followed by the two parties, as the game names its own movements.
std::string movementId(std::int64_t unixMicros, const std::string& peopleId, const std::string& originId);
// The local time as "yyyy-MM-dd HH:mm:ss", the form of every "created" the game writes.
std::string localTimeText();

}  // namespace verdalis::server
