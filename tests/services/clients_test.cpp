// The service clients against a real server: sign-in and automatic token refresh, reads and writes,
// counting transactions from eight clients, listeners, and document writes. Completions arrive through the
// main-thread queue, which the test drains the way the game loop does.

#include "engine/main_thread_queue.h"
#include "services/database/database_client.h"
#include "services/documents/document_client.h"
#include "services/identity/identity_client.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"
#include "tests/support/main_queue_pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace verdalis::services {
namespace {

using nlohmann::json;
using test::ServerProcess;

using test::pumpUntil;

AuthUser signIn(IdentityClient& identity) {
    std::optional<AuthResult> result;
    identity.signInAnonymously([&](const AuthResult& r) { result = r; });
    EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result && result->ok) << (result ? result->error : "no answer");
    return result ? result->user : AuthUser{};
}

class ClientsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Short-lived id tokens, so the clients refresh them (at 2 s) many times during the tests.
        server = new ServerProcess(json{{"identity", {{"idTokenLifetimeSeconds", 5}}}});
        server->start();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static ServerProcess* server;
};
ServerProcess* ClientsTest::server = nullptr;

TEST_F(ClientsTest, IdentityReportsServiceErrorsAndRefreshesTokensByItself) {
    IdentityClient identity(server->baseUrl());
    std::optional<AuthResult> up, dup, wrong;
    identity.signUpWithEmail("maria@example.com", "secret1", "María", [&](const AuthResult& r) { up = r; });
    ASSERT_TRUE(pumpUntil([&] { return up.has_value(); }));
    ASSERT_TRUE(up->ok) << up->error;
    EXPECT_EQ(up->user.displayName, "María");
    identity.signUpWithEmail("maria@example.com", "secret1", "María", [&](const AuthResult& r) { dup = r; });
    identity.signInWithPassword("maria@example.com", "wrong!", [&](const AuthResult& r) { wrong = r; });
    ASSERT_TRUE(pumpUntil([&] { return dup && wrong; }));
    EXPECT_EQ(dup->error, "EMAIL_EXISTS");
    EXPECT_EQ(wrong->error, "INVALID_LOGIN_CREDENTIALS");
    ASSERT_TRUE(identity.currentUser());
    EXPECT_EQ(identity.currentUser()->localId, up->user.localId) << "a failed call keeps the signed-in user";

    // The id token lives five seconds; after six the token source still hands out a valid one.
    std::string first = identity.tokenSource()();
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    std::string later = identity.tokenSource()();
    EXPECT_NE(later, first);
    EXPECT_EQ(test::httpRequest(server->port(), boost::beast::http::verb::get, "/db/clubs.json", "",
                                test::bearer(later))
                  .status,
              200);

    std::optional<AuthResult> reset;
    identity.sendPasswordResetEmail("maria@example.com", [&](const AuthResult& r) { reset = r; });
    ASSERT_TRUE(pumpUntil([&] { return reset.has_value(); }));
    EXPECT_EQ(reset->status, 200);
}

TEST_F(ClientsTest, AKeptSessionSignsInAgainUntilSignOut) {
    std::string folder = server->root().string() + "/device";
    const std::filesystem::path file = folder + "/identity.json";
    std::string uid;
    {
        IdentityClient first(server->baseUrl());
        first.setPersistence(file);
        std::optional<AuthResult> up;
        first.signUpWithEmail("kept@example.com", "secret1", "Keeper", [&](const AuthResult& r) { up = r; });
        ASSERT_TRUE(pumpUntil([&] { return up.has_value(); }));
        ASSERT_TRUE(up->ok);
        uid = up->user.localId;
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ifstream in(file);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept.find("secret1"), std::string::npos) << "no password is kept";

    IdentityClient later(server->baseUrl());
    later.setPersistence(file);
    std::optional<AuthResult> restored;
    later.restoreSession([&](const AuthResult& r) { restored = r; });
    ASSERT_TRUE(pumpUntil([&] { return restored.has_value(); }));
    ASSERT_TRUE(restored->ok) << restored->error;
    EXPECT_EQ(restored->user.localId, uid);
    EXPECT_EQ(restored->user.displayName, "Keeper");
    EXPECT_EQ(test::httpRequest(server->port(), boost::beast::http::verb::get, "/db/clubs.json", "",
                                test::bearer(later.tokenSource()()))
                  .status,
              200);

    later.signOut();
    EXPECT_FALSE(std::filesystem::exists(file));
    std::optional<AuthResult> none;
    later.restoreSession([&](const AuthResult& r) { none = r; });
    ASSERT_TRUE(pumpUntil([&] { return none.has_value(); }));
    EXPECT_FALSE(none->ok);

    // A refresh token the service refuses is forgotten.
    std::ofstream(file) << R"({"localId":"x","refreshToken":"made-up"})";
    std::optional<AuthResult> refused;
    later.restoreSession([&](const AuthResult& r) { refused = r; });
    ASSERT_TRUE(pumpUntil([&] { return refused.has_value(); }));
    EXPECT_FALSE(refused->ok);
    EXPECT_FALSE(later.currentUser());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ClientsTest, ReadsWritesAndAbsentNodes) {
    IdentityClient identity(server->baseUrl());
    AuthUser user = signIn(identity);
    DatabaseClient db(server->baseUrl() + "/db", identity.tokenSource());
    std::optional<DbResult> absent, written, read, removed, denied;
    db.get("players/" + user.localId, [&](const DbResult& r) { absent = r; });
    ASSERT_TRUE(pumpUntil([&] { return absent.has_value(); }));
    EXPECT_TRUE(absent->ok);
    EXPECT_FALSE(absent->present) << "an absent node is a successful read";
    json record = {{"playFabId", user.localId}, {"playerName", "Niño Ñandú"}, {"coins", 500}};
    server->owe("players/" + user.localId + "/coins", 500);  // as an operator's grant would
    db.put("players/" + user.localId, record, [&](const DbResult& r) {
        written = r;
        db.get("players/" + user.localId, [&](const DbResult& g) { read = g; });
    });
    ASSERT_TRUE(pumpUntil([&] { return read.has_value(); }));
    EXPECT_TRUE(written->ok);
    EXPECT_EQ(read->value, record);
    db.remove("players/" + user.localId, [&](const DbResult& r) { removed = r; });
    db.put("players/someone-else/playerName", "x", [&](const DbResult& r) { denied = r; });
    ASSERT_TRUE(pumpUntil([&] { return removed && denied; }));
    EXPECT_TRUE(removed->ok);
    EXPECT_FALSE(denied->ok);
    EXPECT_EQ(denied->status, 403);
    EXPECT_NE(denied->error.find("HTTP 403"), std::string::npos) << denied->error;
}

// The counting transaction of the admin node, as the game's handler does it, on the one total that is not
// a balance (a balance rises only by what the server owes it).
TransactionStep addSales(const std::optional<json>& current) {
    TransactionStep step;
    if (!current || !current->is_object()) return step;  // absent or not a map: an empty value
    json next = *current;
    next["saldo_recargas"] = next.value("saldo_recargas", 0) + 1;
    step.value = next;
    return step;
}

TEST_F(ClientsTest, EightClientsRunFiveHundredCountingTransactionsEach) {
    constexpr int kClients = 8;
    constexpr int kEach = 500;
    IdentityClient seederIdentity(server->baseUrl());
    signIn(seederIdentity);
    DatabaseClient seeder(server->baseUrl() + "/db", seederIdentity.tokenSource());
    std::optional<DbResult> seeded;
    seeder.put("verdalis/admin", {{"Sales", 0}, {"Profit", 0}, {"saldo_recargas", 4}},
               [&](const DbResult& r) { seeded = r; });
    ASSERT_TRUE(pumpUntil([&] { return seeded.has_value(); }));
    ASSERT_TRUE(seeded->ok) << seeded->error;

    std::vector<std::unique_ptr<IdentityClient>> identities;
    std::vector<std::unique_ptr<DatabaseClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        identities.push_back(std::make_unique<IdentityClient>(server->baseUrl()));
        signIn(*identities.back());
        clients.push_back(
            std::make_unique<DatabaseClient>(server->baseUrl() + "/db", identities.back()->tokenSource()));
    }
    std::vector<int> committed(kClients, 0);
    int failed = 0;
    int finished = 0;
    // Each client runs its transactions one after another, as the game does (one at a time per device).
    std::function<void(int)> next = [&](int i) {
        clients[static_cast<std::size_t>(i)]->runTransaction(
            "verdalis/admin", addSales, [&, i](const TransactionResult& r) {
                if (r.committed) {
                    ++committed[static_cast<std::size_t>(i)];
                } else {
                    ++failed;
                    ADD_FAILURE() << r.error;
                }
                if (committed[static_cast<std::size_t>(i)] + failed < kEach) {
                    next(i);
                } else {
                    ++finished;
                }
            });
    };
    for (int i = 0; i < kClients; ++i) next(i);
    ASSERT_TRUE(pumpUntil([&] { return finished == kClients || failed > 0; }, 240'000));
    EXPECT_EQ(failed, 0);
    std::optional<DbResult> admin;
    seeder.get("verdalis/admin", [&](const DbResult& r) { admin = r; });
    ASSERT_TRUE(pumpUntil([&] { return admin.has_value(); }));
    EXPECT_EQ(admin->value, json({{"Sales", 0}, {"Profit", 0}, {"saldo_recargas", 4 + kClients * kEach}}));
}

TEST_F(ClientsTest, ATransactionOnAnAbsentNodeCommitsNothingAndAnAbortFails) {
    IdentityClient identity(server->baseUrl());
    signIn(identity);
    DatabaseClient db(server->baseUrl() + "/db", identity.tokenSource());
    std::optional<TransactionResult> empty, aborted;
    db.runTransaction("clubs/none", addSales, [&](const TransactionResult& r) { empty = r; });
    db.runTransaction(
        "verdalis/admin",
        [](const std::optional<json>&) {
            return TransactionStep{true, nullptr, "no"};
        },
        [&](const TransactionResult& r) { aborted = r; });
    ASSERT_TRUE(pumpUntil([&] { return empty && aborted; }));
    EXPECT_TRUE(empty->committed);
    EXPECT_TRUE(empty->value.is_null());
    EXPECT_FALSE(aborted->committed);
    EXPECT_EQ(aborted->error, "no");
}

TEST_F(ClientsTest, AListenerSeesEveryCoinChangeInOrderAndStops) {
    IdentityClient identity(server->baseUrl());
    AuthUser user = signIn(identity);
    DatabaseClient db(server->baseUrl() + "/db", identity.tokenSource());
    std::vector<json> seen;
    std::string error;
    auto listener =
        db.listen("players/" + user.localId + "/coins", [&](const json& value, const std::string& e) {
            if (!e.empty()) error = e;
            seen.push_back(value);
        });
    ASSERT_TRUE(pumpUntil([&] { return !seen.empty(); }));
    EXPECT_TRUE(seen[0].is_null()) << "the first value is the current one: absent";
    constexpr int kChanges = 60;
    // Each rise below as the server would owe it (a prize, a refund).
    for (int coins = 1; coins <= kChanges; ++coins) server->owe("players/" + user.localId + "/coins", 1);
    server->owe("players/" + user.localId + "/coins", 999 - kChanges);
    // Sequential writes from another connection; each must reach the listener, in order.
    for (int coins = 1; coins <= kChanges; ++coins) {
        json record = {{"playFabId", user.localId}, {"coins", coins}};
        auto answer = test::httpRequest(server->port(), boost::beast::http::verb::put,
                                        "/db/players/" + user.localId + ".json", record.dump(),
                                        test::bearer(identity.tokenSource()()));
        ASSERT_EQ(answer.status, 200);
    }
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= kChanges + 1; })) << seen.size();
    for (int i = 1; i <= kChanges; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(error.empty());
    listener->stop();
    auto answer = test::httpRequest(server->port(), boost::beast::http::verb::put,
                                    "/db/players/" + user.localId + "/coins.json", "999",
                                    test::bearer(identity.tokenSource()()));
    ASSERT_EQ(answer.status, 200);
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kChanges + 1)) << "nothing arrives after stop()";

    // A listener the rules refuse reports the reason once and stops.
    std::string refused;
    auto closed = db.listen("players", [&](const json&, const std::string& e) { refused = e; });
    ASSERT_TRUE(pumpUntil([&] { return !refused.empty(); }));
    EXPECT_NE(refused.find("HTTP 403"), std::string::npos) << refused;
}

TEST_F(ClientsTest, DocumentPatchCreatesTheDocumentAndAnswersIt) {
    IdentityClient identity(server->baseUrl());
    AuthUser user = signIn(identity);
    DocumentClient documents(identity.tokenSource());
    const std::string url = server->baseUrl() +
                            "/v1beta1/projects/verdalis-local/databases/(default)/documents/actividades/-42" +
                            user.localId;
    std::string body =
        R"({"name":null,"fields":{"descripcion":{"stringValue":"Compró el taco «Águila»"},"people_id":{"stringValue":")" +
        user.localId +
        R"("},"created":{"stringValue":"2026-12-23 10:00:00"}},"createTime":null,"updateTime":null})";
    std::optional<HttpResult> result;
    documents.patch(url, body, [&](const HttpResult& r) { result = r; });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok);
    ASSERT_EQ(result->status, 200) << result->body;
    json answer = json::parse(result->body);
    EXPECT_EQ(answer["fields"]["descripcion"]["stringValue"], "Compró el taco «Águila»");
}

TEST(HttpClientTest, NetworkFailuresAreReportedNotThrown) {
    std::optional<HttpResult> refused, unsupported;
    // A port nobody listens on: take a free one and close it.
    std::uint16_t port = 0;
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        port = a.local_endpoint().port();
    }
    HttpClient::shared().fetch({"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, "", 2000},
                               [&](const HttpResult& r) { refused = r; });
    HttpClient::shared().fetch({"GET", "ftp://127.0.0.1/", {}, "", 2000},
                               [&](const HttpResult& r) { unsupported = r; });
    ASSERT_TRUE(pumpUntil([&] { return refused && unsupported; }));
    EXPECT_FALSE(refused->ok);
    EXPECT_FALSE(refused->error.empty());
    EXPECT_FALSE(unsupported->ok);
}

}  // namespace
}  // namespace verdalis::services
