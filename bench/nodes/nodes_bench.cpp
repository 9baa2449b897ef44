// Cross-node delivery: two verdalis-server nodes on one private PostgreSQL database (started by the test
// support, tests/server/support/postgres_server.h). One client writes a leaf through node A, one write at a
// time; streams of the leaf on A and on B take each change. Prints, for each stream, the time from sending
// the write to the change arriving (p50, p99, max), so the cross-node cost is B's beside A's.
//
//   build/bench/nodes/nodes_bench [--writes N]
// VERDALIS_POSTGRES_DURABLE=1 runs the database with fsync and synchronous commits, as in production.

#include "tests/server/support/event_stream_reader.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace verdalis::test;
using boost::beast::http::verb;
using Clock = std::chrono::steady_clock;

namespace {

// Each stream's arrival time of change i, read on a thread of its own.
std::vector<Clock::time_point> arrivals(EventStreamReader& stream, int writes) {
    std::vector<Clock::time_point> seen(static_cast<std::size_t>(writes));
    for (int got = 0; got < writes;) {
        auto event = stream.next(10'000);
        if (!event) break;
        if (event->name != "put" || !event->data["data"].is_number_integer()) continue;
        const int i = event->data["data"].get<int>();
        if (i >= 0 && i < writes) seen[static_cast<std::size_t>(i)] = Clock::now();
        ++got;
    }
    return seen;
}

void report(const char* name, const std::vector<Clock::time_point>& sent,
            const std::vector<Clock::time_point>& seen) {
    std::vector<double> ms;
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (seen[i] != Clock::time_point{})
            ms.push_back(std::chrono::duration<double, std::milli>(seen[i] - sent[i]).count());
    if (ms.empty()) {
        std::printf("%-28s no change arrived\n", name);
        return;
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    std::printf("%-28s %5zu changes  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", name, ms.size(), at(0.5),
                at(0.99), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    int writes = 1000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--writes") writes = std::max(1, std::atoi(argv[++i]));
    ::setenv("VERDALIS_TEST_STORAGE", "postgresql", 1);
    ServerProcess a;
    a.start();
    ServerProcess b;
    b.joinDatabaseOf(a);
    b.start();
    const TestUser ana = signUpGuest(a.port());
    const std::string record = "/db/players/" + ana.uid;
    httpRequest(a.port(), verb::put, record + ".json",
                nlohmann::json{{"playFabId", ana.uid}, {"loggedType", -1}}.dump(), bearer(ana.idToken));
    EventStreamReader onA(a.port(), record + "/loggedType.json", ana.idToken);
    EventStreamReader onB(b.port(), record + "/loggedType.json", ana.idToken);
    onA.next(5000);
    onB.next(5000);

    std::vector<Clock::time_point> sent(static_cast<std::size_t>(writes));
    std::vector<Clock::time_point> seenA, seenB;
    std::thread readA([&] { seenA = arrivals(onA, writes); });
    std::thread readB([&] { seenB = arrivals(onB, writes); });
    TestConnection connection(a.port());
    const Headers auth = bearer(ana.idToken);
    for (int i = 0; i < writes; ++i) {
        sent[static_cast<std::size_t>(i)] = Clock::now();
        connection.request(verb::put, record + "/loggedType.json", std::to_string(i), auth);
    }
    readA.join();
    readB.join();
    std::printf("%d writes through node A, one at a time\n", writes);
    report("stream on A (same node)", sent, seenA);
    report("stream on B (other node)", sent, seenB);
    return 0;
}
