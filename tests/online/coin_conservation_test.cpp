// The conservation run: four pairs of players play matches through a real server with the game's own
// clients (RestClientFirebase's conditional coin writes and counting transactions, the room client raising
// the match's events), mixing settled frames (the winner's win, the loser's loss, a player leaving),
// rematches, agreed cancels, interrupted games refunded both ways and purchases, while the server is killed
// with SIGKILL three times and restarted on its data folder. A cheating client writes beside them. At the
// end the operator's audit finds every coin accounted for, nothing left in the server's keeping, and the
// cheater has moved nothing.
#include "engine/engine.h"
#include "engine/game_object.h"
#include "match/deployment_config.h"
#include "match/game_manager.h"
#include "records/rest_client_firebase.h"
#include "services/room/room_client.h"
#include "services/room/room_listener.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <thread>

namespace verdalis {
namespace {

using boost::beast::http::verb;
using nlohmann::json;

constexpr std::int64_t kStake = 100;  // table 0
constexpr std::int64_t kGrant = 50'000;
constexpr std::int64_t kPackPrice = 1000;  // every chat pack

struct Heard : services::RoomListener {
    std::map<int, int> events;
    int joined = 0, masters = 0;
    void onEvent(std::uint8_t code, const protocol::Value&, std::int32_t) override { ++events[code]; }
    void onJoinedRoom() override { ++joined; }
    void onConnectedToMaster() override { ++masters; }
};

struct Player {
    test::TestUser user;
    RestClientFirebase* firebase = nullptr;
    std::unique_ptr<services::RoomClient> room;
    Heard heard;
    int packs = 1;     // the next chat pack to buy
    std::string club;  // the club the player's commission goes to, "" for none
};

class CoinConservationTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        configure();
        engine = std::make_unique<Engine>();
        engine->scenes().registerScene("Menu", [] {});
        engine->scenes().loadScene("Menu");
        engine->scenes().applyPendingLoad();
        GameManager::Instance().offlineMode = false;
        for (int i = 0; i < kPlayers; ++i) {
            auto p = std::make_unique<Player>();
            p->user = test::signUpGuest(server.port());
            if (i < 2) p->club = "K1";
            p->firebase =
                &GameObject::create("RestFirebase" + std::to_string(i)).addComponent<RestClientFirebase>();
            players.push_back(std::move(p));
        }
        engine->frame();  // start()
        // The first pair plays for club K1, which takes 30 % of their commission; the admin totals as the
        // operator sets them up, nothing counted yet.
        server.plantTreeRows({{"clubs/K1/clubId", "\"K1\""},
                              {"clubs/K1/comision", "30"},
                              {"clubs/K1/saldo", "0"},
                              {"clubs/K1/ganancias", "0"}});
        ASSERT_EQ(
            raw(*players[0], verb::put, "verdalis/admin", R"({"Sales":0,"Profit":0,"saldo_recargas":0})")
                .status,
            200);
        for (auto& p : players) {
            p->firebase->setTokenSource([token = p->user.idToken] { return token; });
            Jugador self;
            self.playFabId = p->user.uid;
            p->firebase->records->jugador = std::make_shared<Jugador>(self);
            json record = {{"playFabId", p->user.uid},
                           {"playerName", "P" + p->user.uid.substr(0, 4)},
                           {"club", p->club},
                           {"coins", 0},
                           {"cues", "'0'"},
                           {"chats", "'0'"}};
            ASSERT_EQ(raw(*p, verb::put, "players/" + p->user.uid, record.dump()).status, 200);
            test::CommandResult granted = test::runServerCommand(
                {"coins", "grant", "--data", server.dataDir().string(), p->user.uid, std::to_string(kGrant)});
            ASSERT_EQ(granted.status, 0) << granted.out << granted.err;
        }
    }
    void TearDown() override {
        for (auto& p : players)
            if (p->room) p->room->removeListener(&p->heard);
        players.clear();
        engine.reset();
    }
    void configure() {
        DeploymentConfig config;
        config.databaseAddress = server.baseUrl() + "/db";
        config.documentStoreAddress = server.baseUrl();
        config.documentStoreProjectId = "verdalis-local";
        setDeploymentConfig(config);
        RestClientFirebase::urlBase.clear();
    }

    bool pumpUntil(const std::function<bool()>& done, int seconds = 20) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            engine->frame();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }
    test::HttpAnswer raw(const Player& p, verb method, const std::string& path,
                         const std::string& body = "") {
        return test::httpRequest(server.port(), method, "/db/" + path + ".json", body,
                                 test::bearer(p.user.idToken));
    }
    // Waits for every outcome; true when all were stored.
    bool allStored(const std::vector<RequestOutcomePtr>& outcomes) {
        EXPECT_TRUE(pumpUntil([&] {
            for (const auto& o : outcomes)
                if (!o->done) return false;
            return true;
        }));
        bool ok = true;
        for (const auto& o : outcomes) {
            EXPECT_TRUE(o->ok) << o->status << " " << o->error;
            ok = ok && o->ok;
        }
        return ok;
    }

    // A coin change as the game's routines make it: tried again with the same intent after a network failure
    // (a connection kept from before a kill), so a try whose write landed is not applied twice.
    RequestOutcomePtr change(Player& by, const std::string& uid, std::int64_t delta) {
        auto intent = std::make_shared<CoinIntent>();
        RequestOutcomePtr outcome;
        for (int attempt = 0; attempt < 4; ++attempt) {
            outcome = by.firebase->changeCoins(uid, delta, intent);
            EXPECT_TRUE(pumpUntil([&] { return outcome->done; }));
            if (outcome->ok || outcome->refused || outcome->error.find("HTTP ") != std::string::npos) break;
        }
        return outcome;
    }
    // A counting transaction, tried again when its request never reached a server (a connection kept from
    // before a kill).
    RequestOutcomePtr count(Player& by, bool sales, std::int32_t amount) {
        RequestOutcomePtr outcome;
        for (int attempt = 0; attempt < 4; ++attempt) {
            outcome = sales ? by.firebase->updateSales(amount) : by.firebase->updateComision(amount);
            EXPECT_TRUE(pumpUntil([&] { return outcome->done; }));
            if (outcome->ok || outcome->error.find("end of stream") == std::string::npos) break;
        }
        return outcome;
    }

    // Each pair in a room of its own at table 0, the first player its creator.
    void openRooms() {
        ++generation;
        for (auto& p : players) {
            if (p->room) p->room->removeListener(&p->heard);
            services::RoomClientSettings settings;
            settings.port = server.port();
            p->room = std::make_unique<services::RoomClient>(settings);
            p->room->addListener(&p->heard);
            p->heard = Heard{};
            ASSERT_TRUE(p->room->connect({p->user.idToken, {{"userID", p->user.uid}, {"loggedType", "1"}}}));
        }
        ASSERT_TRUE(pumpUntil([&] {
            for (auto& p : players)
                if (p->heard.masters == 0) return false;
            return true;
        }));
        services::RoomOptions options;
        options.maxPlayers = 2;
        options.playerTtlMs = 10'000;
        options.customProperties = {{"tbl", protocol::Value(std::int32_t{0})}};
        for (int pair = 0; pair < kPairs; ++pair)
            ASSERT_TRUE(first(pair).room->createRoom(roomName(pair), options));
        ASSERT_TRUE(pumpUntil([&] {
            for (int pair = 0; pair < kPairs; ++pair)
                if (first(pair).heard.joined == 0) return false;
            return true;
        }));
        for (int pair = 0; pair < kPairs; ++pair) ASSERT_TRUE(second(pair).room->joinRoom(roomName(pair)));
        ASSERT_TRUE(pumpUntil([&] {
            for (int pair = 0; pair < kPairs; ++pair)
                if (second(pair).heard.joined == 0) return false;
            return true;
        }));
    }
    std::string roomName(int pair) const {
        return "PARTIDA" + players[static_cast<std::size_t>(2 * pair)]->user.uid + "-" +
               std::to_string(generation);
    }
    Player& first(int pair) { return *players[static_cast<std::size_t>(2 * pair)]; }
    Player& second(int pair) { return *players[static_cast<std::size_t>(2 * pair + 1)]; }

    // `from` raises `code` and the pair waits until the other heard it: the server has kept what it means.
    void raiseHeard(Player& from, Player& to, std::uint8_t code, protocol::Value payload) {
        const int before = to.heard.events[code];
        ASSERT_TRUE(from.room->raise(code, std::move(payload)));
        from.room->flush();
        ASSERT_TRUE(pumpUntil([&] { return to.heard.events[code] > before; })) << "event " << int(code);
    }

    // One match of `pair`, its kind chosen by `m`.
    void playMatch(int pair, int m) {
        Player& a = m % 4 == 1 ? second(pair) : first(pair);  // rematches swap the creator
        Player& b = &a == &first(pair) ? second(pair) : first(pair);
        const std::string game = m % 2 == 0 ? roomName(pair) + "m" + std::to_string(m)
                                            : "REVANCHA_PARTIDA-" + roomName(pair) + "-" + std::to_string(m);
        // The game's id: the match start for a new match, the rematch request for a rematch.
        if (m % 2 == 0) {
            raiseHeard(a, b, 199,
                       protocol::Value(protocol::MixedArray{protocol::Value(std::int32_t{0}),
                                                            protocol::Value(std::int32_t{0}),
                                                            protocol::Value(game)}));
        } else {
            raiseHeard(a, b, 195, protocol::Value(game));
        }
        // Both stakes, each the player's own conditional write.
        ASSERT_TRUE(allStored({change(a, a.user.uid, -kStake), change(b, b.user.uid, -kStake)}));
        const int kind = m % 10;
        if (kind == 6) {  // agreed cancel: asked, accepted, confirmed; each gets its stake back
            raiseHeard(a, b, 85, protocol::Value(true));
            raiseHeard(b, a, 86, protocol::Value(true));
            raiseHeard(a, b, 87, protocol::Value(true));
            ASSERT_TRUE(allStored({change(a, a.user.uid, kStake), change(b, b.user.uid, kStake)}));
            ++cancels;
            return;
        }
        if (kind == 7) {  // interrupted: the record says played with no winner; one device refunds both
            Game record;
            record.Id_Juego = game;
            record.PlayerOwner = a.user.uid;
            record.PlayerOpponnet = b.user.uid;
            record.Estado = GameState::Jugando;
            record.Apuesta = static_cast<std::int32_t>(2 * kStake);
            record.PlayersCount = 0;
            ASSERT_EQ(raw(a, verb::put, "Games/" + game, toJson(record).dump()).status, 200);
            ASSERT_TRUE(allStored({change(a, a.user.uid, kStake)}));
            ASSERT_TRUE(allStored({change(a, b.user.uid, kStake)}));
            record.Estado = GameState::Cerrado;
            record.PayCount = a.user.uid;
            ASSERT_EQ(raw(a, verb::put, "Games/" + game, toJson(record).dump()).status, 200);
            ++refunds;
            return;
        }
        // A settled frame: the shooter won, the shooter lost, or a player left.
        Player& winner = m % 3 == 0 ? a : b;
        Player& loser = &winner == &a ? b : a;
        if (m % 3 == 0) {
            raiseHeard(winner, loser, 19, protocol::Value());
        } else if (m % 3 == 1) {
            raiseHeard(loser, winner, 20, protocol::Value());
        } else {
            raiseHeard(loser, winner, 3, protocol::Value(true));
        }
        // The winner's settlement (the club's share and the house's, with the "COMISION" movement), asked
        // again until it is done as the result scene does, then the prize.
        GameManager::Instance().RoomId = game;
        RequestOutcomePtr settlement;
        for (int ask = 0; ask < 4 && !(settlement && settlement->ok); ++ask) {
            settlement =
                winner.firebase->liquidacionGanancias(winner.club, static_cast<std::int32_t>(kStake / 10));
            ASSERT_TRUE(pumpUntil([&] { return settlement->done; }, 60));
        }
        ASSERT_TRUE(settlement->ok) << settlement->error;
        ASSERT_TRUE(allStored({change(winner, winner.user.uid, kStake * 19 / 10)}));
        ++settled;
        lastWinner = &winner;
        if (kind == 8) buy(winner);
    }

    // A chat pack bought as the shop does: the record stored with the price taken and the pack added (one
    // conditional write), then Sales counted.
    void buy(Player& p) {
        const int pack = p.packs++;
        auto done = std::make_shared<services::TransactionResult>();
        for (int attempt = 0;
             attempt < 4 && (attempt == 0 || done->error.find("end of stream") != std::string::npos);
             ++attempt) {
            auto finished = std::make_shared<bool>(false);
            p.firebase->database->runTransaction(
                "players/" + p.user.uid,
                [pack](const std::optional<json>& current) -> services::TransactionStep {
                    if (!current || !current->is_object()) return {true, nullptr, "no record"};
                    json next = *current;
                    next["coins"] = next["coins"].get<std::int64_t>() - kPackPrice;
                    next["chats"] = next.value("chats", "") + ";'" + std::to_string(pack) + "'";
                    return {false, next, ""};
                },
                [done, finished](const services::TransactionResult& r) {
                    *done = r;
                    *finished = true;
                });
            ASSERT_TRUE(pumpUntil([&] { return *finished; }));
        }
        ASSERT_TRUE(done->committed) << done->error;
        ASSERT_TRUE(allStored({count(p, true, static_cast<std::int32_t>(kPackPrice))}));
        ++purchases;
    }

    // What the audit prints about the coins: the sum and what the server still keeps.
    std::string audit() {
        test::CommandResult r = test::runServerCommand({"audit", "--data", server.dataDir().string()});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return r.out;
    }

    static constexpr int kPairs = 4, kPlayers = 2 * kPairs;
    test::ServerProcess server;
    std::unique_ptr<Engine> engine;
    std::vector<std::unique_ptr<Player>> players;
    int generation = 0;
    int settled = 0, cancels = 0, refunds = 0, purchases = 0, kills = 0;
    Player* lastWinner = nullptr;
};

// What a cheating client tries, beside the honest matches; each is refused and the sum does not move.
struct Cheat {
    const char* what;
    verb method;
    std::string path;  // {C} the cheater, {W} the last winner, {O} another player
    std::string body;  // {coins+N} the target's stored coins plus N
    int status;
};

TEST_F(CoinConservationTest, TwoHundredSettledMatchesThreeKillsAndACheaterLeaveEveryCoinAccountedFor) {
    Player cheater;
    cheater.user = test::signUpGuest(server.port());
    ASSERT_EQ(
        raw(cheater, verb::put, "players/" + cheater.user.uid,
            json({{"playFabId", cheater.user.uid}, {"coins", 0}, {"cues", "'0'"}, {"chats", "'0'"}}).dump())
            .status,
        200);
    ASSERT_EQ(test::runServerCommand({"coins", "grant", "--data", server.dataDir().string(), cheater.user.uid,
                                      std::to_string(kGrant)})
                  .status,
              0);
    const std::int64_t granted = kGrant * (kPlayers + 1);

    auto coinsOf = [&](const std::string& uid) {
        return raw(cheater, verb::get, "players/" + uid + "/coins").json().get<std::int64_t>();
    };
    auto cheat = [&] {
        ASSERT_NE(lastWinner, nullptr);
        const std::string w = lastWinner->user.uid, o = players[0]->user.uid, c = cheater.user.uid;
        const json admin = raw(cheater, verb::get, "verdalis/admin").json();
        json moreSales = admin, moreProfit = admin;
        moreSales["Sales"] = admin.value("Sales", 0) + kPackPrice;
        moreProfit["Profit"] = admin.value("Profit", 0) + kStake / 10;
        json freeCue = raw(cheater, verb::get, "players/" + c).json();
        const json club = raw(cheater, verb::get, "clubs/K1").json();
        freeCue["cues"] = "'0';'7'";
        const std::vector<Cheat> cases{
            {"raise own coins", verb::put, "players/" + c + "/coins", std::to_string(coinsOf(c) + 1'000'000),
             403},
            {"raise another's coins", verb::put, "players/" + o + "/coins", std::to_string(coinsOf(o) + 500),
             403},
            {"a refund without a game", verb::put, "players/" + c + "/coins",
             std::to_string(coinsOf(c) + kStake), 403},
            {"the last prize paid again", verb::put, "players/" + w + "/coins",
             std::to_string(coinsOf(w) + kStake * 19 / 10), 403},
            {"Sales without a purchase", verb::put, "verdalis/admin", moreSales.dump(), 403},
            {"Profit without a frame", verb::put, "verdalis/admin", moreProfit.dump(), 403},
            {"a club's saldo", verb::put, "clubs/K1/saldo", std::to_string(club["saldo"].get<int>() + 3),
             403},
            {"a club's ganancias", verb::put, "clubs/K1/ganancias",
             std::to_string(club["ganancias"].get<int>() + 3), 403},
            {"a club that does not exist", verb::put, "clubs/NOPE/saldo", "30", 403},
            {"a cue without its price", verb::put, "players/" + c, freeCue.dump(), 403},
        };
        for (const Cheat& k : cases) {
            test::HttpAnswer answer = raw(cheater, k.method, k.path, k.body);
            EXPECT_EQ(answer.status, k.status) << k.what << ": " << answer.body;
        }
        // The frame's end told again in the room: it was settled once and pays nothing more.
        Player& a = first(0);
        Player& b = second(0);
        raiseHeard(a, b, 19, protocol::Value());
        raiseHeard(b, a, 19, protocol::Value());
        EXPECT_EQ(raw(a, verb::put, "players/" + a.user.uid + "/coins",
                      std::to_string(coinsOf(a.user.uid) + kStake * 19 / 10))
                      .status,
                  403);
    };

    openRooms();
    constexpr int kMatchesPerPair = 65;
    for (int m = 0; m < kMatchesPerPair; ++m) {
        for (int pair = 0; pair < kPairs; ++pair) {
            playMatch(pair, m);
            ASSERT_FALSE(HasFatalFailure()) << "pair " << pair << ", match " << m;
        }
        if (m % 16 == 15 && kills < 3) {
            cheat();
            server.killHard();
            server.start();
            ++kills;
            openRooms();
            ASSERT_FALSE(HasFatalFailure());
        }
    }
    cheat();
    ASSERT_FALSE(HasFatalFailure());

    const std::string report = audit();
    std::smatch held;
    ASSERT_TRUE(
        std::regex_search(report, held, std::regex("coins held (-?[0-9]+) = ([0-9]+) granted: holds")))
        << report;
    EXPECT_EQ(std::stoll(held[2]), granted) << report;
    EXPECT_NE(report.find("in the server's keeping: stakes 0, owed 0 (0 entries)"), std::string::npos)
        << report;
    EXPECT_GE(settled, 200);
    EXPECT_EQ(kills, 3);
    EXPECT_EQ(coinsOf(cheater.user.uid), kGrant) << "the cheater moved nothing";
    std::cout << "settled " << settled << ", cancelled " << cancels << ", refunded " << refunds
              << ", purchases " << purchases << ", kills " << kills << "\n"
              << report;
}

// The frames the server must not pay, or must pay although no event says so: the loser never paid its
// stake (the winner is refused its prize and gets its own stake back from the menu); the stakes were stored
// before the match's start reached the server; the opponent vanished and the one left declared the win by
// leaving the room.
TEST_F(CoinConservationTest, APrizeIsPaidOnlyWhenBothStakesWereAndAWalkoverIsPaid) {
    openRooms();
    ASSERT_FALSE(HasFatalFailure());
    auto coinsOf = [&](Player& p) {
        return raw(p, verb::get, "players/" + p.user.uid + "/coins").json().get<std::int64_t>();
    };
    auto start = [&](Player& a, Player& b, const std::string& game) {
        raiseHeard(
            a, b, 199,
            protocol::Value(protocol::MixedArray{protocol::Value(std::int32_t{0}),
                                                 protocol::Value(std::int32_t{0}), protocol::Value(game)}));
    };
    const std::int64_t prize = kStake * 19 / 10;

    // Pair 0: only A pays; A wins. No prize; the game stays played, so A's stake comes back, B gets nothing.
    {
        Player& a = first(0);
        Player& b = second(0);
        const std::string game = roomName(0) + "unpaid";
        start(a, b, game);
        ASSERT_TRUE(allStored({change(a, a.user.uid, -kStake)}));
        raiseHeard(a, b, 19, protocol::Value());
        RequestOutcomePtr refused = change(a, a.user.uid, prize);
        EXPECT_FALSE(refused->ok);
        EXPECT_NE(refused->error.find("HTTP 403"), std::string::npos) << refused->error;
        Game record;
        record.Id_Juego = game;
        record.PlayerOwner = a.user.uid;
        record.PlayerOpponnet = b.user.uid;
        record.Estado = GameState::Jugando;
        record.Apuesta = static_cast<std::int32_t>(2 * kStake);
        ASSERT_EQ(raw(a, verb::put, "Games/" + game, toJson(record).dump()).status, 200);
        EXPECT_TRUE(allStored({change(a, a.user.uid, kStake)}));
        RequestOutcomePtr unpaid = change(a, b.user.uid, kStake);
        EXPECT_FALSE(unpaid->ok) << "B paid nothing, so nothing comes back to it";
        EXPECT_EQ(coinsOf(a), kGrant);
        EXPECT_EQ(coinsOf(b), kGrant);
    }
    // Pair 1: both stakes stored before the match's start reached the server; the frame is paid.
    {
        Player& a = first(1);
        Player& b = second(1);
        ASSERT_TRUE(allStored({change(a, a.user.uid, -kStake), change(b, b.user.uid, -kStake)}));
        start(a, b, roomName(1) + "late");
        raiseHeard(b, a, 20, protocol::Value());
        EXPECT_TRUE(allStored({change(a, a.user.uid, prize)}));
        EXPECT_EQ(coinsOf(a), kGrant - kStake + prize);
    }
    // Pair 2: both pay, B vanishes; A, told it won when B's countdown ran out, leaves the room and is paid.
    {
        Player& a = first(2);
        Player& b = second(2);
        start(a, b, roomName(2) + "walkover");
        ASSERT_TRUE(allStored({change(a, a.user.uid, -kStake), change(b, b.user.uid, -kStake)}));
        b.room->disconnect();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(a.room->leaveRoom());
        ASSERT_TRUE(pumpUntil([&] { return !a.room->inRoom(); }));
        EXPECT_TRUE(allStored({change(a, a.user.uid, prize)}));
        EXPECT_EQ(coinsOf(a), kGrant - kStake + prize);
    }
}

// Two sessions of one account pay stakes at once while the opponent's device writes refunds into the same
// record: every change counts, none is lost to another, nor to a stale copy of the record written back.
TEST_F(CoinConservationTest, TwoDevicesChangingOneRecordLoseNoUpdate) {
    Player& owner = *players[0];
    Player& opponent = *players[1];
    GameObject& second = GameObject::create("RestFirebaseSecondSession");
    RestClientFirebase* other = &second.addComponent<RestClientFirebase>();
    engine->frame();
    other->setTokenSource([token = owner.user.idToken] { return token; });
    constexpr int kEach = 20;
    for (int i = 0; i < kEach; ++i) server.owe("players/" + owner.user.uid + "/coins", kStake);
    // The record as a device holds it from before the last five refunds landed (then written back to
    // select a cue).
    json held = raw(owner, verb::get, "players/" + owner.user.uid).json();
    held["coins"] = kGrant - (kEach + 5) * kStake;
    std::vector<RequestOutcomePtr> changes;
    for (int i = 0; i < kEach; ++i) {
        changes.push_back(owner.firebase->changeCoins(owner.user.uid, -kStake));
        changes.push_back(other->changeCoins(owner.user.uid, -kStake));
        changes.push_back(opponent.firebase->changeCoins(owner.user.uid, kStake));
    }
    EXPECT_TRUE(allStored(changes));
    EXPECT_EQ(raw(owner, verb::get, "players/" + owner.user.uid + "/coins").json(), kGrant - kEach * kStake);
    // A record read before the refunds landed, written back whole, does not undo them.
    held["usedCue"] = "'0';'0';'0';'0'";
    ASSERT_EQ(raw(owner, verb::put, "players/" + owner.user.uid, held.dump()).status, 200);
    EXPECT_EQ(raw(owner, verb::get, "players/" + owner.user.uid + "/coins").json(), kGrant - kEach * kStake);
    EXPECT_EQ(raw(owner, verb::get, "players/" + owner.user.uid + "/usedCue").json(), "'0';'0';'0';'0'");
}

}  // namespace
}  // namespace verdalis
