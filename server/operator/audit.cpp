/*
 * Checks the coin records in two independent ways. It reads the balances and the grant ledger from
 * the tree, replays the movement documents to work out what each player and admin total should be,
 * and reports each difference as a finding. Separately it adds up the balances and the server's
 * keeping and compares that with the coins granted. Either check can fail alone: 5 coins shifted
 * by hand from one player to another leave the sum intact but give two findings.
 */
#include "server/operator/audit.h"

#include "server/database/coin_ledger.h"
#include "server/operator/coin_grants.h"

#include <map>
#include <sstream>

namespace verdalis::server {

namespace {

using json = nlohmann::json;

// Reads a typed value such as {"stringValue": "admin"}; an absent field or any other shape gives
// an empty string, so the caller cannot tell it from a field that is empty.
std::string textField(const nlohmann::ordered_json& fields, const char* name) {
    auto it = fields.find(name);
    if (it == fields.end() || !it->is_object() || !it->contains("stringValue")) return "";
    const auto& value = (*it)["stringValue"];
    return value.is_string() ? value.get<std::string>() : "";
}

// The integer travels as text, {"integerValue": "250"}; a bare JSON number there gives nothing, as
// does text that parseAmount rejects.
std::optional<std::int64_t> amountField(const nlohmann::ordered_json& fields) {
    auto it = fields.find("monto");
    if (it == fields.end() || !it->is_object() || !it->contains("integerValue")) return std::nullopt;
    const auto& value = (*it)["integerValue"];
    if (!value.is_string()) return std::nullopt;
    return parseAmount(value.get<std::string>());
}

// Sums `member` over the records of `collection`; values that are not integers become findings.
std::int64_t sumOf(const std::optional<json>& collection, const char* member, const std::string& where,
                   std::int64_t& count, std::map<std::string, std::int64_t>* each,
                   std::vector<std::string>& findings) {
    std::int64_t sum = 0;
    if (!collection || !collection->is_object()) return 0;
    for (const auto& [key, record] : collection->items()) {
        ++count;
        // A record without the member still counts as a record but adds nothing, and it gets no
        // entry in each.
        if (!record.is_object() || !record.contains(member)) continue;
        const json& value = record[member];
        if (!value.is_number_integer()) {
            findings.push_back(where + "/" + key + ": \"" + member + "\" is not an integer");
            continue;
        }
        sum += value.get<std::int64_t>();
        if (each) (*each)[key] = value.get<std::int64_t>();
    }
    return sum;
}

// A missing node or member reads as 0 without a finding; only a value of the wrong type is
// reported.
std::int64_t integerOf(const std::optional<json>& node, const char* member,
                       std::vector<std::string>& findings) {
    if (!node || !node->is_object() || !node->contains(member)) return 0;
    const json& value = (*node)[member];
    if (value.is_number_integer()) return value.get<std::int64_t>();
    findings.push_back(std::string("verdalis/admin: \"") + member + "\" is not an integer");
    return 0;
}

}  // namespace

AuditReport auditCoins(Storage& storage) {
    AuditReport report;
    std::optional<json> players, clubs, admin, ledger, keeping;
    // One transaction gives balances, ledger and keeping from the same commit; read apart, a coin
    // moving between them could be counted twice or not at all.
    storage.runTreeTransaction([&](TreeTransaction& tx) {
        keeping = tx.read(coinLedgerPath());
        players = tx.read({"players"});
        clubs = tx.read({"clubs"});
        admin = tx.read({"verdalis", "admin"});
        ledger = tx.read(grantLedgerPath());
    });
    std::map<std::string, std::int64_t> coins;
    report.playersCoins = sumOf(players, "coins", "players", report.players, &coins, report.findings);
    report.clubsSaldo = sumOf(clubs, "saldo", "clubs", report.clubs, nullptr, report.findings);
    report.profit = integerOf(admin, "Profit", report.findings);
    report.sales = integerOf(admin, "Sales", report.findings);

    // What the movements account for, per player and for the admin totals.
    std::map<std::string, std::int64_t> accounted;
    std::int64_t profitAccounted = 0, salesAccounted = 0;
    std::map<std::string, StoredDocument> grantDocuments;
    if (ledger && ledger->is_object()) {
        for (const auto& [id, entry] : ledger->items()) {
            const std::string player = entry.value("people_id", "");
            // A ledger entry whose amount is not an integer still counts as a grant, of 0 coins.
            const std::int64_t amount = entry.contains("monto") && entry["monto"].is_number_integer()
                                            ? entry["monto"].get<std::int64_t>()
                                            : 0;
            ++report.grants;
            report.granted += amount;
            accounted[player] += amount;
        }
    }
    for (const StoredDocument& movement : storage.listDocuments(kMovementsCollection)) {
        const std::string kind = textField(movement.fields, "tipo");
        const std::string people = textField(movement.fields, "people_id");
        const std::string origin = textField(movement.fields, "origin_id");
        std::optional<std::int64_t> amount = amountField(movement.fields);
        // A movement without a readable amount is skipped whatever its kind, so its player's
        // balance may be reported as well.
        if (!amount) {
            report.findings.push_back("movement " + movement.id + ": \"monto\" is not an integer");
            continue;
        }
        // The movement kinds that change a balance: who gains or pays the amount.
        if (kind == "APUESTAS") {
            accounted[people] -= *amount;  // the stake paid at a match's start
        } else if (kind == "COMPRAS") {
            accounted[people] -= *amount;  // a cue or a chat pack bought
            salesAccounted += *amount;
        } else if (kind == "GANANCIAS") {
            accounted[origin] += *amount;  // the winner's prize, paid by "admin"
        } else if (kind == "DEVOLUCION") {
            // A cancelled game's stake comes back from "admin"; an interrupted one's is paid to people_id.
            accounted[people == kGrantOrigin ? origin : people] += *amount;
        } else if (kind == "COMISION") {
            profitAccounted += *amount;  // the system's share; the club's share has no movement
        } else if (kind == kGrantKind) {
            // Grants were already added to accounted from the ledger, so the document is only kept
            // for the cross-check below; adding it here would count the grant twice.
            grantDocuments.emplace(movement.id, movement);
        }
    }
    // Each ledger entry must have a movement under the same id with the same player and amount. A
    // grant movement whose amount did not parse was skipped above, so its ledger entry is reported
    // here too.
    if (ledger && ledger->is_object()) {
        for (const auto& [id, entry] : ledger->items()) {
            auto document = grantDocuments.find(id);
            if (document == grantDocuments.end() ||
                textField(document->second.fields, "people_id") != entry.value("people_id", "") ||
                amountField(document->second.fields) != entry.value("monto", std::int64_t{0}))
                report.findings.push_back("grant " + id + " has no movement document of its own");
        }
    }
    // A player granted 100 who staked 30 and won 50 should hold 120; a balance of 130 is reported
    // as 10 without a movement. Only players with an integer balance are compared, and one with no
    // movements is expected to hold 0.
    for (const auto& [player, balance] : coins) {
        const std::int64_t expected = accounted.count(player) ? accounted[player] : 0;
        if (balance != expected) {
            report.findings.push_back("players/" + player + ": coins " + std::to_string(balance) +
                                      ", its movements account for " + std::to_string(expected) + " (" +
                                      std::to_string(balance - expected) + " without a movement)");
        }
    }
    if (report.profit != profitAccounted)
        report.findings.push_back("verdalis/admin: Profit " + std::to_string(report.profit) +
                                  ", the COMISION movements account for " + std::to_string(profitAccounted));
    if (report.sales != salesAccounted)
        report.findings.push_back("verdalis/admin: Sales " + std::to_string(report.sales) +
                                  ", the COMPRAS movements account for " + std::to_string(salesAccounted));
    LedgerTotals totals = ledgerTotals(keeping);
    report.held = totals.held;
    report.owed = totals.owed;
    report.owedEntries = totals.entries;
    report.findings.insert(report.findings.end(), totals.findings.begin(), totals.findings.end());
    // Club saldos take part only here: no movement is matched against them.
    report.sumHolds =
        report.playersCoins + report.clubsSaldo + report.profit + report.sales + report.held + report.owed ==
        report.granted;
    return report;
}

std::string describeAudit(const AuditReport& report) {
    std::ostringstream out;
    // Added up again so the difference can be printed; it is negative when coins are short, so 95
    // held against 100 granted prints -5.
    const std::int64_t held =
        report.playersCoins + report.clubsSaldo + report.profit + report.sales + report.held + report.owed;
    out << "players: " << report.players << ", coins " << report.playersCoins << "\n"
        << "clubs: " << report.clubs << ", saldo " << report.clubsSaldo << "\n"
        << "Profit " << report.profit << ", Sales " << report.sales << "\n"
        << "in the server's keeping: stakes " << report.held << ", owed " << report.owed << " ("
        << report.owedEntries << " entries)\n"
        << "operator grants: " << report.grants << ", " << report.granted << " coins\n"
        << "coins held " << held << (report.sumHolds ? " = " : " != ") << report.granted << " granted: "
        << (report.sumHolds
                ? "holds"
                : "does NOT hold (" + std::to_string(held - report.granted) + " more than granted)")
        << "\n";
    if (!report.findings.empty()) {
        out << "findings:\n";
        for (const std::string& line : report.findings) out << "  " << line << "\n";
    }
    return out.str();
}

}  // namespace verdalis::server
