// kill -9 at any moment loses no acknowledged write: writers record every acknowledgement, the server is
// killed while they run, and after a restart each acknowledged value is there.

#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace verdalis::test {
namespace {

using boost::beast::http::verb;
using nlohmann::json;

TEST(DurabilityTest, KillNineKeepsEveryAcknowledgedWrite) {
    ServerProcess server;
    server.start();
    constexpr int kWriters = 4;
    std::vector<TestUser> users;
    for (int i = 0; i < kWriters; ++i) users.push_back(signUpGuest(server.port()));
    std::vector<int> acknowledged(kWriters, 0);
    std::mt19937 random(20261223);

    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> go{true};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                TestConnection connection(server.port());
                const std::string path = "/db/players/" + users[static_cast<std::size_t>(w)].uid + ".json";
                // Bounded: at most 5,000 writes per writer per round, ending early when the server is gone.
                for (int n = acknowledged[static_cast<std::size_t>(w)] + 1;
                     go && n < acknowledged[static_cast<std::size_t>(w)] + 5000; ++n) {
                    json record = {{"playFabId", users[static_cast<std::size_t>(w)].uid}, {"loggedType", n}};
                    try {
                        HttpAnswer answer =
                            connection.request(verb::put, path, record.dump(),
                                               bearer(users[static_cast<std::size_t>(w)].idToken));
                        if (answer.status != 200) return;
                        acknowledged[static_cast<std::size_t>(w)] = n;
                    } catch (const std::exception&) {
                        return;
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 400));
        server.killHard();
        go = false;
        for (auto& t : writers) t.join();
        server.start();
        for (int w = 0; w < kWriters; ++w) {
            const TestUser& user = users[static_cast<std::size_t>(w)];
            HttpAnswer read =
                httpRequest(server.port(), verb::get, "/db/players/" + user.uid + "/loggedType.json", "",
                            bearer(user.idToken));
            ASSERT_EQ(read.status, 200) << "the signing key and accounts survive: " << read.body;
            int stored = read.json().is_number() ? read.json().get<int>() : 0;
            // The write in flight at the kill may or may not have landed; every acknowledged one has.
            EXPECT_GE(stored, acknowledged[static_cast<std::size_t>(w)])
                << "round " << round << " writer " << w;
            EXPECT_LE(stored, acknowledged[static_cast<std::size_t>(w)] + 1);
            acknowledged[static_cast<std::size_t>(w)] = stored;
        }
    }
    // Accounts survive too.
    EXPECT_EQ(httpRequest(server.port(), verb::post, "/v1/token",
                          json({{"refreshToken", users[0].refreshToken}}).dump())
                  .status,
              200);
}

// The same with every writer counting on one node, so the writes in flight at the kill are committed
// together: every count a writer was answered 200 for is there after the restart.
TEST(DurabilityTest, KillNineDuringACountingBurstKeepsEveryAcknowledgedCount) {
    ServerProcess server;
    server.start();
    constexpr int kWriters = 8;
    std::vector<TestUser> users;
    for (int i = 0; i < kWriters; ++i) users.push_back(signUpGuest(server.port()));
    ASSERT_EQ(httpRequest(server.port(), verb::put, "/db/verdalis/admin.json",
                          R"({"Sales":0,"Profit":0,"saldo_recargas":0})", bearer(users[0].idToken))
                  .status,
              200);
    std::mt19937 random(20261224);
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> go{true};
        std::atomic<int> highestAcknowledged{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                try {
                    TestConnection connection(server.port());
                    Headers auth = bearer(users[static_cast<std::size_t>(w)].idToken);
                    HttpAnswer read = connection.request(verb::get, "/db/verdalis/admin.json", "", auth);
                    // Bounded: at most 20,000 attempts per writer per round, ending when the server is gone.
                    for (int n = 0; go && n < 20'000 && (read.status == 200 || read.status == 412); ++n) {
                        json next = read.json();
                        const int count = next["saldo_recargas"].get<int>() + 1;
                        next["saldo_recargas"] = count;
                        Headers conditional = auth;
                        conditional["If-Match"] = read.header("etag");
                        read = connection.request(verb::put, "/db/verdalis/admin.json", next.dump(),
                                                  conditional);
                        if (read.status != 200) continue;
                        int seen = highestAcknowledged.load();
                        while (count > seen && !highestAcknowledged.compare_exchange_weak(seen, count)) {
                        }
                    }
                } catch (const std::exception&) {
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 400));
        server.killHard();
        go = false;
        for (auto& t : writers) t.join();
        server.start();
        HttpAnswer stored = httpRequest(server.port(), verb::get, "/db/verdalis/admin/saldo_recargas.json",
                                        "", bearer(users[0].idToken));
        ASSERT_EQ(stored.status, 200) << stored.body;
        // Counts in flight at the kill (one per writer at most) may or may not have landed.
        EXPECT_GE(stored.json().get<int>(), highestAcknowledged.load()) << "round " << round;
        EXPECT_LE(stored.json().get<int>(), highestAcknowledged.load() + kWriters) << "round " << round;
        EXPECT_GT(highestAcknowledged.load(), 0) << "round " << round;
    }
}

// A write the database refuses half way (here a trigger refuses the new rows after the old ones went) is
// answered as failed and leaves the stored record as it was: the replacement is all or nothing.
TEST(DurabilityTest, AWriteRefusedHalfWayChangesNothing) {
    ServerProcess server;
    // The refusing trigger is SQLite's; PostgreSQL writes a node in one statement.
    if (!server.storage().empty()) GTEST_SKIP() << "a SQLite trigger";
    server.start();
    TestUser ana = signUpGuest(server.port());
    const std::string path = "/db/players/" + ana.uid + ".json";
    const json before = {{"playFabId", ana.uid}, {"playerName", "Ana"}, {"loggedType", 5}};
    ASSERT_EQ(httpRequest(server.port(), verb::put, path, before.dump(), bearer(ana.idToken)).status, 200);
    server.runSql("CREATE TRIGGER refuse_ana BEFORE INSERT ON tree WHEN NEW.path LIKE 'players/" + ana.uid +
                  "%' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const json after = {{"playFabId", ana.uid}, {"playerName", "Bea"}, {"loggedType", 6}};
    HttpAnswer write = httpRequest(server.port(), verb::put, path, after.dump(), bearer(ana.idToken));
    EXPECT_NE(write.status, 200) << write.body;
    HttpAnswer read = httpRequest(server.port(), verb::get, path, "", bearer(ana.idToken));
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(read.json(), before) << read.body;
}

}  // namespace
}  // namespace verdalis::test
