// The match's coin ledger against a real server: the stake is taken from the stored balance and refused when
// it does not cover it; the commission is settled once per game, also when a failed settlement is asked
// again; the prize is credited once however often it is asked; a credit whose first tries fail is tried
// again until the server answers; the movement documents carry their texts; the room owner marks the game
// record played with the other player as the opponent.
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "match/deployment_config.h"
#include "match/game_manager.h"
#include "online/play_fab_manager.h"
#include "records/rest_client_firebase.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace verdalis {
namespace {

using boost::beast::http::verb;
using nlohmann::json;

class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        configure();
        user = test::signUpGuest(server.port());
        engine = std::make_unique<Engine>();
        engine->scenes().registerScene("Menu", [] {});
        engine->scenes().loadScene("Menu");
        engine->scenes().applyPendingLoad();
        GameObject& rest = GameObject::create("RestFirebase");
        firebase = &rest.addComponent<RestClientFirebase>();
        session = &GameObject::create("PlayFabManager").addComponent<PlayFabManager>();
        engine->frame();  // start()
        firebase->setTokenSource([token = user.idToken] { return token; });
        session->PlayFabId = user.uid;
        session->playFabIdOponente = "rival-id";
        auto& g = GameManager::Instance();
        g.offlineMode = false;
        g.nameMy = "Ana";
        g.nameOpponent = "Beto";
        g.RoomId = "PARTIDA" + user.uid + "-241226120000000000";
        Jugador stored;
        stored.playFabId = user.uid;
        stored.playerName = "Ana";
        stored.coins = 1000;
        server.owe("players/" + user.uid + "/coins", 1000);  // as a grant or a won frame would
        ASSERT_EQ(put("players/" + user.uid, toJson(stored).dump()), 200);
        session->jugador(std::make_shared<Jugador>(stored));
        mark = Log::count();
    }
    void TearDown() override {
        engine.reset();
        GameManager::Instance().coinsTextMenu.reset();
    }
    void configure() {
        DeploymentConfig config;
        config.databaseAddress = server.baseUrl() + "/db";
        config.documentStoreAddress = server.baseUrl();
        config.documentStoreProjectId = "verdalis-local";
        config.roomServiceAddress = "ws://127.0.0.1:" + std::to_string(server.port()) + "/v1/room";
        setDeploymentConfig(config);
        RestClientFirebase::urlBase.clear();
    }

    bool pumpUntil(const std::function<bool()>& done, int seconds = 40) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            engine->frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    int put(const std::string& path, const std::string& body) {
        return test::httpRequest(server.port(), verb::put, "/db/" + path + ".json", body,
                                 test::bearer(user.idToken))
            .status;
    }
    json get(const std::string& path) {
        auto answer = test::httpRequest(server.port(), verb::get, "/db/" + path + ".json", "",
                                        test::bearer(user.idToken));
        return json::parse(answer.body, nullptr, false);
    }
    // The stored movement documents written since the test's mark, as (tipo, descripcion, monto, people_id,
    // origin_id), read back from the document store at the address each write logged.
    std::vector<std::vector<std::string>> movements() {
        std::vector<std::vector<std::string>> out;
        const std::string prefix = "DataManager: movement ";
        for (const std::string& line : Log::linesFrom(mark)) {
            if (line.rfind(prefix, 0) != 0) continue;
            std::string url = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
            std::string target = url.substr(server.baseUrl().size());
            auto answer = test::httpRequest(server.port(), verb::get, target, "", test::bearer(user.idToken));
            json doc = json::parse(answer.body, nullptr, false);
            if (!doc.contains("fields")) continue;
            auto text = [&](const char* key) {
                const json& f = doc["fields"][key];
                return f.contains("stringValue") ? f["stringValue"].get<std::string>()
                                                 : f["integerValue"].get<std::string>();
            };
            out.push_back(
                {text("tipo"), text("descripcion"), text("monto"), text("people_id"), text("origin_id")});
        }
        return out;
    }

    test::ServerProcess server;
    test::TestUser user;
    std::unique_ptr<Engine> engine;
    RestClientFirebase* firebase = nullptr;
    PlayFabManager* session = nullptr;
    std::size_t mark = 0;
};

TEST_F(LedgerTest, TheStakeComesFromTheStoredBalanceAndIsRefusedBelowZero) {
    auto& g = GameManager::Instance();
    struct Case {
        std::int64_t stake;
        bool taken;
        std::int64_t after;
    };
    g.coinsCount = 500;  // stale: the change starts from the stored 1000
    for (Case c : {Case{300, true, 700}, Case{800, false, 700}, Case{700, true, 0}, Case{1, false, 0}}) {
        SCOPED_TRACE(c.stake);
        session->removeCoinsRequest(c.stake);
        ASSERT_TRUE(session->removingCoins());
        ASSERT_TRUE(pumpUntil([&] { return !session->removingCoins(); }));
        EXPECT_EQ(g.managerUpdatePay.load(), c.taken);
        EXPECT_EQ(session->stakeRefused(), !c.taken);
        EXPECT_EQ(get("players/" + user.uid + "/coins"), c.after);
        EXPECT_EQ(g.coinsCount, c.after);
    }
}

TEST_F(LedgerTest, TheCommissionIsSettledOncePerGameAndThePrizeCreditedOnce) {
    auto& g = GameManager::Instance();
    server.plantTreeRows({{"clubs/K1/clubId", "\"K1\""},
                          {"clubs/K1/comision", "30"},
                          {"clubs/K1/ganancias", "5"},
                          {"clubs/K1/saldo", "8"}});
    // Admin totals the house's share cannot be added to: the first settlement fails after the club's share
    // was paid.
    server.plantTreeRows({{"verdalis/admin/Sales", "0"}, {"verdalis/admin/Profit", "\"x\""}});
    // What the frames settled here owe the club, the house and the winner.
    for (const char* member : {"ganancias", "saldo"}) server.owe(std::string("clubs/K1/") + member, 30);
    server.owe("verdalis/admin/Profit", 70);
    server.owe("verdalis/admin/Profit", 7);
    server.owe("players/" + user.uid + "/coins", 1900);
    RequestOutcomePtr first = firebase->liquidacionGanancias("K1", 100);
    ASSERT_TRUE(pumpUntil([&] { return first->done; }));
    EXPECT_FALSE(first->ok);
    EXPECT_EQ(get("clubs/K1/ganancias"), 35);

    server.plantTreeRows({{"verdalis/admin/Profit", "0"}});
    for (int ask = 0; ask < 2; ++ask) {
        SCOPED_TRACE(ask);
        RequestOutcomePtr again = firebase->liquidacionGanancias("K1", 100);
        ASSERT_TRUE(pumpUntil([&] { return again->done; }));
        EXPECT_TRUE(again->ok);
        EXPECT_EQ(get("clubs/K1/ganancias"), 35) << "the club is paid its 30 once";
        EXPECT_EQ(get("clubs/K1/saldo"), 38);
        EXPECT_EQ(get("verdalis/admin/Profit"), 70);
    }
    for (int ask = 0; ask < 3; ++ask) {
        auto credit = session->payPrize(1900);
        ASSERT_TRUE(pumpUntil([&] { return credit->done; }));
        EXPECT_TRUE(credit->ok);
    }
    EXPECT_EQ(get("players/" + user.uid + "/coins"), 2900);
    EXPECT_EQ(g.coinsCount, 2900);

    // Without a club the house takes the whole commission and the movement names "admin".
    g.RoomId = "PARTIDA" + user.uid + "-241226130000000000";
    RequestOutcomePtr noClub = firebase->liquidacionGanancias("", 7);
    ASSERT_TRUE(pumpUntil([&] { return noClub->done; }));
    EXPECT_TRUE(noClub->ok);
    EXPECT_EQ(get("verdalis/admin/Profit"), 77);

    auto written = movements();
    const std::vector<std::vector<std::string>> expected{
        {"COMISION", "Comisión de la partida PARTIDA" + user.uid + "-241226120000000000 entre Ana y Beto",
         "70", "K1", user.uid},
        {"COMISION", "Comisión de la partida PARTIDA" + user.uid + "-241226130000000000 entre Ana y Beto",
         "7", "admin", user.uid},
    };
    EXPECT_EQ(written, expected);
}

TEST_F(LedgerTest, ACreditWhoseFirstTriesFailIsMadeOnceTheServerAnswers) {
    server.owe("players/" + user.uid + "/coins", 250);
    server.stop();
    auto credit = std::make_shared<RequestOutcome>();
    session->startRoutine(session->addCoinsRequest(250, credit));
    EXPECT_TRUE(session->payPlayerAdd);
    ASSERT_TRUE(
        pumpUntil([&] { return Log::containsSince(mark, "the credit of 250 coins failed (try 1)"); }));
    server.start();
    ASSERT_TRUE(pumpUntil([&] { return credit->done; }, 60));
    EXPECT_TRUE(credit->ok) << credit->error;
    EXPECT_FALSE(session->payPlayerAdd);
    EXPECT_EQ(get("players/" + user.uid + "/coins"), 1250);
}

// A change whose write was stored but whose answer never came is asked again with the same intent: the
// new try finds the balance the first meant to store and takes it as made, instead of paying twice. A
// different change from that balance is applied.
TEST_F(LedgerTest, AChangeAskedAgainAfterItsWriteLandedIsNotAppliedTwice) {
    for (int owed = 0; owed < 2; ++owed) server.owe("players/" + user.uid + "/coins", 400);
    auto intent = std::make_shared<CoinIntent>();
    for (int ask = 0; ask < 3; ++ask) {
        RequestOutcomePtr change = firebase->changeCoins(user.uid, 400, intent);
        ASSERT_TRUE(pumpUntil([&] { return change->done; }));
        EXPECT_TRUE(change->ok) << ask;
        EXPECT_EQ(get("players/" + user.uid + "/coins"), 1400) << ask;
    }
    RequestOutcomePtr other = firebase->changeCoins(user.uid, 400);
    ASSERT_TRUE(pumpUntil([&] { return other->done; }));
    EXPECT_EQ(get("players/" + user.uid + "/coins"), 1800);
}

TEST_F(LedgerTest, TheRoomOwnerMarksTheGamePlayedWithTheOtherPlayerAsOpponent) {
    auto& g = GameManager::Instance();
    g.payoutCoins = 500;
    g.roomOwner = true;
    // A rematch record made by the other device: its creator is the opponent of this room owner.
    Game record;
    record.Id_Juego = g.RoomId;
    record.PlayerOwner = "rival-id";
    record.PlayerOpponnet = user.uid;
    record.Apuesta = 1000;
    ASSERT_EQ(put("Games/" + g.RoomId, toJson(record).dump()), 200);
    session->GameUpdateRegister();
    ASSERT_TRUE(pumpUntil([&] { return get("Games/" + g.RoomId + "/Estado") == 1; }));
    json stored = get("Games/" + g.RoomId);
    EXPECT_EQ(stored["PlayerOwner"], "rival-id");
    EXPECT_EQ(stored["PlayerOpponnet"], user.uid);
    EXPECT_EQ(stored["PlayersCount"], 2);
    EXPECT_EQ(stored["Apuesta"], 1000);
    g.roomOwner = false;
}

}  // namespace
}  // namespace verdalis
