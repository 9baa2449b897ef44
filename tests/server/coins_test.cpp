// The operator's coin grants through the real binary: `verdalis-server coins grant` with and without a server
// on the data folder, a player's listener seeing the grant, the movement it writes and what it refuses.

#include "tests/server/support/event_stream_reader.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace verdalis::test {
namespace {

using boost::beast::http::verb;
using nlohmann::json;
using nlohmann::ordered_json;

const std::string kDocuments = "/v1beta1/projects/verdalis-local/databases/(default)/documents/";

class CoinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        player = signUpGuest(server.port());
        setCoins(player, 100);
    }
    void setCoins(const TestUser& user, std::int64_t coins) {
        json record = {{"playFabId", user.uid}, {"playerName", "Ana"}, {"coins", coins}};
        server.owe("players/" + user.uid + "/coins", coins);  // as earlier grants would have
        HttpAnswer put = httpRequest(server.port(), verb::put, "/db/players/" + user.uid + ".json",
                                     record.dump(), bearer(user.idToken));
        ASSERT_EQ(put.status, 200) << put.body;
    }
    json coinsOf(const TestUser& user) {
        return httpRequest(server.port(), verb::get, "/db/players/" + user.uid + "/coins.json", "",
                           bearer(user.idToken))
            .json();
    }
    CommandResult grant(const std::string& who, const std::string& amount) {
        return runServerCommand({"coins", "grant", "--data", server.dataDir().string(), who, amount});
    }
    // The movement id the command reports after "movement ".
    static std::string movementIn(const CommandResult& result) {
        auto at = result.out.find("movement ");
        if (at == std::string::npos) return "";
        std::string id = result.out.substr(at + 9);
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
    ServerProcess server;
    TestUser player;
};

TEST_F(CoinsTest, AGrantToARunningServerRaisesTheCoinsAndWritesItsMovement) {
    CommandResult result = grant(player.uid, "250");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(coinsOf(player), 350);

    const std::string id = movementIn(result);
    ASSERT_FALSE(id.empty()) << result.out;
    EXPECT_TRUE(id.ends_with(player.uid + "admin")) << id;
    HttpAnswer document = httpRequest(server.port(), verb::get, kDocuments + "movements_balanceAPP/" + id, "",
                                      bearer(player.idToken));
    ASSERT_EQ(document.status, 200) << document.body;
    ordered_json fields = ordered_json::parse(document.body)["fields"];
    std::vector<std::string> order;
    for (const auto& [key, value] : fields.items()) order.push_back(key);
    EXPECT_EQ(order, (std::vector<std::string>{"descripcion", "monto", "people_id", "tipo", "origin_id",
                                               "created"}));
    EXPECT_EQ(fields["tipo"]["stringValue"], "ABONO");
    EXPECT_EQ(fields["descripcion"]["stringValue"], "Abono del operador");
    EXPECT_EQ(fields["monto"]["integerValue"], "250");
    EXPECT_EQ(fields["people_id"]["stringValue"], player.uid);
    EXPECT_EQ(fields["origin_id"]["stringValue"], "admin");
    EXPECT_EQ(fields["created"]["stringValue"].get<std::string>().size(), 19u) << "yyyy-MM-dd HH:mm:ss";

    // Two grants at once both count, each with a movement of its own.
    CommandResult second, third;
    std::thread other([&] { second = grant(player.uid, "1"); });
    third = grant(player.uid, "2");
    other.join();
    ASSERT_EQ(second.status, 0) << second.err;
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_NE(movementIn(second), movementIn(third));
    EXPECT_EQ(coinsOf(player), 353);
}

TEST_F(CoinsTest, TheListenerOnThePlayersCoinsSeesTheGrant) {
    EventStreamReader stream(server.port(), "/db/players/" + player.uid + "/coins.json", player.idToken);
    auto first = stream.next(5000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data["data"], 100);

    CommandResult result = grant(player.uid, "40");
    ASSERT_EQ(result.status, 0) << result.err;
    auto change = stream.next(5000);
    ASSERT_TRUE(change) << "the grant reached no listener";
    EXPECT_EQ(change->name, "put");
    EXPECT_EQ(change->data["path"], "/");
    EXPECT_EQ(change->data["data"], 140);
}

TEST_F(CoinsTest, AGrantWithoutARunningServerIsStoredAndSeenByTheNextServer) {
    server.stop();
    CommandResult result = grant(player.uid, "900");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    CommandResult refused = grant("nobody-here", "5");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("no player record"), std::string::npos) << refused.err;

    server.start();
    EXPECT_EQ(coinsOf(player), 1000);
    HttpAnswer document =
        httpRequest(server.port(), verb::get, kDocuments + "movements_balanceAPP/" + movementIn(result), "",
                    bearer(player.idToken));
    EXPECT_EQ(document.status, 200) << document.body;
}

TEST_F(CoinsTest, RefusalsChangeNothingAndSayWhy) {
    TestUser rich = signUpGuest(server.port());
    setCoins(rich, 2147483000);
    struct Case {
        std::string who;
        std::string amount;
        std::string says;
    };
    const std::vector<Case> cases{
        {"no-such-player", "10", "no player record"},
        {player.uid, "0", "from 1 to 2147483647"},
        {player.uid, "-5", "from 1 to 2147483647"},
        {player.uid, "ten", "not a whole number"},
        {player.uid, "12.5", "not a whole number"},
        {player.uid, "2147483648", "from 1 to 2147483647"},
        {player.uid, "99999999999999999999999", "not a whole number"},
        {rich.uid, "648", "beyond 2147483647"},
    };
    for (const Case& c : cases) {
        CommandResult result = grant(c.who, c.amount);
        EXPECT_NE(result.status, 0) << c.who << " " << c.amount;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.amount << ": " << result.err;
    }
    EXPECT_EQ(coinsOf(player), 100);
    EXPECT_EQ(coinsOf(rich), 2147483000);
    // Up to the very top is fine.
    CommandResult top = grant(rich.uid, "647");
    EXPECT_EQ(top.status, 0) << top.err;
    EXPECT_EQ(coinsOf(rich), 2147483647);
}

TEST_F(CoinsTest, TheOperatorsRouteAndMovementsAreNotTheClients) {
    // The route wants the data folder's secret, which only its owner may read.
    struct stat info {};
    ASSERT_EQ(stat((server.dataDir() / "operator" / "secret").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string secret;
    std::ifstream(server.dataDir() / "operator" / "secret") >> secret;
    const std::string body = json{{"player", player.uid}, {"amount", 5}}.dump();
    for (const std::string& token : {std::string(), player.idToken, secret + "0", secret.substr(1)}) {
        HttpAnswer answer = httpRequest(server.port(), verb::post, "/operator/coins/grant", body,
                                        token.empty() ? Headers{} : bearer(token));
        EXPECT_EQ(answer.status, 403) << answer.body;
    }
    EXPECT_EQ(coinsOf(player), 100);
    HttpAnswer allowed =
        httpRequest(server.port(), verb::post, "/operator/coins/grant", body, bearer(secret));
    EXPECT_EQ(allowed.status, 200) << allowed.body;
    EXPECT_EQ(coinsOf(player), 105);

    // A client may not write a movement of the operator's kind, nor replace the operator's.
    const std::string id = allowed.json()["movement"];
    ordered_json forged = {{"fields",
                            {{"descripcion", {{"stringValue", "Abono del operador"}}},
                             {"monto", {{"integerValue", "1000000"}}},
                             {"people_id", {{"stringValue", player.uid}}},
                             {"tipo", {{"stringValue", "ABONO"}}},
                             {"origin_id", {{"stringValue", "admin"}}},
                             {"created", {{"stringValue", "2026-12-24 10:00:00"}}}}}};
    EXPECT_EQ(
        httpRequest(server.port(), verb::patch, kDocuments + "movements_balanceAPP/1" + player.uid + "admin",
                    forged.dump(), bearer(player.idToken))
            .status,
        403);
    forged["fields"]["tipo"]["stringValue"] = "COMPRAS";
    EXPECT_EQ(httpRequest(server.port(), verb::patch, kDocuments + "movements_balanceAPP/" + id,
                          forged.dump(), bearer(player.idToken))
                  .status,
              403);
    // And the ledger of grants is out of every client's reach.
    EXPECT_EQ(
        httpRequest(server.port(), verb::get, "/db/verdalis/abonos.json", "", bearer(player.idToken)).status,
        403);
    EXPECT_EQ(httpRequest(server.port(), verb::put, "/db/verdalis/abonos/x.json", R"({"monto":1})",
                          bearer(player.idToken))
                  .status,
              403);
}

TEST_F(CoinsTest, ASecondServerOnTheSameDataFolderIsRefused) {
    ServerProcess second;
    CommandResult result = runServerCommand({"--listen", "127.0.0.1:0", "--data", server.dataDir().string(),
                                             "--exit-when-unused", second.root().string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("another verdalis-server uses"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace verdalis::test
