// RestClientFirebase on a headless engine against a real server: flags, outcomes and log lines of each
// operation, the counting transactions, the coin listener, FinishGame and the document writes.

#include "records/rest_client_firebase.h"

#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "match/deployment_config.h"
#include "match/game_manager.h"
#include "services/identity/identity_client.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace verdalis {
namespace {

using nlohmann::json;
using test::ServerProcess;

// A server of its own per test: several tests use the one admin node.
class RestClientFirebaseTest : public ::testing::Test {
protected:
    // The order matters. The server is started before its address is read, the addresses are set
    // before the component exists, and the sign-in finishes before uid is taken. The component
    // starts in the frame near the end, so test bodies find it ready.
    void SetUp() override {
        server = new ServerProcess();
        server->start();
        DeploymentConfig config;
        config.databaseAddress = server->baseUrl() + "/db";
        config.documentStoreAddress = server->baseUrl();
        config.documentStoreProjectId = "verdalis-local";
        setDeploymentConfig(config);
        // Static, so the closed port that DocumentWritesLogTheAnswerWhateverItsStatus puts here
        // would otherwise carry over into later tests.
        RestClientFirebase::urlBase.clear();
        engine = std::make_unique<Engine>();
        engine->scenes().registerScene("LoginSplash", [] {});
        engine->scenes().loadScene("LoginSplash");
        engine->scenes().applyPendingLoad();
        identity = std::make_unique<services::IdentityClient>(server->baseUrl());
        bool done = false;
        identity->signInAnonymously([&](const services::AuthResult& r) {
            // A failed assertion here returns from the callback alone. done then stays false, and
            // the wait below ends SetUp after its 20 seconds.
            ASSERT_TRUE(r.ok) << r.error;
            done = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        uid = identity->currentUser()->localId;
        GameObject& object = GameObject::create("RestFirebase");
        // client does not own the component; the pointer is good until the component is destroyed
        // or TearDown resets the engine.
        client = &object.addComponent<RestClientFirebase>();
        client->setTokenSource(identity->tokenSource());
        engine->frame();  // start()
        // Taken last, so logged() does not see lines written during set-up.
        logMark = Log::count();
    }
    // The component in the engine holds a token source from identity, and both talk to the server,
    // so the engine goes first and the server last.
    void TearDown() override {
        engine.reset();
        identity.reset();
        delete server;
        server = nullptr;
    }

    // Runs frames until `done` holds; bounded by real time.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20'000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The condition is tested before a frame runs, so a busy flag must already be raised when
        // a request returns, or a wait on it would end at once. A condition that is never true
        // turns this into a plain wait, as in pumpUntil([] { return false; }, 300).
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            engine->frame();
            // Leaves the server process time to answer instead of spinning through frames.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // Looks from logMark on; tests move the mark forward to ignore earlier lines.
    bool logged(const std::string& text) const { return Log::containsSince(logMark, text); }
    // Goes to the database past the component and without running frames, but with the signed-in
    // player's token, so the server judges it as that player's request. path has no leading slash
    // and no .json.
    test::HttpAnswer raw(boost::beast::http::verb method, const std::string& path,
                         const std::string& body = "") {
        return test::httpRequest(server->port(), method, "/db/" + path + ".json", body,
                                 test::bearer(identity->tokenSource()()));
    }

    static ServerProcess* server;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<services::IdentityClient> identity;
    RestClientFirebase* client = nullptr;
    std::string uid;
    std::size_t logMark = 0;
    // Several tests set a flag to the opposite of the expected outcome before a request, because
    // this shared object keeps whatever value was there last.
    GameManager& gm = GameManager::Instance();
};
ServerProcess* RestClientFirebaseTest::server = nullptr;

TEST_F(RestClientFirebaseTest, PlayerRecordsAbsentCreatedReadAndUpdated) {
    EXPECT_EQ(gm.restClientFirebase.get(), client) << "the component stores itself when it starts";
    // Raised first so that the later false must come from the read.
    gm.ResponseRequest = true;
    client->getPlayer(uid);
    // Raised by the call itself, before a frame has run.
    EXPECT_TRUE(gm.consultoJugador);
    ASSERT_TRUE(pumpUntil([&] { return !gm.consultoJugador; }));
    EXPECT_FALSE(gm.ResponseRequest) << "no record";
    EXPECT_FALSE(logged("read database is faulted")) << "an absent record is not a failure";

    Jugador record;
    record.playFabId = uid;
    record.playerName = "Verdalis01234";
    record.coins = 5000;
    record.password = "never stored";
    server->owe("players/" + uid + "/coins", 5000);  // as an operator's grant would
    client->createPlayer(record);
    EXPECT_TRUE(gm.sleepRequestCreate);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestCreate; }));
    EXPECT_TRUE(gm.ResponseRequest);
    EXPECT_TRUE(logged("DataManager: Read succes create Player"));
    // Read straight from the database: the password set on record must not have reached it.
    EXPECT_EQ(raw(boost::beast::http::verb::get, "players/" + uid).json()["password"], "");

    client->getPlayer(uid);
    ASSERT_TRUE(pumpUntil([&] { return !gm.consultoJugador; }));
    EXPECT_TRUE(gm.ResponseRequest);
    ASSERT_TRUE(client->records->jugador);
    EXPECT_EQ(client->records->jugador->coins, 5000);
    EXPECT_EQ(gm.nameMy, "Verdalis01234");
    record.password.clear();
    EXPECT_TRUE(logged("Player read: " + toJson(record).dump()));

    record.coins = 4000;
    client->putPlayer(record);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestUpdate; }));
    EXPECT_TRUE(logged("DataManager: Write succes update player"));
    client->getOponnent("nobody-" + uid);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestOponnent; }));
    EXPECT_FALSE(gm.ResponseRequestOponnent) << "an absent opponent reads as a failure";

    // A refused write is a failure with the database's full text.
    Jugador other;
    // The write goes to another player's record, which the signed-in player may not make; hence
    // the 403.
    other.playFabId = "someone-else";
    client->putPlayer(other);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestUpdate; }));
    EXPECT_FALSE(gm.ResponseRequest);
    EXPECT_TRUE(logged("DataManager: read database is faulted with error: HTTP 403"));
}

// The player-record requests answer each through its own outcome, so two requests in flight at once do not
// read each other's result off the shared ResponseRequest; a read says whether the record is absent or could
// not be read at all, which decides whether a new record may be made.
TEST_F(RestClientFirebaseTest, EachPlayerRequestHasItsOwnOutcome) {
    const std::string undecodable = "undecodable-" + uid;
    // A child a under coins makes coins an object where the record needs an integer, so the read
    // finds a record but cannot decode it.
    server->plantTreeRows({{"players/" + undecodable + "/coins/a", "1"}});
    Jugador mine;
    mine.playFabId = uid;
    mine.playerName = "Ana";
    Jugador others;
    others.playFabId = "someone-else";

    // Overlapping: a refused write and a successful create, issued together.
    RequestOutcomePtr refused = client->putPlayer(others);
    // Issued before another frame runs, so neither request waits for the other's answer.
    RequestOutcomePtr created = client->createPlayer(mine);
    ASSERT_TRUE(pumpUntil([&] { return refused->done && created->done; }));
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->status, 403);
    EXPECT_TRUE(created->ok);

    // ok and absent together tell three results apart: present, absent, and there but unreadable,
    // where both are false.
    struct Read {
        const char* what;
        std::string id;
        bool ok, absent;
    };
    const Read reads[] = {
        {"present", uid, true, false},
        {"absent", "nobody-" + uid, false, true},
        {"undecodable", undecodable, false, false},
    };
    for (const Read& r : reads) {
        RequestOutcomePtr read = client->getPlayer(r.id);
        ASSERT_TRUE(pumpUntil([&] { return read->done; })) << r.what;
        EXPECT_EQ(read->ok, r.ok) << r.what;
        EXPECT_EQ(read->absent, r.absent) << r.what;
    }

    // The server gone: not absent, so nobody makes a new record over the one it could not read.
    server->stop();
    RequestOutcomePtr unreachable = client->getPlayer(uid);
    ASSERT_TRUE(pumpUntil([&] { return unreachable->done; }));
    EXPECT_FALSE(unreachable->ok);
    EXPECT_FALSE(unreachable->absent);
    // Status 0 stands for no HTTP answer, against 403 for the refused write above.
    EXPECT_EQ(unreachable->status, 0);
}

// The refund to an opponent: the game reads the other player's record (shown without its private members),
// raises its coins and writes it back whole. The write passes, and the members it was not shown are kept.
TEST_F(RestClientFirebaseTest, AnOpponentsRecordIsReadWithoutPrivateMembersAndPaidIntoWhole) {
    test::TestUser rival = test::signUpEmail(server->port(), "rival@example.com", "secret-r1", "Rival");
    Jugador stored;
    stored.playFabId = rival.uid;
    stored.email = "rival@example.com";
    stored.playerName = "Rival";
    stored.coins = 100;
    stored.loggedType = 1;
    stored.cedula = "1712345678";
    stored.celular = "0991234567";
    stored.imageUrl = "http://127.0.0.1/r.png";
    // The 100 covers the record the rival stores first; the 50 below covers the raise from 100 to
    // 150.
    server->owe("players/" + rival.uid + "/coins", 100);
    server->owe("players/" + rival.uid + "/coins", 50);  // the refund of an interrupted game
    ASSERT_EQ(
        test::httpRequest(server->port(), boost::beast::http::verb::put, "/db/players/" + rival.uid + ".json",
                          toJson(stored).dump(), test::bearer(rival.idToken))
            .status,
        200);

    client->getOponnent(rival.uid);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestOponnent; }));
    ASSERT_TRUE(gm.ResponseRequestOponnent);
    // A copy, so raising coins below leaves the record held by the client as it was read.
    Jugador seen = *client->records->Oponente;
    EXPECT_EQ(seen.playerName, "Rival");
    EXPECT_EQ(seen.imageUrl, stored.imageUrl);
    EXPECT_EQ(seen.coins, 100);
    EXPECT_EQ(seen.email, "");
    EXPECT_EQ(seen.cedula, "");
    EXPECT_EQ(seen.celular, "");

    seen.coins += 50;
    // putOponent reports through ResponseRequestGame but is waited for on sleepRequestUpdate, the
    // busy flag also used for putPlayer. The outcome is lowered first so that true comes from this
    // write.
    gm.ResponseRequestGame = false;
    client->putOponent(seen);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestUpdate; }));
    EXPECT_TRUE(gm.ResponseRequestGame) << "the refund is written";
    stored.coins = 150;
    // Read with the rival's token, which shows the private members. seen was written back with
    // email, cedula and celular blank, yet the stored values must remain. json(...) turns the
    // ordered object into a plain one, so the comparison does not depend on key order.
    EXPECT_EQ(test::httpRequest(server->port(), boost::beast::http::verb::get,
                                "/db/players/" + rival.uid + ".json", "", test::bearer(rival.idToken))
                  .json(),
              json(toJson(stored)));
}

TEST_F(RestClientFirebaseTest, FriendsListsAreAppendedAndAbsentListsFail) {
    // The list lives in the shared GameManager and reads append to it, so it starts from empty
    // here.
    gm.Friends.clear();
    client->GetAllFreinds(uid);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestUpdate; }));
    EXPECT_FALSE(gm.ResponseRequest);

    // A real second player: the database takes an acceptance only of a request that player sent.
    test::TestUser other = test::signUpGuest(server->port());
    const std::string oneId = other.uid;
    gm.nameMy = "Ana";
    gm.avatarMyUrl = "";
    // Written into the other player's list; its outcome says when it is stored, so the acceptance below
    // lands after it, as it does when the other player answers later, or the request would overwrite it.
    RequestOutcomePtr sent = client->sendRequestFriend(uid, oneId);
    ASSERT_TRUE(pumpUntil([&] { return sent->done; }));
    EXPECT_TRUE(sent->ok) << sent->error;
    // The path is gamefriends, then the list's owner, then the friend: the request from uid lies
    // in the other player's list.
    EXPECT_TRUE(raw(boost::beast::http::verb::get, "gamefriends/" + oneId + "/" + uid).json().is_object());
    Friends asked{oneId, "Uno", "", stateReq::invited};
    ASSERT_EQ(test::httpRequest(server->port(), boost::beast::http::verb::put,
                                "/db/gamefriends/" + uid + "/" + oneId + ".json", toJson(asked).dump(),
                                test::bearer(other.idToken))
                  .status,
              200)
        << "the other player's request to us";
    Friends one{oneId, "Uno", "", stateReq::acepted};
    Friends me{uid, "Ana", "", stateReq::acepted};
    // me goes into the other player's list and one into ours, both as accepted.
    client->acceptFriendRequest(me, one);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestCreate; }));
    Friends two{"friend-two", "Dos", "http://127.0.0.1/p.png", stateReq::invited};
    ASSERT_EQ(
        raw(boost::beast::http::verb::put, "gamefriends/" + uid + "/friend-two", toJson(two).dump()).status,
        200);
    EXPECT_EQ(raw(boost::beast::http::verb::get, "gamefriends/" + oneId + "/" + uid).json()["state"], 2);
    std::size_t registered = 0;
    for (const auto& line : Log::linesFrom(logMark)) registered += line == "Set friend id register";
    EXPECT_EQ(registered, 2u);

    // Two entries read twice make the four checked below. The wait between the reads keeps them
    // apart, since they share one busy flag.
    client->GetAllFreinds(uid);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestUpdate; }));
    client->GetAllFreinds(uid);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestUpdate; }));
    EXPECT_TRUE(gm.ResponseRequest);
    ASSERT_EQ(gm.Friends.size(), 4u) << "the list is not cleared between reads";
    // oneId comes from the sign-up, so it may sort before or after friend-two. 1 - first gives the
    // other index of the first read.
    const std::size_t first = oneId < "friend-two" ? 0 : 1;  // the list is read in key order
    EXPECT_EQ(gm.Friends[first], (std::vector<std::string>{oneId, "Uno", "", "2"}));
    EXPECT_EQ(gm.Friends[1 - first],
              (std::vector<std::string>{"friend-two", "Dos", "http://127.0.0.1/p.png", "1"}));

    gm.userExisting = false;
    client->GetFriendId(uid, "friend-two");
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestOponnent; }));
    EXPECT_TRUE(gm.userExisting);
    EXPECT_TRUE(logged("Get friend id existe"));

    client->removeFriend(uid, oneId);  // the other's entry about us, then ours about the other
    // No client flag is waited on here; the condition asks the database itself on each pass until
    // both entries read as null, the body of an absent node.
    ASSERT_TRUE(pumpUntil([&] {
        return raw(boost::beast::http::verb::get, "gamefriends/" + uid + "/" + oneId).body == "null" &&
               raw(boost::beast::http::verb::get, "gamefriends/" + oneId + "/" + uid).body == "null";
    }));
}

TEST_F(RestClientFirebaseTest, CountingTransactionsKeepTheOtherTotals) {
    // The first two amounts cover the totals written below, the last two cover the updates: Sales
    // goes from 1000 to 1050 and Profit from 7 to 12.
    for (auto [member, amount] : {std::pair{"Sales", 1000}, {"Profit", 7}, {"Sales", 50}, {"Profit", 5}})
        server->owe(std::string("verdalis/admin/") + member, amount);
    ASSERT_EQ(raw(boost::beast::http::verb::put, "verdalis/admin",
                  R"({"Sales":1000,"Profit":7,"saldo_recargas":3})")
                  .status,
              200);
    client->updateSales(50);
    EXPECT_EQ(client->Valor, 50);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestUpdate; }));
    EXPECT_TRUE(gm.ResponseRequestSelf);
    EXPECT_TRUE(logged("starting game immediately"));
    // Started after the first transaction has ended, because both lower the same
    // sleepRequestUpdate.
    client->updateComision(5);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestUpdate; }));
    // Comparing the whole node also shows that saldo_recargas kept its 3.
    EXPECT_EQ(raw(boost::beast::http::verb::get, "verdalis/admin").json(),
              json({{"Sales", 1050}, {"Profit", 12}, {"saldo_recargas", 3}}));
}

TEST_F(RestClientFirebaseTest, ACountingTransactionWithoutItsMemberFails) {
    server->owe("verdalis/admin/Profit", 1);
    // The node exists but has no Sales member, so the transaction has no total to add to.
    ASSERT_EQ(raw(boost::beast::http::verb::put, "verdalis/admin", R"({"Profit":1})").status, 200);
    gm.ResponseRequestSelf = true;
    client->updateSales(10);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestUpdate; }));
    EXPECT_FALSE(gm.ResponseRequestSelf);
    EXPECT_TRUE(logged("Transactionlock to game failed"));
    // Nothing may be written on failure: no Sales of 10, and Profit still 1.
    EXPECT_EQ(raw(boost::beast::http::verb::get, "verdalis/admin").json(), json({{"Profit", 1}}));
}

TEST_F(RestClientFirebaseTest, GamesAreCreatedReadAndFinished) {
    Game game;
    game.Id_Juego = "PARTIDA" + uid + "-231226120000000000";
    game.PlayerOwner = uid;
    game.PlayersCount = 1;
    game.Estado = GameState::Jugando;
    client->createGame(game);
    // Set by createGame at once, before another frame runs.
    ASSERT_TRUE(client->records->game);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestCreate; }));
    EXPECT_TRUE(gm.ResponseRequest);
    EXPECT_TRUE(logged("Game create Manager: " + game.Id_Juego));
    // No flag is waited on for this write; the test polls the stored count instead.
    client->updateGameId(game.Id_Juego, 2);
    ASSERT_TRUE(pumpUntil([&] {
        return raw(boost::beast::http::verb::get, "Games/" + game.Id_Juego + "/PlayersCount").body == "2";
    }));

    // Cleared so that the id found later must have been put there by getGame.
    gm.RoomId = "";
    client->getGame(game.Id_Juego);
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestGetGame; }));
    EXPECT_TRUE(gm.ResponseRequestGame);
    EXPECT_EQ(gm.RoomId, game.Id_Juego);

    gm.FinishGame = true;
    // FinishGame is a routine and has to be handed to startRoutine. It reports in gm.FinishGame,
    // set to true just before so that the false for Estado 1 is its own result.
    client->startRoutine(client->FinishGame(game.Id_Juego));
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestGet; }));
    EXPECT_FALSE(gm.FinishGame) << "Estado 1 is not finished";
    // Estado 2 is Cerrado, the state FinishGame takes as the end.
    ASSERT_EQ(raw(boost::beast::http::verb::put, "Games/" + game.Id_Juego + "/Estado", "2").status, 200);
    client->startRoutine(client->FinishGame(game.Id_Juego));
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestGet; }));
    EXPECT_TRUE(gm.FinishGame);
    EXPECT_FALSE(gm.ResponseRequestGame);

    gm.RoomId = "PARTIDA-missing";
    client->startRoutine(client->FinishGame("PARTIDA-missing"));
    // The longer limit leaves room for the 20 tries FinishGame makes before it gives up.
    ASSERT_TRUE(pumpUntil([&] { return !gm.sleepRequestGet; }, 60'000)) << "FinishGame gives up in the end";
    EXPECT_TRUE(logged("No existe la Partida: PARTIDA-missing"));
    EXPECT_TRUE(logged("ERROR ::> FinishGame: the game PARTIDA-missing could not be read after 20 tries"));
}

TEST_F(RestClientFirebaseTest, ClubReadsEndTheWaitEvenWhenThereIsNothing) {
    client->GetClubs();
    // Despite its name the flag is true while a read is running and false once it has ended; the
    // waits below rely on that. terminoRegistroMovimiento works the same way for document writes.
    EXPECT_TRUE(client->records->terminoGetClubs);
    ASSERT_TRUE(pumpUntil([&] { return !client->records->terminoGetClubs; }));
    ASSERT_TRUE(client->records->listaClubes);
    EXPECT_TRUE(client->records->listaClubes->documents.empty()) << "no \"clubs\": an empty list";
    client->getClubID("none");
    ASSERT_TRUE(pumpUntil([&] { return !client->records->terminoGetClubs; }));
    EXPECT_FALSE(client->records->club) << "no such club: no club";

    server->owe("clubs/K2/ganancias", 30);
    server->owe("clubs/K2/saldo", 40);
    server->owe("clubs/K1/saldo", 5);
    // The arguments after the id are ganancias and then saldo, matching the two owed amounts for
    // K2.
    client->SetClub("K2", 30, 40);
    ASSERT_TRUE(pumpUntil([&] { return raw(boost::beast::http::verb::get, "clubs/K2/saldo").body == "40"; }));
    ASSERT_EQ(raw(boost::beast::http::verb::put, "clubs/K1/saldo", "5").status, 200);
    client->GetClubs();
    ASSERT_TRUE(pumpUntil([&] { return !client->records->terminoGetClubs; }));
    // Clubs come in key order, K1 before K2, although K2 was written first.
    ASSERT_EQ(client->records->listaClubes->documents.size(), 2u);
    EXPECT_EQ(client->records->listaClubes->documents[0].saldo, 5);
    EXPECT_EQ(client->records->listaClubes->documents[1].ganancias, 30);
    EXPECT_TRUE(
        logged("SUCCESS ::> RestClientFirebase.GetClubs = " + toJson(*client->records->listaClubes).dump()));
    client->getClubID("K2");
    ASSERT_TRUE(pumpUntil([&] { return !client->records->terminoGetClubs; }));
    ASSERT_TRUE(client->records->club);
    EXPECT_EQ(client->records->club->saldo, 40);
}

// Records that are there but do not decode end their read as failures: the outcome flag false, the busy flag
// down, nothing kept; each says why in the fault line except the opponent read, which stays silent. The
// server refuses to store such records, so they are planted beside it, as data from before its checks.
TEST_F(RestClientFirebaseTest, UndecodableRecordsReadAsFailures) {
    const std::string gameId = "PARTIDA" + uid + "-bad";
    // Each row is a path and its JSON text. coins becomes an object instead of a number, Estado 7
    // lies outside 0 to 2, and friend b has no state while friend a has one.
    server->plantTreeRows({{"players/" + uid + "/playFabId", R"("x")"},
                           {"players/" + uid + "/coins/a", "1"},
                           {"Games/" + gameId + "/PlayerOwner", json(uid).dump()},
                           {"Games/" + gameId + "/Estado", "7"},
                           {"gamefriends/" + uid + "/a/friendId", R"("a")"},
                           {"gamefriends/" + uid + "/a/state", "1"},
                           {"gamefriends/" + uid + "/b/friendId", R"("b")"}});

    // The flags are held by reference, so the loop reads what the client sets while frames run. A
    // const Case still allows c.outcome = true, because const does not reach through a reference.
    struct Case {
        const char* name;
        std::function<void()> issue;
        std::atomic<bool>& busy;
        std::atomic<bool>& outcome;
        std::string fault;  // "" for none
    };
    const std::string faulted = "DataManager: read database is faulted with error: ";
    const Case cases[] = {
        {"player", [&] { client->getPlayer(uid); }, gm.consultoJugador, gm.ResponseRequest,
         faulted + "the player record does not decode: "},
        {"opponent", [&] { client->getOponnent(uid); }, gm.sleepRequestOponnent, gm.ResponseRequestOponnent,
         ""},
        {"game", [&] { client->getGame(gameId); }, gm.sleepRequestGetGame, gm.ResponseRequestGame,
         faulted + "the game record does not decode: "},
        {"friends", [&] { client->GetAllFreinds(uid); }, gm.sleepRequestUpdate, gm.ResponseRequest,
         faulted + "malformed friend list of "},
    };
    gm.Friends.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Moved for each case, so a fault line from an earlier one cannot satisfy this check.
        logMark = Log::count();
        c.outcome = true;
        c.issue();
        EXPECT_TRUE(c.busy);
        ASSERT_TRUE(pumpUntil([&] { return !c.busy; }));
        EXPECT_FALSE(c.outcome);
        if (c.fault.empty()) {
            EXPECT_FALSE(logged("read database is faulted"));
        } else {
            EXPECT_TRUE(logged(c.fault));
        }
    }
    EXPECT_FALSE(client->records->jugador);
    EXPECT_FALSE(client->records->Oponente);
    EXPECT_FALSE(client->records->game);
    EXPECT_TRUE(gm.Friends.empty()) << "a malformed list appends nothing, not even its good entries";
}

// Without a signed-in caller every read is refused: the fault is logged (the message alone for the friend
// reads) and the busy flags still come down.
TEST_F(RestClientFirebaseTest, RefusedReadsAreLoggedAndEndTheirWaits) {
    client->setTokenSource({});
    const std::string faulted = "DataManager: read database is faulted with error: ";
    // Returns the fault lines since logMark with the common prefix cut off. rfind(faulted, 0) == 0
    // is a starts-with test that looks at position 0 alone.
    auto faultLines = [&] {
        std::vector<std::string> lines;
        for (const auto& line : Log::linesFrom(logMark))
            if (line.rfind(faulted, 0) == 0) lines.push_back(line.substr(faulted.size()));
        return lines;
    };

    gm.ResponseRequest = true;
    client->getPlayer(uid);
    ASSERT_TRUE(pumpUntil([&] { return !gm.consultoJugador; }));
    EXPECT_FALSE(gm.ResponseRequest);
    ASSERT_EQ(faultLines().size(), 1u);
    const std::string fullText = faultLines()[0];
    EXPECT_EQ(fullText.rfind("HTTP 4", 0), 0u) << fullText;

    struct FriendRead {
        const char* name;
        std::function<void()> issue;
        std::atomic<bool>& busy;
        std::atomic<bool>& outcome;
    };
    const FriendRead friendReads[] = {
        {"list", [&] { client->GetAllFreinds(uid); }, gm.sleepRequestUpdate, gm.ResponseRequest},
        {"entry", [&] { client->GetFriendId(uid, "friend-one"); }, gm.sleepRequestOponnent, gm.userExisting},
    };
    for (const auto& read : friendReads) {
        SCOPED_TRACE(read.name);
        logMark = Log::count();
        read.outcome = true;
        read.issue();
        ASSERT_TRUE(pumpUntil([&] { return !read.busy; }));
        EXPECT_FALSE(read.outcome);
        ASSERT_EQ(faultLines().size(), 1u);
        // The friend reads leave out the status, so their line must not start with HTTP but must
        // occur inside the full text logged by the player read.
        EXPECT_NE(faultLines()[0].rfind("HTTP", 0), 0u) << "only the message: " << faultLines()[0];
        EXPECT_NE(fullText.find(faultLines()[0]), std::string::npos);
    }

    logMark = Log::count();
    gm.ResponseRequest = true;
    client->getClubID("K1");
    ASSERT_TRUE(pumpUntil([&] { return !client->records->terminoGetClubs; }));
    EXPECT_FALSE(gm.ResponseRequest);
    client->GetClubs();
    ASSERT_TRUE(pumpUntil([&] { return !client->records->terminoGetClubs; }));
    EXPECT_FALSE(client->records->listaClubes) << "no list from a refused read";
    EXPECT_EQ(faultLines().size(), 2u);
}

TEST_F(RestClientFirebaseTest, TheCoinListenerFollowsTheBalanceUntilTheComponentIsDestroyed) {
    Jugador record;
    record.playFabId = uid;
    record.coins = 100;
    // The amounts are raises, not balances: 0 to 100, 100 to 250 and 250 to 300, one for each
    // write below.
    for (int amount : {100, 150, 50}) server->owe("players/" + uid + "/coins", amount);
    ASSERT_EQ(raw(boost::beast::http::verb::put, "players/" + uid, toJson(record).dump()).status, 200);
    int refreshed = 0;
    client->refreshCoinLabels = [&] { ++refreshed; };
    // The record is stored before listening starts, so the first report is the 100 already there.
    client->listenPlayer(uid);
    EXPECT_EQ(client->user_refence, "players/" + uid + "/coins");
    ASSERT_TRUE(pumpUntil([&] { return gm.coinsCount == 100; }));
    EXPECT_EQ(refreshed, 0) << "no coin label shown";
    GameObject& label = GameObject::create("CoinsLabel");
    // refreshCoinLabels runs when a label is set. The first report came without one and left
    // refreshed at 0; the next one brings it to 1.
    gm.coinsTextMenu.reset(&label);
    ASSERT_EQ(raw(boost::beast::http::verb::put, "players/" + uid + "/coins", "250").status, 200);
    ASSERT_TRUE(pumpUntil([&] { return gm.coinsCount == 250; }));
    EXPECT_EQ(refreshed, 1);

    // The removal is checked after one more frame, and client must not be used from then on.
    client->destroy();
    engine->frame();
    EXPECT_FALSE(gm.restClientFirebase);
    ASSERT_EQ(raw(boost::beast::http::verb::put, "players/" + uid + "/coins", "300").status, 200);
    // Waits out 300 ms in which a listener still running could pick up the new balance.
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(gm.coinsCount, 250) << "the listener stops with its component";
    // The GameManager is reached through Instance() and is used by other tests too, while the
    // label belongs to this test's engine, so the reference is dropped here.
    gm.coinsTextMenu.reset();
}

TEST_F(RestClientFirebaseTest, DocumentWritesLogTheAnswerWhateverItsStatus) {
    client->startRoutine(client->registrarMovimiento("COMPRA", "Compra de taco", 150, uid, "admin"));
    EXPECT_TRUE(gm.terminoRegistroMovimiento);
    ASSERT_TRUE(pumpUntil([&] { return !gm.terminoRegistroMovimiento; }));
    // The document name shows that the project id from SetUp's configuration reached the address.
    EXPECT_TRUE(
        logged("SUCCESS ::> MOVIMIENTO REALIZADO = "
               "{\"name\":\"projects/verdalis-local/databases/(default)/documents/movements_balanceAPP/"));
    EXPECT_TRUE(logged(R"("monto":{"integerValue":"150"})"));

    // Neither party is the caller: the store answers 403, and the routine still finishes with the success
    // line.
    logMark = Log::count();
    client->startRoutine(client->registrarMovimiento("PREMIO", "", 10, "someone", "admin"));
    ASSERT_TRUE(pumpUntil([&] { return !gm.terminoRegistroMovimiento; }));
    EXPECT_TRUE(logged("SUCCESS ::> MOVIMIENTO REALIZADO = {\"error\":{\"code\":403"));

    client->startRoutine(client->registrarActividad("Compró el taco 3", uid));
    ASSERT_TRUE(pumpUntil([&] { return logged("SUCCESS ::> Actividad registrada = "); }));

    // A write stopped before its answer came drops the answer: no line, and nothing runs after the stop.
    logMark = Log::count();
    // Stopped before another frame runs, while its answer is still outstanding.
    RoutineHandle stopped = client->startRoutine(client->registrarActividad("Parada", uid));
    stopped.stop();
    client->startRoutine(client->registrarActividad("Siguiente", uid));
    ASSERT_TRUE(pumpUntil([&] { return logged("SUCCESS ::> Actividad registrada = "); }));
    // The second write has been answered by now; the extra 300 ms give a late line from the
    // stopped one the chance to appear.
    pumpUntil([] { return false; }, 300);
    std::size_t answers = 0;
    for (const auto& line : Log::linesFrom(logMark)) answers += line.rfind("SUCCESS ::> Actividad", 0) == 0;
    EXPECT_EQ(answers, 1u);
    EXPECT_EQ(stopped.status(), RoutineStatus::Cancelled);

    // A network failure is logged and the flag is lowered after it.
    std::uint16_t closedPort = 0;
    {
        // Binding to port 0 lets the system pick a free port. The acceptor closes at the end of
        // the block, so nothing listens there and a connection attempt fails.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        closedPort = a.local_endpoint().port();
    }
    // Replaces the configured document address for the two writes that follow.
    RestClientFirebase::urlBase = "http://127.0.0.1:" + std::to_string(closedPort) +
                                  "/v1beta1/projects/x/databases/(default)/documents/";
    logMark = Log::count();
    client->startRoutine(client->registrarMovimiento("COMPRA", "x", 1, uid, "admin"));
    ASSERT_TRUE(pumpUntil([&] { return !gm.terminoRegistroMovimiento; }));
    EXPECT_TRUE(logged("ERROR ::> RESPUESTA DEL TRANSACCION PATCH = "));
    client->startRoutine(client->registrarActividad("x", uid));
    ASSERT_TRUE(pumpUntil([&] { return logged("ERROR ::> Registro de actividad = "); }));
}

}  // namespace
}  // namespace verdalis
