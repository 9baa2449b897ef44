#pragma once
// The operator's audit of the coins: every coin in the records came from an operator's grant, and games,
// purchases and commissions only move coins between players, clubs and the admin totals. So
//
//   Σ players' "coins" + Σ clubs' "saldo" + "Profit" + "Sales" = Σ operator grants (the ledger)
//
// must hold whenever no write is half done. Beside the sum, each balance is compared with what its movement
// documents account for (the movement kinds in audit.cpp), which names the records whose coins changed
// without a movement; and every grant must have its movement document.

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
