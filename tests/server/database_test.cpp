// The realtime database through the real server: ETags and If-Match, counting transactions under load, event
// streams, the access rules and bad input.

#include "tests/server/support/event_stream_reader.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace verdalis::test {
namespace {

using boost::beast::http::verb;
using nlohmann::json;

// A server of its own per test: several tests use the one admin node.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = new ServerProcess(json{{"transport", {{"maxBodyBytes", 4096}}}});
        server->start();
    }
    void TearDown() override {
        delete server;
        server = nullptr;
    }
    static HttpAnswer call(verb method, const std::string& path, const TestUser& user,
                           const std::string& body = "", Headers headers = {}) {
        headers["Authorization"] = "Bearer " + user.idToken;
        return httpRequest(server->port(), method, "/db/" + path + ".json", body, headers);
    }
    using Users = std::map<char, TestUser>;
    static Users threeUsers() {
        return {{'A', signUpGuest(server->port())},
                {'B', signUpGuest(server->port())},
                {'C', signUpGuest(server->port())}};
    }
    // `text` with "{A}", "{B}" and "{C}" standing for the users' ids.
    static std::string withIds(const Users& users, std::string text) {
        for (const auto& [name, user] : users) {
            std::string marker = std::string("{") + name + "}";
            for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker))
                text.replace(at, 3, user.uid);
        }
        return text;
    }
    static ServerProcess* server;
};
ServerProcess* DatabaseTest::server = nullptr;

TEST_F(DatabaseTest, ConditionalWritesAnswer412WithTheCurrentValueWhenTheNodeChanged) {
    TestUser a = signUpGuest(server->port());
    const std::string path = "players/" + a.uid;

    HttpAnswer absent = call(verb::get, path, a);
    ASSERT_EQ(absent.status, 200);
    EXPECT_EQ(absent.body, "null");
    ASSERT_FALSE(absent.header("etag").empty());

    // Creating under the tag of the absent node succeeds once; the same tag is stale afterwards.
    json record = {{"playFabId", a.uid}, {"loggedType", 10}};
    HttpAnswer created = call(verb::put, path, a, record.dump(), {{"If-Match", absent.header("etag")}});
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(created.json(), record);
    HttpAnswer stale =
        call(verb::put, path, a, R"({"loggedType":99})", {{"If-Match", absent.header("etag")}});
    EXPECT_EQ(stale.status, 412);
    EXPECT_EQ(stale.json(), record);
    EXPECT_EQ(stale.header("etag"), created.header("etag"));

    HttpAnswer read = call(verb::get, path, a);
    EXPECT_EQ(read.header("etag"), created.header("etag"));
    HttpAnswer fresh = call(verb::put, path + "/loggedType", a, "11",
                            {{"If-Match", call(verb::get, path + "/loggedType", a).header("etag")}});
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(call(verb::get, path, a).json()["loggedType"], 11);
    // A parent's tag changes when a child does.
    EXPECT_NE(call(verb::get, path, a).header("etag"), read.header("etag"));

    HttpAnswer removed = call(verb::delete_, path, a);
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(call(verb::get, path, a).body, "null");
}

// The counting transaction the game runs on "verdalis"/"admin": read, add, write under If-Match, and on 412
// run again on the value the server answered.
void countSales(std::uint16_t port, const TestUser& user, int times, std::atomic<int>& failures) {
    TestConnection connection(port);
    Headers auth = bearer(user.idToken);
    for (int i = 0; i < times; ++i) {
        HttpAnswer current = connection.request(verb::get, "/db/verdalis/admin.json", "", auth);
        json value = current.json();
        std::string etag = current.header("etag");
        bool committed = false;
        for (int attempt = 0; attempt < 10'000 && !committed; ++attempt) {
            json next = value;
            if (next.is_object()) next["saldo_recargas"] = next.value("saldo_recargas", 0) + 1;
            Headers conditional = auth;
            conditional["If-Match"] = etag;
            HttpAnswer put =
                connection.request(verb::put, "/db/verdalis/admin.json", next.dump(), conditional);
            if (put.status == 200) {
                committed = true;
            } else if (put.status == 412) {
                value = put.json();
                etag = put.header("etag");
            } else {
                break;
            }
        }
        if (!committed) ++failures;
    }
}

// Signs up `clients` guests, then starts each counting `each` times; the caller joins the threads.
std::vector<std::thread> startCounting(std::uint16_t port, int clients, int each,
                                       std::atomic<int>& failures) {
    std::vector<TestUser> users;
    for (int i = 0; i < clients; ++i) users.push_back(signUpGuest(port));
    std::vector<std::thread> threads;
    for (const auto& user : users) {
        threads.emplace_back([port, user, each, &failures] { countSales(port, user, each, failures); });
    }
    return threads;
}

TEST_F(DatabaseTest, EightClientsCountingFiveHundredTimesEachEndExactly4000Higher) {
    TestUser seeder = signUpGuest(server->port());
    ASSERT_EQ(
        call(verb::put, "verdalis/admin", seeder, R"({"Sales":0,"Profit":0,"saldo_recargas":1000})").status,
        200);
    constexpr int kClients = 8;
    constexpr int kEach = 500;
    std::atomic<int> failures{0};
    for (auto& t : startCounting(server->port(), kClients, kEach, failures)) t.join();
    EXPECT_EQ(failures.load(), 0);
    json admin = call(verb::get, "verdalis/admin", seeder).json();
    EXPECT_EQ(admin["saldo_recargas"], 1000 + kClients * kEach);
    EXPECT_EQ(admin["Profit"], 0);
    EXPECT_EQ(admin["Sales"], 0);
}

// Writes that arrive together are committed together; each is still judged on its own. In every round, eight
// clients write the counter under the same tag, others try to lower it (refused by the rules) and others
// write records of their own, all released at once.
TEST_F(DatabaseTest, WritesArrivingTogetherEachKeepTheirOwnOutcome) {
    TestUser seeder = signUpGuest(server->port());
    ASSERT_EQ(
        call(verb::put, "verdalis/admin", seeder, R"({"Sales":0,"Profit":0,"saldo_recargas":100})").status,
        200);
    constexpr int kConditional = 8, kLowering = 3, kOwn = 3, kRounds = 8;
    std::vector<TestUser> users;
    for (int i = 0; i < kConditional + kLowering + kOwn; ++i) users.push_back(signUpGuest(server->port()));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        HttpAnswer before = call(verb::get, "verdalis/admin", seeder);
        const int sales = before.json()["saldo_recargas"].get<int>();
        std::vector<HttpAnswer> answers(users.size());
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (std::size_t u = 0; u < users.size(); ++u) {
            threads.emplace_back([&, u] {
                TestConnection connection(server->port());
                Headers headers = bearer(users[u].idToken);
                std::string target = "/db/verdalis/admin.json";
                json body = before.json();
                const int k = static_cast<int>(u);
                if (k < kConditional) {
                    body["saldo_recargas"] = sales + 1 + k;
                    headers["If-Match"] = before.header("etag");
                } else if (k < kConditional + kLowering) {
                    target = "/db/verdalis/admin/saldo_recargas.json";
                    body = sales - 1;
                } else {
                    target = "/db/players/" + users[u].uid + ".json";
                    body = {{"playFabId", users[u].uid}, {"loggedType", round}};
                }
                ++ready;
                while (ready.load() < static_cast<int>(users.size())) std::this_thread::yield();
                answers[u] = connection.request(verb::put, target, body.dump(), headers);
            });
        }
        for (auto& t : threads) t.join();
        HttpAnswer after = call(verb::get, "verdalis/admin", seeder);
        int winners = 0;
        for (int k = 0; k < kConditional; ++k) {
            const HttpAnswer& a = answers[static_cast<std::size_t>(k)];
            if (a.status == 200) {
                ++winners;
                EXPECT_EQ(a.json(), after.json());
                continue;
            }
            EXPECT_EQ(a.status, 412) << a.body;
            EXPECT_EQ(a.json(), after.json()) << "a loser is shown the winner's value";
            EXPECT_EQ(a.header("etag"), after.header("etag"));
        }
        EXPECT_EQ(winners, 1) << "exactly one write under the shared tag succeeds";
        for (int k = kConditional; k < kConditional + kLowering; ++k)
            EXPECT_EQ(answers[static_cast<std::size_t>(k)].status, 403)
                << answers[static_cast<std::size_t>(k)].body;
        for (std::size_t u = kConditional + kLowering; u < users.size(); ++u) {
            EXPECT_EQ(answers[u].status, 200) << answers[u].body;
            EXPECT_EQ(call(verb::get, "players/" + users[u].uid + "/loggedType", users[u]).json(), round);
        }
        EXPECT_GT(after.json()["saldo_recargas"].get<int>(), sales);
    }
}

// Under concurrent counting, a listener is sent every count once, in the order the counts were committed.
TEST_F(DatabaseTest, AListenerSeesConcurrentCountsInCommitOrder) {
    TestUser seeder = signUpGuest(server->port());
    ASSERT_EQ(
        call(verb::put, "verdalis/admin", seeder, R"({"Sales":0,"Profit":0,"saldo_recargas":50})").status,
        200);
    EventStreamReader stream(server->port(), "/db/verdalis/admin/saldo_recargas.json", seeder.idToken);
    auto first = stream.next(5000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data, json({{"path", "/"}, {"data", 50}}));
    constexpr int kClients = 8, kEach = 60;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads = startCounting(server->port(), kClients, kEach, failures);
    std::vector<int> seen;
    while (seen.size() < static_cast<std::size_t>(kClients * kEach)) {
        // Checked after the counters are joined; a stray event shows up as a wrong count.
        auto event = stream.next(10'000);
        if (!event) break;
        const json& data = event->data;
        const bool count = event->name == "put" && data.value("path", "") == "/" && data["data"].is_number();
        seen.push_back(count ? data["data"].get<int>() : -1);
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kClients * kEach));
    for (std::size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], 51 + static_cast<int>(i)) << "event " << i;
    EXPECT_FALSE(stream.next(300)) << "no event beyond the committed counts";
}

// Writes to one node that arrive together are committed together, in some order; a listener is sent them
// in that same order, so after each burst the last value it was sent is the one stored.
TEST_F(DatabaseTest, AListenerEndsEachBurstOfConcurrentWritesOnTheStoredValue) {
    TestUser owner = signUpGuest(server->port());
    const std::string path = "players/" + owner.uid;
    ASSERT_EQ(call(verb::put, path, owner, json({{"playFabId", owner.uid}, {"loggedType", 0}}).dump()).status,
              200);
    EventStreamReader stream(server->port(), "/db/" + path + "/loggedType.json", owner.idToken);
    ASSERT_TRUE(stream.next(5000));
    constexpr int kWriters = 8, kBursts = 20;
    std::vector<std::unique_ptr<TestConnection>> connections;
    for (int w = 0; w < kWriters; ++w)
        connections.push_back(std::make_unique<TestConnection>(server->port()));
    for (int burst = 1; burst <= kBursts; ++burst) {
        SCOPED_TRACE("burst " + std::to_string(burst));
        std::atomic<int> ready{0}, refused{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w) {
            threads.emplace_back([&, w] {
                ++ready;
                while (ready.load() < kWriters) std::this_thread::yield();
                HttpAnswer a = connections[static_cast<std::size_t>(w)]->request(
                    verb::put, "/db/" + path + "/loggedType.json", std::to_string(burst * 100 + w),
                    bearer(owner.idToken));
                if (a.status != 200) ++refused;
            });
        }
        for (auto& t : threads) t.join();
        ASSERT_EQ(refused.load(), 0);
        std::set<int> sent;
        int last = -1;
        for (int e = 0; e < kWriters; ++e) {
            auto event = stream.next(5000);
            ASSERT_TRUE(event) << "after " << e << " events";
            last = event->data["data"].get<int>();
            sent.insert(last);
        }
        EXPECT_EQ(sent.size(), static_cast<std::size_t>(kWriters)) << "each write is sent once";
        EXPECT_EQ(last, call(verb::get, path + "/loggedType", owner).json().get<int>());
    }
}

TEST_F(DatabaseTest, AListenerSeesEveryCommittedChangeOfCoinsInOrder) {
    TestUser owner = signUpGuest(server->port());
    TestUser rival = signUpGuest(server->port());
    const std::string path = "players/" + owner.uid;
    json record = {{"playFabId", owner.uid}, {"playerName", "Ana"}, {"coins", 0}};
    ASSERT_EQ(call(verb::put, path, owner, record.dump()).status, 200);

    EventStreamReader stream(server->port(), "/db/" + path + "/coins.json", owner.idToken);
    auto first = stream.next(5000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "put");
    EXPECT_EQ(first->data, json({{"path", "/"}, {"data", 0}}));

    // Changes arrive three ways: the owner's child write, the owner's whole-record write and a rival raising
    // the child; plus writes elsewhere that must not show up.
    constexpr int kChanges = 90;
    for (int coins = 1; coins <= kChanges; ++coins) server->owe(path + "/coins", 1);  // each change's rise
    for (int coins = 1; coins <= kChanges; ++coins) {
        int way = coins % 3;
        if (way == 0) {
            ASSERT_EQ(call(verb::put, path + "/coins", owner, std::to_string(coins)).status, 200);
        } else if (way == 1) {
            record["coins"] = coins;
            ASSERT_EQ(call(verb::put, path, owner, record.dump()).status, 200);
        } else {
            ASSERT_EQ(call(verb::put, path + "/coins", rival, std::to_string(coins)).status, 200);
        }
        ASSERT_EQ(
            call(verb::put, "players/" + rival.uid + "/loggedType", rival, std::to_string(coins)).status,
            200);
    }
    record["coins"] = kChanges;
    std::vector<int> seen;
    while (seen.size() < kChanges) {
        auto event = stream.next(5000);
        ASSERT_TRUE(event) << "stream stalled after " << seen.size() << " changes";
        ASSERT_EQ(event->name, "put");
        ASSERT_EQ(event->data["path"], "/");
        seen.push_back(event->data["data"].get<int>());
    }
    for (int i = 0; i < kChanges; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], i + 1) << "at change " << i;
    EXPECT_FALSE(stream.next(300)) << "no event beyond the committed changes";
}

TEST_F(DatabaseTest, AStreamBelowAPathNamesTheChangedChild) {
    TestUser owner = signUpGuest(server->port());
    const std::string path = "players/" + owner.uid;
    EventStreamReader stream(server->port(), "/db/" + path + ".json", owner.idToken);
    ASSERT_TRUE(stream.next(5000));
    ASSERT_EQ(call(verb::put, path + "/loggedType", owner, "5").status, 200);
    auto event = stream.next(5000);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->data, json({{"path", "/loggedType"}, {"data", 5}}));
    ASSERT_EQ(call(verb::delete_, path, owner).status, 200);
    event = stream.next(5000);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->data, json({{"path", "/"}, {"data", nullptr}}));
}

struct RuleCase {
    const char* what;
    char caller;  // 'A', 'B', 'C', or '-' for no token
    verb method;
    std::string path;  // "{A}" etc. stand for the users' ids
    std::string body;
    int status;
};

TEST_F(DatabaseTest, AccessRuleTable) {
    Users users = threeUsers();
    auto fill = [&](std::string text) { return withIds(users, std::move(text)); };
    const std::string recordA = R"({"playFabId":"{A}","playerName":"Ana","coins":100})";
    const std::string gameId = "PARTIDA{A}-231226120000000000";
    // Cases run in order; each row's state is what the rows above it left.
    const std::vector<RuleCase> cases{
        {"no token is refused", '-', verb::get, "players/{A}", "", 401},
        {"a player writes its own record", 'A', verb::put, "players/{A}", recordA, 200},
        {"anyone signed in reads a record", 'B', verb::get, "players/{A}", "", 200},
        {"the root is not readable", 'A', verb::get, "", "", 403},
        {"the player list is not readable", 'A', verb::get, "players", "", 403},
        {"nobody writes the player list", 'A', verb::put, "players", "{}", 403},
        {"another player raises coins", 'B', verb::put, "players/{A}/coins", "150", 200},
        {"another player cannot lower coins", 'B', verb::put, "players/{A}/coins", "10", 403},
        {"coins must stay a number", 'B', verb::put, "players/{A}/coins", "\"999\"", 403},
        {"another player cannot rename", 'B', verb::put, "players/{A}/playerName", "\"x\"", 403},
        {"a whole record changing only a higher coins passes", 'B', verb::put, "players/{A}",
         R"({"playFabId":"{A}","playerName":"Ana","coins":200})", 200},
        {"a whole record changing more than coins is refused", 'B', verb::put, "players/{A}",
         R"({"playFabId":"{A}","playerName":"Eve","coins":300})", 403},
        {"another player cannot remove a record", 'B', verb::delete_, "players/{A}", "", 403},
        {"another player cannot create a record", 'B', verb::put, "players/{C}/coins", "5", 403},
        {"the owner lowers its own coins", 'A', verb::put, "players/{A}/coins", "1", 200},
        {"X writes into Y's list", 'A', verb::put, "gamefriends/{B}/{A}",
         R"({"friendId":"{A}","friendName":"Ana","imageUrl":"","state":1})", 200},
        {"Y writes its own entry", 'B', verb::put, "gamefriends/{B}/{A}/state", "2", 200},
        {"a third player cannot", 'C', verb::put, "gamefriends/{B}/{A}/state", "0", 403},
        {"the owner writes its whole list", 'B', verb::put, "gamefriends/{B}",
         R"({"{A}":{"friendId":"{A}","state":2}})", 200},
        {"another player cannot write a whole list", 'A', verb::put, "gamefriends/{B}", "{}", 403},
        {"a friend removes the entry", 'A', verb::delete_, "gamefriends/{B}/{A}", "", 200},
        {"a new game names its creator", 'A', verb::put, "Games/" + gameId,
         R"({"Id_Juego":")" + gameId +
             R"(","Estado":0,"PlayerOwner":"{A}","PlayerOpponnet":"Not Found","PlayersCount":1})",
         200},
        {"a new game naming someone else is refused", 'C', verb::put, "Games/PARTIDA-other",
         R"({"PlayerOwner":"{A}"})", 403},
        {"the creator sets the player count", 'A', verb::put, "Games/" + gameId + "/PlayersCount", "2", 200},
        {"a player the game does not name cannot", 'B', verb::put, "Games/" + gameId + "/PlayersCount", "0",
         403},
        {"the creator names the opponent", 'A', verb::put, "Games/" + gameId + "/PlayerOpponnet", "\"{B}\"",
         200},
        {"the named opponent may now write", 'B', verb::put, "Games/" + gameId + "/Estado", "1", 200},
        {"a club's balance rises", 'A', verb::put, "clubs/K1/saldo", "10", 200},
        {"a club's earnings rise", 'B', verb::put, "clubs/K1/ganancias", "20", 200},
        {"a club's balance never falls", 'A', verb::put, "clubs/K1/saldo", "5", 403},
        {"other club keys are not the game's", 'A', verb::put, "clubs/K1/nombres", "\"x\"", 403},
        {"a whole club is not the game's", 'A', verb::put, "clubs/K1", R"({"saldo":50})", 403},
        {"the club list is readable", 'C', verb::get, "clubs", "", 200},
        {"admin totals start upwards", 'A', verb::put, "verdalis/admin",
         R"({"Sales":10,"Profit":10,"saldo_recargas":0})", 200},
        {"admin Sales rises", 'B', verb::put, "verdalis/admin/Sales", "11", 200},
        {"admin Sales never falls", 'B', verb::put, "verdalis/admin/Sales", "3", 403},
        {"admin totals cannot be dropped", 'A', verb::put, "verdalis/admin", R"({"Sales":20,"Profit":20})",
         403},
        {"a whole admin write raising totals passes", 'A', verb::put, "verdalis/admin",
         R"({"Sales":20,"Profit":20,"saldo_recargas":0})", 200},
        {"a write that changes nothing passes", 'C', verb::put, "verdalis/admin",
         R"({"Sales":20,"Profit":20,"saldo_recargas":0})", 200},
        {"the admin node cannot be removed", 'A', verb::delete_, "verdalis/admin", "", 403},
        {"unknown places are closed", 'A', verb::put, "elsewhere/x", "1", 403},
    };
    // The rises below as settled frames and purchases would leave them owed: who may write them is the
    // access rules' question here, not whether they are owed.
    const std::vector<std::pair<std::string, int>> owed{
        {"players/{A}/coins", 100},    {"players/{A}/coins", 50},    {"players/{A}/coins", 50},
        {"clubs/K1/saldo", 10},        {"clubs/K1/ganancias", 20},   {"verdalis/admin/Profit", 10},
        {"verdalis/admin/Profit", 10}, {"verdalis/admin/Sales", 10}, {"verdalis/admin/Sales", 1},
        {"verdalis/admin/Sales", 9}};
    for (const auto& [balance, amount] : owed) server->owe(fill(balance), amount);
    for (const auto& c : cases) {
        Headers headers;
        if (c.caller != '-') headers = bearer(users[c.caller].idToken);
        std::string target = "/db/" + fill(c.path) + ".json";
        HttpAnswer answer = httpRequest(server->port(), c.method, target, fill(c.body), headers);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        if (answer.status == 403) {
            EXPECT_FALSE(answer.json()["error"]["message"].get<std::string>().empty()) << c.what;
        }
    }
    json finalRecord = call(verb::get, fill("players/{A}"), users['A']).json();
    EXPECT_EQ(finalRecord["coins"], 1);
    EXPECT_EQ(finalRecord["playerName"], "Ana");
}

// The friend lists take what the game writes (a request from the result scene, an acceptance writing both
// lists, a removal by either side) and refuse what would fake a friendship, which the chat service trusts for
// presence. Rows run in order; B and A are honest, C tries to become A's friend on its own.
TEST_F(DatabaseTest, FriendListsTakeRequestsAndAcceptancesButNoClaimedFriendship) {
    Users users = threeUsers();
    auto fill = [&](std::string text) { return withIds(users, std::move(text)); };
    auto entry = [](const std::string& who, int state) {
        return R"({"friendId":"{)" + who + R"(}","friendName":"n","imageUrl":"","state":)" +
               std::to_string(state) + "}";
    };
    const std::string noRequest = "sent none";
    const std::string notAState = "only as a request";
    struct Row {
        const char* what;
        char caller;
        verb method;
        std::string path;
        std::string body;
        int status;
        std::string reason;  // a part of the refusal's message
    };
    const std::vector<Row> rows{
        {"C writes itself into A's list as a friend", 'C', verb::put, "gamefriends/{A}/{C}", entry("C", 2),
         403, noRequest},
        {"C puts A into its own list as if A had asked", 'C', verb::put, "gamefriends/{C}/{A}", entry("A", 1),
         200, ""},
        {"that claimed request does not let C in", 'C', verb::put, "gamefriends/{A}/{C}", entry("C", 2), 403,
         noRequest},
        {"C sends A a request", 'C', verb::put, "gamefriends/{A}/{C}", entry("C", 1), 200, ""},
        {"C cannot accept its own request", 'C', verb::put, "gamefriends/{A}/{C}/state", "2", 403, noRequest},
        {"state 0 is not a non-owner's to write", 'C', verb::put, "gamefriends/{A}/{C}/state", "0", 403,
         notAState},
        {"the request notes are not readable", 'C', verb::get, "verdalis/friendrequests", "", 403, ""},
        {"nor writable, so a request cannot be forged", 'C', verb::put, "verdalis/friendrequests/{C}/{A}",
         "true", 403, ""},
        {"nor are the network friendships", 'C', verb::put, "verdalis/networkfriends/{C}/{A}", "true", 403,
         ""},
        {"C withdraws its request", 'C', verb::delete_, "gamefriends/{A}/{C}", "", 200, ""},
        // The honest flow: B asks A after a match, A accepts on its friends screen.
        {"B sends A a request", 'B', verb::put, "gamefriends/{A}/{B}", entry("B", 1), 200, ""},
        {"B notes its request in its own list", 'B', verb::put, "gamefriends/{B}/{A}", entry("A", 1), 200,
         ""},
        {"B cannot make its request an acceptance", 'B', verb::put, "gamefriends/{A}/{B}", entry("B", 2), 403,
         noRequest},
        {"A accepts: its own list first", 'A', verb::put, "gamefriends/{A}/{B}", entry("B", 2), 200, ""},
        {"then itself into B's list", 'A', verb::put, "gamefriends/{B}/{A}", entry("A", 2), 200, ""},
        {"the acceptance written again changes nothing and passes", 'A', verb::put, "gamefriends/{B}/{A}",
         entry("A", 2), 200, ""},
        {"A's request to C was never sent", 'A', verb::put, "gamefriends/{C}/{A}", entry("A", 2), 403,
         noRequest},
        {"B removes A's entry in its list", 'B', verb::delete_, "gamefriends/{B}/{A}", "", 200, ""},
        {"A's entry may go back only with a new request", 'A', verb::put, "gamefriends/{B}/{A}",
         entry("A", 2), 403, noRequest},
        {"B removes its entry in A's list", 'B', verb::delete_, "gamefriends/{A}/{B}", "", 200, ""},
        {"the used request is gone with it", 'A', verb::put, "gamefriends/{B}/{A}", entry("A", 2), 403,
         noRequest},
        // A request B withdraws, or A drops with its whole list, can no longer be accepted.
        {"B asks again", 'B', verb::put, "gamefriends/{A}/{B}", entry("B", 1), 200, ""},
        {"A replaces its whole list without it", 'A', verb::put, "gamefriends/{A}",
         R"({"{C}":{"friendId":"{C}","state":1}})", 200, ""},
        {"the dropped request is not accepted", 'A', verb::put, "gamefriends/{B}/{A}", entry("A", 2), 403,
         noRequest},
        // Either side ends a friendship: here the one who accepted.
        {"B asks once more", 'B', verb::put, "gamefriends/{A}/{B}", entry("B", 1), 200, ""},
        {"A accepts into its list", 'A', verb::put, "gamefriends/{A}/{B}", entry("B", 2), 200, ""},
        {"and into B's", 'A', verb::put, "gamefriends/{B}/{A}", entry("A", 2), 200, ""},
        {"A removes its entry in B's list", 'A', verb::delete_, "gamefriends/{B}/{A}", "", 200, ""},
        {"and B from its own", 'A', verb::delete_, "gamefriends/{A}/{B}", "", 200, ""},
    };
    for (const Row& r : rows) {
        HttpAnswer answer = call(r.method, fill(r.path), users[r.caller], fill(r.body));
        EXPECT_EQ(answer.status, r.status) << r.what << ": " << answer.body;
        if (!r.reason.empty()) {
            EXPECT_NE(answer.body.find(r.reason), std::string::npos) << r.what << ": " << answer.body;
        }
    }
    EXPECT_EQ(call(verb::get, fill("gamefriends/{A}"), users['A']).json(),
              json::parse(fill(R"({"{C}":{"friendId":"{C}","state":1}})")));
    EXPECT_EQ(call(verb::get, fill("gamefriends/{B}"), users['B']).json(), json());
}

struct BadInput {
    const char* what;
    verb method;
    std::string target;
    std::string body;
    int status;
};

TEST_F(DatabaseTest, BadInputAnswers4xxAndWritesNothing) {
    TestUser a = signUpGuest(server->port());
    const std::string record = "/db/players/" + a.uid + ".json";
    json stored = {{"playFabId", a.uid}, {"coins", 3}};
    server->owe("players/" + a.uid + "/coins", 3);
    ASSERT_EQ(call(verb::put, "players/" + a.uid, a, stored.dump()).status, 200);
    const std::vector<BadInput> cases{
        {"malformed JSON", verb::put, record, R"({"coins": 4)", 400},
        {"an array", verb::put, record, "[1,2]", 400},
        {"an array inside", verb::put, record, R"({"coins":[4]})", 400},
        {"a key with a dot", verb::put, record, R"({"a.b":1})", 400},
        {"a key with a dollar", verb::put, record, R"({"$a":1})", 400},
        {"an empty key", verb::put, record, R"({"":1})", 400},
        {"a body over the limit", verb::put, record, "{\"x\":\"" + std::string(5000, 'y') + "\"}", 413},
        {"no .json suffix", verb::get, "/db/players/" + a.uid, "", 400},
        {"a dot in the path", verb::get, "/db/players/a.b.json", "", 400},
        {"an empty key in the path", verb::get, "/db/players//x.json", "", 400},
        {"a malformed escape", verb::get, "/db/players/%zz.json", "", 400},
        {"an escaped slash", verb::get, "/db/players/a%2Fb.json", "", 400},
        {"a bracket", verb::get, "/db/players/a[0].json", "", 400},
        {"an unknown method", verb::patch, record, R"({"coins":4})", 405},
        {"POST is not an operation here", verb::post, record, R"({"coins":4})", 405},
        {"a scalar at the root", verb::put, "/db/.json", "5", 400},
        {"an unknown endpoint", verb::get, "/nowhere", "", 404},
        {"an unknown identity operation", verb::post, "/v1/accounts:frobnicate", "{}", 404},
        {"identity wants an object", verb::post, "/v1/accounts:signUp", "[]", 400},
        {"identity checks types", verb::post, "/v1/accounts:signUp", R"({"email":5,"password":"secret1"})",
         400},
        {"identity wants POST", verb::get, "/v1/accounts:signUp", "", 405},
        {"a refresh token is required", verb::post, "/v1/token", "{}", 400},
    };
    for (const auto& c : cases) {
        HttpAnswer answer = httpRequest(server->port(), c.method, c.target, c.body, bearer(a.idToken));
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        auto body = answer.json();
        EXPECT_TRUE(body.is_object() && body["error"]["message"].is_string())
            << c.what << ": " << answer.body;
    }
    EXPECT_EQ(call(verb::get, "players/" + a.uid, a).json(), stored);
}

// Reads and conditional writes whose tag is stale are answered on the connection's I/O thread, and a write
// waits on the storage's committer, not on a worker: with the committer stuck in a write that waits for the
// database's write lock, the reads and stale writes still answer, and so does a request for the one worker.
TEST(DatabaseHandOffTest, ReadsAndStaleWritesAnswerWhileTheWriterWaitsForTheDatabaseLock) {
    ServerProcess server(json{{"transport", {{"workerThreads", 1}, {"maxQueuedJobs", 0}}}});
    server.start();
    if (!server.storage().empty())
        GTEST_SKIP() << "the PostgreSQL back end reads over the network, on a worker";
    const TestUser user = signUpGuest(server.port());
    auto call = [&](verb method, const std::string& path, const std::string& body, Headers headers = {}) {
        headers["Authorization"] = "Bearer " + user.idToken;
        return httpRequest(server.port(), method, "/db/" + path + ".json", body, headers);
    };
    HttpAnswer first = call(verb::put, "verdalis/admin", R"({"Sales":0,"Profit":0,"saldo_recargas":1})");
    ASSERT_EQ(first.status, 200);
    const std::string staleTag = first.header("etag");
    ASSERT_EQ(call(verb::put, "verdalis/admin/saldo_recargas", "2").status, 200);

    // Another connection holds the write lock, so the server's next write waits in its committer.
    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open((server.dataDir() / "verdalis.db").c_str(), &lock), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::atomic<int> stuckStatus{0};
    std::thread stuck([&] { stuckStatus = call(verb::put, "verdalis/admin/saldo_recargas", "3").status; });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(stuckStatus.load(), 0) << "the write did not wait for the lock";
    EXPECT_EQ(httpRequest(server.port(), verb::get, "/v1beta1/projects/p").status, 404)
        << "the one worker is free: the waiting write holds none";

    HttpAnswer read = call(verb::get, "verdalis/admin", "");
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.json()["saldo_recargas"], 2);
    HttpAnswer stale = call(verb::put, "verdalis/admin", R"({"Sales":0,"Profit":0,"saldo_recargas":9})",
                            {{"If-Match", staleTag}});
    EXPECT_EQ(stale.status, 412);
    EXPECT_EQ(stale.json()["saldo_recargas"], 2);
    EXPECT_EQ(stale.header("etag"), read.header("etag"));

    sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    stuck.join();
    EXPECT_EQ(stuckStatus.load(), 200);
    EXPECT_EQ(call(verb::get, "verdalis/admin/saldo_recargas", "").json(), 3);
}

}  // namespace
}  // namespace verdalis::test
