// The operator's audit through the real binary: a small economy played through the server adds up, and a
// planted fault (coins from nowhere, a grant's movement gone) is found and named.

#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

namespace verdalis::test {
namespace {

using boost::beast::http::verb;
using nlohmann::json;
using nlohmann::ordered_json;

class AuditTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        ana = signUpGuest(server.port());
        beto = signUpGuest(server.port());
        for (const TestUser* user : {&ana, &beto}) setCoins(*user, 0);
        ASSERT_EQ(grant(ana, 1000).status, 0);
        ASSERT_EQ(grant(beto, 500).status, 0);
        // Ana buys a cue for 200; both stake 100 at a table; Ana wins 190 and the system keeps 10. The
        // server's keeping is left as a settled frame and a stored purchase leave it: both stakes handed
        // on, the prize, the commission and the price owed until collected.
        spend(ana, "COMPRAS", 200);
        spend(ana, "APUESTAS", 100);
        spend(beto, "APUESTAS", 100);
        server.plantTreeRows(
            {{"verdalis/ledger/held/" + ana.uid, "0"}, {"verdalis/ledger/held/" + beto.uid, "0"}});
        server.owe("verdalis/admin/Sales", 200);
        server.owe("players/" + ana.uid + "/coins", 190);
        server.owe("verdalis/admin/Profit", 10);
        raiseAdmin("Sales", 200);
        setCoins(ana, 700 + 190);
        movement(ana, "GANANCIAS", 190, "admin", ana.uid);
        raiseAdmin("Profit", 10);
        movement(ana, "COMISION", 10, "admin", ana.uid);
    }
    CommandResult grant(const TestUser& user, int amount) {
        return runServerCommand(
            {"coins", "grant", "--data", server.dataDir().string(), user.uid, std::to_string(amount)});
    }
    CommandResult audit() { return runServerCommand({"audit", "--data", server.dataDir().string()}); }
    HttpAnswer db(verb method, const std::string& path, const TestUser& user, const std::string& body = "") {
        return httpRequest(server.port(), method, "/db/" + path + ".json", body, bearer(user.idToken));
    }
    void setCoins(const TestUser& user, std::int64_t coins) {
        HttpAnswer put = db(verb::put, "players/" + user.uid, user,
                            json{{"playFabId", user.uid}, {"coins", coins}}.dump());
        ASSERT_EQ(put.status, 200) << put.body;
    }
    void raiseAdmin(const std::string& total, std::int64_t by) {
        json now = db(verb::get, "verdalis/admin/" + total, ana).json();
        HttpAnswer put = db(verb::put, "verdalis/admin/" + total, ana,
                            std::to_string((now.is_number() ? now.get<std::int64_t>() : 0) + by));
        ASSERT_EQ(put.status, 200) << put.body;
    }
    void movement(const TestUser& writer, const std::string& kind, std::int64_t amount,
                  const std::string& people, const std::string& origin) {
        ordered_json fields = ordered_json::object();
        fields["descripcion"] = {{"stringValue", kind}};
        fields["monto"] = {{"integerValue", std::to_string(amount)}};
        fields["people_id"] = {{"stringValue", people}};
        fields["tipo"] = {{"stringValue", kind}};
        fields["origin_id"] = {{"stringValue", origin}};
        fields["created"] = {{"stringValue", "2026-12-24 12:00:00"}};
        const std::string id = std::to_string(++documents) + people + origin;
        HttpAnswer put = httpRequest(server.port(), verb::patch,
                                     "/v1beta1/projects/verdalis-local/databases/(default)/documents/"
                                     "movements_balanceAPP/" +
                                         id,
                                     ordered_json{{"fields", fields}}.dump(), bearer(writer.idToken));
        ASSERT_EQ(put.status, 200) << put.body;
    }
    // The player pays `amount` from the balance, and logs it.
    void spend(const TestUser& user, const std::string& kind, std::int64_t amount) {
        std::int64_t coins = db(verb::get, "players/" + user.uid + "/coins", user).json().get<std::int64_t>();
        ASSERT_EQ(
            db(verb::put, "players/" + user.uid + "/coins", user, std::to_string(coins - amount)).status,
            200);
        movement(user, kind, amount, user.uid, "admin");
    }
    ServerProcess server;
    TestUser ana, beto;
    int documents = 0;
};

TEST_F(AuditTest, AnEconomyPlayedThroughTheServerAddsUp) {
    CommandResult result = audit();
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("coins held 1500 = 1500 granted: holds"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("findings"), std::string::npos) << result.out;
    EXPECT_EQ(runServerCommand({"audit", "--strict", "--data", server.dataDir().string()}).status, 0);
}

TEST_F(AuditTest, CoinsFromNowhereBreakTheSumAndNameTheirRecord) {
    // 500 coins more in Beto's record, with no movement, left by an older server or a hand edit.
    server.plantTreeRows({{"players/" + beto.uid + "/coins", "900"}});
    CommandResult result = audit();
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.out.find("does NOT hold (500 more than granted)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("players/" + beto.uid +
                              ": coins 900, its movements account for 400 (500 without "
                              "a movement)"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("players/" + ana.uid), std::string::npos)
        << "Ana's coins are all accounted for";
}

TEST_F(AuditTest, AGrantWhoseMovementWasLostIsNamedWhileTheSumStillHolds) {
    server.runSql(
        "DELETE FROM documents WHERE json_extract(fields, '$.tipo.stringValue') = 'ABONO' AND "
        "json_extract(fields, '$.people_id.stringValue') = '" +
        beto.uid + "'");
    CommandResult result = audit();
    EXPECT_EQ(result.status, 0) << "the coins still add up: " << result.out;
    EXPECT_NE(result.out.find("has no movement document of its own"), std::string::npos) << result.out;
    EXPECT_EQ(runServerCommand({"audit", "--strict", "--data", server.dataDir().string()}).status, 1);
}

}  // namespace
}  // namespace verdalis::test
