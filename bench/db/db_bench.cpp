// Load driver: counting transactions on one hot node ("verdalis"/"admin" "saldo_recargas") with 1, 8 and 32
// concurrent clients and 32 clients writing records of their own, each beside the same increments made
// directly on SQLite just before and after it in the same run; player-record GET and PUT latency (p50/p99)
// beside the transport's own; sign-ins per second with the secure Argon2 cost. Every loop is bounded by time
// and count; all traffic goes to a server on 127.0.0.1.
//
//   build/bench/db/db_bench [--seconds S] [--synchronous full|normal] [--threads N]

#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace verdalis::test;
using boost::beast::http::verb;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

constexpr int kMaxOpsPerClient = 1'000'000;

struct CountingResult {
    double perSecond = 0;
    long long conflicts = 0;
};

CountingResult countingTransactions(ServerProcess& server, const std::vector<TestUser>& users, int clients,
                                    double seconds) {
    std::atomic<long long> committed{0}, conflicts{0};
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    const auto started = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            TestConnection connection(server.port());
            Headers auth = bearer(users[static_cast<std::size_t>(c)].idToken);
            for (int n = 0; n < kMaxOpsPerClient && Clock::now() < until; ++n) {
                HttpAnswer read = connection.request(verb::get, "/db/verdalis/admin.json", "", auth);
                json value = read.json();
                std::string etag = read.header("etag");
                for (int attempt = 0; attempt < 10'000; ++attempt) {
                    json next = value;
                    // Not "Sales" or "Profit": the coin ledger lets those rise only by what it owes them.
                    next["saldo_recargas"] = next.value("saldo_recargas", 0) + 1;
                    Headers conditional = auth;
                    conditional["If-Match"] = etag;
                    HttpAnswer put =
                        connection.request(verb::put, "/db/verdalis/admin.json", next.dump(), conditional);
                    if (put.status == 200) {
                        ++committed;
                        break;
                    }
                    if (put.status != 412) {
                        std::fprintf(stderr, "counting: PUT answered %d: %s\n", put.status, put.body.c_str());
                        return;
                    }
                    ++conflicts;
                    value = put.json();
                    etag = put.header("etag");
                    // The database client's retry policy: straight away once, then a random pause that grows,
                    // after which the node is read again.
                    if (attempt >= 1) {
                        static thread_local std::minstd_rand random(static_cast<unsigned>(c) + 1);
                        const int ceiling = 1 << std::min(attempt, 5);
                        auto pauseMs = random() % static_cast<unsigned>(ceiling + 1);
                        if (pauseMs > 0) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                            HttpAnswer again =
                                connection.request(verb::get, "/db/verdalis/admin.json", "", auth);
                            value = again.json();
                            etag = again.header("etag");
                        }
                    }
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    return {static_cast<double>(committed.load()) / elapsed, conflicts.load()};
}

// Each client writes its own player's coins, unconditionally: writes to many nodes at once, which the
// server commits in groups.
double ownRecordWrites(ServerProcess& server, const std::vector<TestUser>& users, int clients,
                       double seconds) {
    std::atomic<long long> written{0};
    const auto started = Clock::now();
    const auto until = started + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const TestUser& user = users[static_cast<std::size_t>(c)];
            TestConnection connection(server.port());
            Headers auth = bearer(user.idToken);
            const std::string path = "/db/players/" + user.uid + "/coins.json";
            for (int n = 0; n < kMaxOpsPerClient && Clock::now() < until; ++n) {
                if (connection.request(verb::put, path, std::to_string(n), auth).status != 200) return;
                ++written;
            }
        });
    }
    for (auto& t : threads) t.join();
    return static_cast<double>(written.load()) /
           std::chrono::duration<double>(Clock::now() - started).count();
}

// The same increment, one transaction each, straight on a SQLite file with the server's settings: what a
// server that did nothing but these increments would reach.
double directSqlite(const std::filesystem::path& file, const std::string& synchronous, double seconds) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, synchronous == "normal" ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS counter(id INTEGER PRIMARY KEY, v INTEGER); INSERT OR IGNORE "
                 "INTO counter VALUES(1, 0)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE counter SET v = v + 1 WHERE id = 1", -1, &update, nullptr);
    long long done = 0;
    const auto started = Clock::now();
    const auto until = started + std::chrono::duration<double>(seconds);
    while (Clock::now() < until && done < kMaxOpsPerClient * 10LL) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_step(update);
        sqlite3_reset(update);
        // Only an increment whose commit (and so its sync) succeeded counts, as for the server's.
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) break;
        ++done;
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    sqlite3_finalize(update);
    sqlite3_close(db);
    return static_cast<double>(done) / elapsed;
}

struct Latency {
    double p50Ms = 0;
    double p99Ms = 0;
};

Latency percentiles(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
    };
    return {at(0.50), at(0.99)};
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    std::string synchronous = "full";
    int threads = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--seconds") seconds = std::max(0.5, std::atof(argv[i + 1]));
        if (arg == "--synchronous") synchronous = argv[i + 1];
        if (arg == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
    }
    // The secure password cost, so sign-ins are measured as they run in production.
    ServerProcess server(json{{"storage", {{"synchronous", synchronous}}},
                              {"transport", {{"threads", threads}}},
                              {"identity", {{"argon2MemoryBytes", 19 * 1024 * 1024}, {"argon2Passes", 2}}}});
    server.start();
    std::vector<TestUser> users;
    for (int i = 0; i < 32; ++i) users.push_back(signUpGuest(server.port()));
    httpRequest(server.port(), verb::put, "/db/verdalis/admin.json",
                R"({"Sales":0,"Profit":0,"saldo_recargas":0})", bearer(users[0].idToken));

    // VERDALIS_TEST_STORAGE=postgresql runs the same scenes on a private PostgreSQL server
    // (tests/server/support/postgres_server.h; VERDALIS_POSTGRES_DURABLE=1 for one that syncs).
    const char* durable = std::getenv("VERDALIS_POSTGRES_DURABLE");
    const std::string backend = server.storage().empty()
                                    ? "SQLite"
                                    : std::string("PostgreSQL on loopback, ") +
                                          (durable && std::string(durable) == "1" ? "fsync on" : "fsync off");
    std::printf(
        "verdalis-server data benchmarks (%s, storage.synchronous=%s, transport.threads=%d, %.1f s per "
        "scene)\n\n",
        backend.c_str(), synchronous.c_str(), threads, seconds);
    // How fast the disk syncs changes while the machine does other work, so each scene is put beside raw
    // SQLite increments measured on the same disk just before and just after it, and the ratio is to their
    // mean.
    const std::filesystem::path directFile = server.root() / "direct.db";
    auto beside = [&](const char* name, auto scene) {
        const double before = directSqlite(directFile, synchronous, seconds / 2);
        auto [perSecond, conflicts] = scene();
        const double raw = (before + directSqlite(directFile, synchronous, seconds / 2)) / 2;
        std::printf("%-40s %11.0f %10s %11.0f %7.3f\n", name, perSecond,
                    conflicts < 0 ? "-" : std::to_string(conflicts).c_str(), raw, perSecond / raw);
    };
    std::printf("%-40s %11s %10s %11s %7s\n", "scene", "per second", "conflicts", "raw SQLite", "ratio");
    for (int clients : {1, 8, 32}) {
        char name[64];
        std::snprintf(name, sizeof name, "counting transactions, %d client%s", clients,
                      clients == 1 ? "" : "s");
        beside(name, [&] {
            CountingResult r = countingTransactions(server, users, clients, seconds);
            return std::pair{r.perSecond, r.conflicts};
        });
    }
    for (std::size_t i = 0; i < users.size(); ++i) {
        httpRequest(server.port(), verb::put, "/db/players/" + users[i].uid + ".json",
                    json({{"playFabId", users[i].uid}, {"coins", 0}}).dump(), bearer(users[i].idToken));
    }
    beside("record writes, 32 clients on their own", [&] {
        return std::pair{ownRecordWrites(server, users, 32, seconds), -1LL};
    });

    // Player record latency, one client, sequential.
    TestConnection connection(server.port());
    Headers auth = bearer(users[1].idToken);
    const std::string path = "/db/players/" + users[1].uid + ".json";
    json record = {{"playFabId", users[1].uid},
                   {"email", ""},
                   {"password", ""},
                   {"playerName", "Jugador"},
                   {"coins", 0},
                   {"loggedType", 5},
                   {"cues", "'0'"},
                   {"usedCue", "'0';'0';'0';'0'"},
                   {"club", ""},
                   {"chats", "'0'"}};
    std::vector<double> putMs, getMs;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; i < 20'000 && Clock::now() < until; ++i) {
        record["coins"] = i;
        auto t0 = Clock::now();
        connection.request(verb::put, path, record.dump(), auth);
        auto t1 = Clock::now();
        connection.request(verb::get, path, "", auth);
        auto t2 = Clock::now();
        putMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        getMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    // The transport's own share: a route answered on the I/O thread, no worker, no storage.
    std::vector<double> healthMs;
    const auto healthUntil = Clock::now() + std::chrono::duration<double>(seconds / 3);
    for (int i = 0; i < 20'000 && Clock::now() < healthUntil; ++i) {
        auto t0 = Clock::now();
        connection.request(verb::get, "/healthz");
        healthMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    Latency put = percentiles(putMs), get = percentiles(getMs), health = percentiles(healthMs);
    std::printf("\n%-44s %10s %10s %8s\n", "player record (one client)", "p50 ms", "p99 ms", "samples");
    std::printf("%-44s %10.3f %10.3f %8zu\n", "PUT /db/players/{id}.json", put.p50Ms, put.p99Ms,
                putMs.size());
    std::printf("%-44s %10.3f %10.3f %8zu\n", "GET /db/players/{id}.json", get.p50Ms, get.p99Ms,
                getMs.size());
    std::printf("%-44s %10.3f %10.3f %8zu\n", "GET /healthz (transport alone)", health.p50Ms, health.p99Ms,
                healthMs.size());

    // Sign-ins with the secure Argon2id cost (m = 19 MiB, t = 2), 4 concurrent clients.
    httpRequest(server.port(), verb::post, "/v1/accounts:signUp",
                json({{"email", "bench@example.com"}, {"password", "secret123"}}).dump());
    std::atomic<long long> signIns{0};
    const auto signStart = Clock::now();
    const auto signUntil = signStart + std::chrono::duration<double>(seconds);
    std::vector<std::thread> signers;
    for (int c = 0; c < 4; ++c) {
        signers.emplace_back([&] {
            TestConnection own(server.port());
            for (int i = 0; i < 100'000 && Clock::now() < signUntil; ++i) {
                auto answer = own.request(verb::post, "/v1/accounts:signInWithPassword",
                                          R"({"email":"bench@example.com","password":"secret123"})");
                if (answer.status == 200) ++signIns;
            }
        });
    }
    for (auto& t : signers) t.join();
    double signSeconds = std::chrono::duration<double>(Clock::now() - signStart).count();
    std::printf("\n%-44s %12.1f\n", "password sign-ins per second (4 clients)",
                static_cast<double>(signIns.load()) / signSeconds);
    return 0;
}
