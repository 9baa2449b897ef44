#pragma once
// The operator's audit of the coins: every coin in the records came from an operator's grant, and games,
// purchases and commissions only move coins between players, clubs and the admin totals. So
//
//   Σ players' "coins" + Σ clubs' "saldo" + "Profit" + "Sales" + what the server keeps = Σ operator grants
//
// at every commit, where what the server keeps (coin_ledger.h) is the stakes of matches not yet settled and
// what it owes and has not yet been collected; once every match is settled and paid that is 0. Beside the
// sum, each balance is compared with what its movement documents account for (the movement kinds in
// audit.cpp), which names the records whose coins changed without a movement; and every grant must have its
// movement document.

#include "server/storage/storage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace verdalis::server {

struct AuditReport {
    std::int64_t players = 0, playersCoins = 0;
    std::int64_t clubs = 0, clubsSaldo = 0;
    std::int64_t profit = 0, sales = 0;
    std::int64_t grants = 0, granted = 0;
    std::int64_t held = 0, owed = 0, owedEntries = 0;  // the server's keeping
    bool sumHolds = true;
    // Balances that are not what their movements account for, grants without their movement, and values
    // that are not integers; one line each.
    std::vector<std::string> findings;
};

// Reads the tree in one transaction, then the movement documents.
AuditReport auditCoins(Storage& storage);
// The report as the command prints it.
std::string describeAudit(const AuditReport& report);

}  // namespace verdalis::server
