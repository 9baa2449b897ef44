#pragma once
// The coin ledger the server keeps beside the game's records, so that no client can mint coins. Clients
// still write balances as plain numbers (a conditional write of a player's "coins", of a club's "ganancias"
// and "saldo", the counting transaction on "verdalis/admin"); the server lets a balance rise only by an
// amount it owes that balance, and takes the amount off what it owes in the same transaction:
//
// - Every coin a player pays that is not a purchase (the stake at a match's start) goes into the server's
//   keeping: "held"/player.
// - When the room service sees a frame end (match_note.h) and both players' stakes are in keeping, the two
//   stakes become what is owed: the prize to the winner, the commission to the winner's club ("ganancias"
//   and "saldo") and the house ("Profit"), split as the game's settlement splits it.
// - An agreed cancel turns each player's stake in keeping into a refund owed to that player.
// - A game that began and has no frame end (an interrupted match) gives each player back its stake once,
//   when the game's record is still `Jugando` without a winner.
// - A purchase (the buyer's record stored with its coins lowered by the catalogue price of the items newly
//   added) is owed to "Sales".
//
// All of it lives under "verdalis/ledger", which no client reads or writes, and changes only inside the
// storage transaction that changes the balance, so a kill never loses an entitlement nor pays one twice.
// At every commit:
//   Σ players' coins + Σ clubs' saldo + Profit + Sales + Σ held + Σ owed (but "ganancias") = Σ grants.

#include "server/database/match_note.h"
#include "server/storage/storage.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace verdalis::server {

TreePath coinLedgerPath();

// Checks what `uid` writing `next` at `path` does to the balances and applies it to the ledger inside `tx`:
// answers why the write is refused (a rise nothing owed backs, an item added without its price), or "".
// A player's whole record written back by its owner with a lower "coins" and no purchase keeps the stored
// "coins" (`next` is changed): the balance falls through its own child or with a purchase, and a record read
// before a credit landed must not undo the credit. Runs after the access rules and the record shapes.
std::string applyCoinRules(const std::string& uid, const TreePath& path, nlohmann::json& next,
                           TreeTransaction& tx);

// Records what the room service saw, inside `tx`. A game's frame end and cancel count once, whatever the
// room repeats.
void recordMatchNote(const MatchNote& note, TreeTransaction& tx);

// The server's keeping as the audit counts it.
struct LedgerTotals {
    std::int64_t held = 0;              // stakes in keeping
    std::int64_t owed = 0;              // owed to coins, saldo, Profit and Sales
    std::int64_t entries = 0;           // owed entries (those to "ganancias" included)
    std::int64_t games = 0;             // games the room service announced
    std::vector<std::string> findings;  // values that are not integers
};
LedgerTotals ledgerTotals(const std::optional<nlohmann::json>& ledger);

}  // namespace verdalis::server
