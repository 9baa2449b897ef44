// Heartbeats, time-outs and the disconnect causes a client reports, against a real server process.

#include "tests/server/realtime/room_player.h"

#include "services/net/network_gate.h"
#include "services/room/disconnect_cause.h"

#include <sched.h>

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

using namespace verdalis;
using namespace verdalis::testing;

namespace {

// Short time-outs so the tests take seconds, with room for a busy machine: heartbeats every 100 ms, the
// server drops a client silent for 1.5 s, the client gives up on a server silent for 2 s.
RealtimeServer::Environment fastServer() {
    return {{"VERDALIS_REALTIME_HEARTBEAT_MS", "100"}, {"VERDALIS_REALTIME_SILENT_TIMEOUT_MS", "1500"}};
}

void fastClient(services::RoomClientSettings& s) {
    s.heartbeatIntervalMs = 100;
    s.disconnectTimeoutMs = 2000;
}

// I/O threads of the test's own, as the load driver runs them, for clients whose notifications run inline on
// those threads. Clients made here must go before it.
class InlineIoThreads {
public:
    explicit InlineIoThreads(int count) {
        for (int i = 0; i < count; ++i) {
            contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
            guards_.push_back(boost::asio::make_work_guard(*contexts_.back()));
        }
        for (auto& io : contexts_) threads_.emplace_back([&io = *io] { io.run(); });
    }
    ~InlineIoThreads() {
        guards_.clear();
        for (auto& t : threads_) t.join();
    }
    // A client on thread `i` (modulo the count).
    std::unique_ptr<services::RoomClient> client(const services::RoomClientSettings& settings,
                                                 std::size_t i) {
        return std::make_unique<services::RoomClient>(settings, services::inlineDispatch(),
                                                      contexts_[i % contexts_.size()]->get_executor());
    }

private:
    std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards_;
    std::vector<std::thread> threads_;
};

}  // namespace

TEST(ConnectionHealth, AFailedConnectReportsExceptionOnConnect) {
    RealtimeServer server;
    struct Case {
        const char* name;
        std::uint16_t port;
        std::string path;
    };
    std::vector<Case> cases{{"nothing listening", closedLoopbackPort(), "/v1/room"},
                            {"no WebSocket service on the path", server.port(), "/v1/nowhere"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomPlayer p(server, "p", [&](services::RoomClientSettings& s) {
            s.port = c.port;
            s.path = c.path;
        });
        ASSERT_TRUE(p.client.connect(p.user.auth()));
        ASSERT_TRUE(waitFor([&] { return !p.heard.disconnects.empty(); }));
        EXPECT_EQ(p.heard.disconnects[0], services::kExceptionOnConnect);
        EXPECT_EQ(p.client.state(), services::RoomClientState::Disconnected);
    }
}

// A connect that fails at once (the network is down, or the server closes the connection right after
// accepting it because its address is over the per-address limit) ends on an I/O thread, and with
// notifications run inline there, as the load driver runs its clients, the client lets go of the failed
// connection on that thread, maybe while the thread that called connect() is still inside it. That thread
// keeps flushing, as a game loop does. A connection used after it was freed shows under AddressSanitizer;
// the network-down case meets it nearly every run, the refused one on a loaded machine. Every attempt must
// end exactly once with its cause and leave the client free to connect again.
TEST(ConnectionHealth, ConnectsThatFailAtOnceEndOnceWithNotificationsOnTheIoThreads) {
    constexpr int kClients = 150, kRounds = 4, kThreads = 8;
    RealtimeServer server({}, {{"transport", {{"maxConnectionsPerAddress", 2}}}});
    struct Case {
        const char* name;
        bool networkDown;
        // The causes an attempt may end with; the first must be seen at least once.
        std::vector<std::string> causes;
    };
    // Over the limit the server closes the connection unanswered; the few it lets in reject the token.
    std::vector<Case> cases{
        {"the network is down", true, {services::kExceptionOnConnect}},
        {"the server refuses connections over its per-address limit",
         false,
         {services::kExceptionOnConnect, "CustomAuthenticationFailed"}},
    };
    struct Ends : services::RoomListener {
        std::mutex mutex;
        std::vector<std::string> causes;
        void onDisconnected(const std::string& cause) override {
            std::lock_guard lock(mutex);
            causes.push_back(cause);
        }
        std::size_t count() {
            std::lock_guard lock(mutex);
            return causes.size();
        }
    };
    const services::AuthValues auth{"not-a-token", {{"userID", "nobody"}, {"loggedType", "1"}}};
    // The fault needs the calling thread to lose its core between handing the connect to an I/O thread and
    // returning, as it does on a busy device or runner: the test's threads share two cores to make it so.
    // The cores and the network come back however the test ends.
    struct Restore {
        cpu_set_t cores;
        ~Restore() {
            net::NetworkGate::set(true);
            sched_setaffinity(0, sizeof cores, &cores);
        }
    } restore{};
    ASSERT_EQ(sched_getaffinity(0, sizeof restore.cores, &restore.cores), 0);
    cpu_set_t twoCores;
    CPU_ZERO(&twoCores);
    for (int core = 0, taken = 0; core < CPU_SETSIZE && taken < 2; ++core)
        if (CPU_ISSET(core, &restore.cores)) {
            CPU_SET(core, &twoCores);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof twoCores, &twoCores), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InlineIoThreads io(kThreads);
        std::vector<Ends> ends(kClients);
        std::vector<std::unique_ptr<services::RoomClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(io.client(server.roomSettings(), i));
            clients.back()->addListener(&ends[i]);
        }
        net::NetworkGate::set(!c.networkDown);
        for (std::size_t round = 1; round <= kRounds; ++round) {
            for (int i = 0; i < kClients; ++i)
                ASSERT_TRUE(clients[i]->connect(auth)) << "client " << i << " is not free to connect again";
            ASSERT_TRUE(waitFor(
                [&] {
                    for (auto& client : clients) client->flush();
                    return std::all_of(ends.begin(), ends.end(), [&](Ends& e) { return e.count() >= round; });
                },
                20000ms));
        }
        net::NetworkGate::set(true);
        std::this_thread::sleep_for(200ms);  // time for a second end of an attempt to show
        int first = 0;
        for (int i = 0; i < kClients; ++i) {
            SCOPED_TRACE("client " + std::to_string(i));
            ASSERT_EQ(ends[i].count(), static_cast<std::size_t>(kRounds));
            for (const std::string& cause : ends[i].causes) {
                EXPECT_NE(std::find(c.causes.begin(), c.causes.end(), cause), c.causes.end()) << cause;
                first += cause == c.causes[0] ? 1 : 0;
            }
            EXPECT_EQ(clients[i]->state(), services::RoomClientState::Disconnected);
        }
        EXPECT_GT(first, 0);
    }
}

// With notifications inline on the I/O thread, the answer to a create or a leave can arrive before the call
// that sent it returns; the state the call sets must not overwrite the one the answer set. (ThreadSanitizer
// flags the unordered writes every run; a plain build sees the stale state only when the answer wins.)
TEST(ConnectionHealth, WithNotificationsOnTheIoThreadTheStateFollowsEachCreateAndLeave) {
    RealtimeServer server;
    TestUser user = server.newUser("inline");
    struct Heard : services::RoomListener {
        std::atomic<int> connected{0}, joined{0}, left{0};
        void onConnectedToMaster() override { ++connected; }
        void onJoinedRoom() override { ++joined; }
        void onLeftRoom() override { ++left; }
    } heard;
    InlineIoThreads io(1);
    auto client = io.client(server.roomSettings(), 0);
    client->addListener(&heard);
    ASSERT_TRUE(client->connect(user.auth()));
    ASSERT_TRUE(waitFor([&] { return heard.connected == 1; }));
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(client->createRoom("inline-" + std::to_string(round), matchOptions(0)));
        ASSERT_TRUE(waitFor([&] { return heard.joined == round; }));
        EXPECT_EQ(client->state(), services::RoomClientState::InRoom);
        ASSERT_TRUE(client->leaveRoom());
        ASSERT_TRUE(waitFor([&] { return heard.left == round && heard.connected == round + 1; }));
        EXPECT_EQ(client->state(), services::RoomClientState::ConnectedToMaster);
    }
}

TEST(ConnectionHealth, HeartbeatsKeepAnIdleConnectionAlive) {
    RealtimeServer server(fastServer());
    RoomPlayer p(server, "idle", fastClient);
    p.connect();
    services::pumpMainThreadFor(4000ms);  // twice the server's and the client's time-outs, no other traffic
    EXPECT_TRUE(p.heard.disconnects.empty());
    EXPECT_TRUE(p.client.isConnectedAndReady());
}

TEST(ConnectionHealth, ASilentServerMakesTheClientReportClientTimeout) {
    RealtimeServer server(fastServer());
    RoomPlayer p(server, "p", fastClient);
    p.connect();
    ASSERT_TRUE(p.client.createRoom("frozen", matchOptions(0)));
    p.waitInRoom();
    server.freeze();
    ASSERT_TRUE(waitFor([&] { return !p.heard.disconnects.empty(); }, 8000ms));
    server.thaw();
    EXPECT_EQ(p.heard.disconnects[0], services::kClientTimeout);
    EXPECT_FALSE(p.client.inRoom());
    EXPECT_FALSE(p.client.raise(1, protocol::Value(true)));
}

TEST(ConnectionHealth, AClientPausedWithoutKeepAliveIsDroppedWithServerTimeout) {
    RealtimeServer server(fastServer());
    RoomPlayer paused(server, "paused", fastClient), other(server, "other", fastClient);
    paused.connect();
    other.connect();
    ASSERT_TRUE(paused.client.createRoom("pause", matchOptions(0)));
    paused.waitInRoom();
    ASSERT_TRUE(other.client.joinRoom("pause"));
    other.waitInRoom();

    paused.client.setBackgroundKeepAliveMs(0);
    paused.client.onApplicationPause(true);
    ASSERT_TRUE(waitFor([&] { return !paused.heard.disconnects.empty(); }, 8000ms));
    EXPECT_EQ(paused.heard.disconnects[0], services::kServerTimeout);
    // The other player sees it go inactive (the room keeps its place for the player time-to-live).
    ASSERT_TRUE(waitFor([&] { return other.heard.left.size() == 1; }));
    EXPECT_TRUE(other.heard.left[0].second);
    EXPECT_TRUE(other.heard.disconnects.empty());
}

TEST(ConnectionHealth, BackgroundKeepAliveHoldsTheConnectionForItsTime) {
    RealtimeServer server(fastServer());
    RoomPlayer p(server, "p", fastClient);
    p.connect();
    p.client.setBackgroundKeepAliveMs(2500);

    // A pause within the keep-alive time but longer than the server's silent time-out: still connected.
    p.client.onApplicationPause(true);
    services::pumpMainThreadFor(2000ms);
    p.client.onApplicationPause(false);
    services::pumpMainThreadFor(1000ms);
    EXPECT_TRUE(p.heard.disconnects.empty());

    // A longer pause: the connection lives through the keep-alive time, then the server drops it.
    auto pausedAt = std::chrono::steady_clock::now();
    p.client.onApplicationPause(true);
    ASSERT_TRUE(waitFor([&] { return !p.heard.disconnects.empty(); }, 10000ms));
    EXPECT_GE(std::chrono::steady_clock::now() - pausedAt, 2500ms);
    EXPECT_EQ(p.heard.disconnects[0], services::kServerTimeout);
}
