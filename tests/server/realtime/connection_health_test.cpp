// Heartbeats, time-outs and the disconnect causes a client reports, against a real server process.

#include "tests/server/realtime/room_player.h"

#include "services/room/disconnect_cause.h"

#include <gtest/gtest.h>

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
