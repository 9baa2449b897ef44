// The balances that never go below zero, checked on the server whatever a client sends: a table of writes
// against stored records on a real SQLite file, then the answer a player gets from the real server.

#include "server/database/record_shapes.h"
#include "server/storage/sqlite_storage.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

#include <stdlib.h>

namespace verdalis::test {
namespace {

using boost::beast::http::verb;
using nlohmann::json;
using server::TreePath;

struct Case {
    const char* what;
    std::vector<std::pair<TreePath, json>> stored;
    TreePath path;
    json next;
    bool refused;
};

TEST(BalanceFloors, AWriteMayNotTakeABalanceBelowZeroNorLowerOneThatIs) {
    const json player = {{"playFabId", "p"}, {"coins", 100}};
    const json owes = {{"playFabId", "p"}, {"coins", -50}};  // left so by older data
    const json club = {{"clubId", "c"}, {"saldo", 30}, {"ganancias", 30}};
    const TreePath record{"players", "p"};
    const TreePath coins{"players", "p", "coins"};
    const std::vector<Case> cases{
        {"spending down to 0", {{record, player}}, coins, 0, false},
        {"spending past 0", {{record, player}}, coins, -1, true},
        {"a whole record below 0", {{record, player}}, record, {{"playFabId", "p"}, {"coins", -100}}, true},
        {"a new record below 0", {}, record, {{"playFabId", "p"}, {"coins", -1}}, true},
        {"a new record with 0", {}, record, {{"playFabId", "p"}, {"coins", 0}}, false},
        {"a record without coins", {}, record, {{"playFabId", "p"}}, false},
        {"removing the record", {{record, player}}, record, nullptr, false},
        {"the players collection at once",
         {},
         {"players"},
         {{"p", {{"playFabId", "p"}, {"coins", -1}}}},
         true},
        {"a debt left as it is",
         {{record, owes}},
         record,
         {{"playFabId", "p"}, {"coins", -50}, {"cues", "'0'"}},
         false},
        {"another member beside a debt",
         {{record, owes}},
         {"players", "p", "usedCue"},
         "'1';'0';'0';'0'",
         false},
        {"a debt paid off in part", {{record, owes}}, coins, -20, false},
        {"a debt made deeper", {{record, owes}}, coins, -60, true},
        {"a club's saldo below 0", {{{"clubs", "c"}, club}}, {"clubs", "c", "saldo"}, -1, true},
        {"a club's ganancias is not a balance",
         {{{"clubs", "c"}, club}},
         {"clubs", "c", "ganancias"},
         -1,
         false},
        {"a new club below 0", {}, {"clubs", "c"}, {{"clubId", "c"}, {"saldo", -5}}, true},
        {"Sales below 0",
         {{{"verdalis", "admin"}, {{"Sales", 10}}}},
         {"verdalis", "admin", "Sales"},
         -1,
         true},
        {"Profit below 0", {}, {"verdalis", "admin"}, {{"Sales", 0}, {"Profit", -3}}, true},
        {"saldo_recargas is no floor", {}, {"verdalis", "admin", "saldo_recargas"}, -3, false},
        {"a game's stake is not a balance", {}, {"Games", "g"}, {{"Id_Juego", "g"}, {"Apuesta", -3}}, false},
    };
    std::string folder = (std::filesystem::temp_directory_path() / "verdalis-floors-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    {
        server::SqliteStorage storage({std::filesystem::path(folder) / "verdalis.db"});
        for (const Case& c : cases) {
            std::string reason;
            storage.runTreeTransaction([&](server::TreeTransaction& tx) {
                tx.write({}, nullptr);
                for (const auto& [path, value] : c.stored) tx.write(path, value);
                reason = server::checkBalanceFloors(c.path, c.next, tx);
            });
            EXPECT_EQ(!reason.empty(), c.refused) << c.what << ": " << reason;
            if (c.refused) {
                EXPECT_NE(reason.find("may not go below 0"), std::string::npos) << c.what << ": " << reason;
            }
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(BalanceFloors, ThePlayersOwnWriteBelowZeroAnswers403WithTheReason) {
    ServerProcess server;
    server.start();
    TestUser user = signUpGuest(server.port());
    const std::string record = "/db/players/" + user.uid + ".json";
    json stored = {{"playFabId", user.uid}, {"coins", 300}};
    server.owe("players/" + user.uid + "/coins", 300);
    ASSERT_EQ(httpRequest(server.port(), verb::put, record, stored.dump(), bearer(user.idToken)).status, 200);

    // The stake of a table the player cannot afford, taken from a stale balance.
    json spent = stored;
    spent["coins"] = 300 - 500;
    HttpAnswer refused = httpRequest(server.port(), verb::put, record, spent.dump(), bearer(user.idToken));
    EXPECT_EQ(refused.status, 403);
    EXPECT_NE(refused.body.find("may not go below 0"), std::string::npos) << refused.body;
    HttpAnswer child = httpRequest(server.port(), verb::put, "/db/players/" + user.uid + "/coins.json", "-1",
                                   bearer(user.idToken));
    EXPECT_EQ(child.status, 403) << child.body;
    EXPECT_EQ(httpRequest(server.port(), verb::get, record, "", bearer(user.idToken)).json(), stored);

    spent["coins"] = 0;
    EXPECT_EQ(httpRequest(server.port(), verb::put, record, spent.dump(), bearer(user.idToken)).status, 200);
}

}  // namespace
}  // namespace verdalis::test
