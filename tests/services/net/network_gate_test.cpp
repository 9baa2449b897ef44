// The process's network gate against a real verdalis-server on loopback: while it is down the room and chat
// connections end and cannot be made again, HTTP requests fail at once instead of reusing a kept connection,
// and a database event stream ends; once it is up every one of them works again.

#include "services/net/network_gate.h"

#include "services/chat/chat_client.h"
#include "services/chat/chat_listener.h"
#include "services/http/event_stream.h"
#include "services/http/http_client.h"
#include "services/room/disconnect_cause.h"
#include "services/room/notification_dispatch.h"
#include "services/room/room_client.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace verdalis::services {
namespace {

using namespace std::chrono_literals;
using net::NetworkGate;

class NetworkGateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new test::ServerProcess();
        server->start();
        user = new test::TestUser(test::signUpGuest(server->port()));
    }
    static void TearDownTestSuite() {
        delete user;
        delete server;
    }
    void TearDown() override { NetworkGate::set(true); }

    static bool pump(const std::function<bool()>& done) { return pumpMainThreadUntil(done, 10s); }

    static test::ServerProcess* server;
    static test::TestUser* user;
};
test::ServerProcess* NetworkGateTest::server = nullptr;
test::TestUser* NetworkGateTest::user = nullptr;

// What the test needs of a realtime client: connect, tell whether it is connected, and the causes heard.
struct RealtimeCase {
    const char* name;
    std::function<std::unique_ptr<struct Realtime>(std::uint16_t port)> make;
};

struct Realtime {
    std::vector<std::string> ends;
    int connects = 0;
    virtual ~Realtime() = default;
    virtual bool connect(const test::TestUser& user) = 0;
};

struct Room : Realtime, RoomListener {
    RoomClient client;
    explicit Room(std::uint16_t port) : client(settings(port)) { client.addListener(this); }
    ~Room() override { client.removeListener(this); }
    static RoomClientSettings settings(std::uint16_t port) {
        RoomClientSettings s;
        s.port = port;
        return s;
    }
    bool connect(const test::TestUser& user) override {
        return client.connect({user.idToken, {{"userID", user.uid}, {"loggedType", "5"}}});
    }
    void onConnectedToMaster() override { ++connects; }
    void onDisconnected(const std::string& cause) override { ends.push_back(cause); }
};

struct Chat : Realtime, ChatListener {
    ChatClient client;
    explicit Chat(std::uint16_t port) : client(settings(port)) { client.addListener(this); }
    ~Chat() override { client.removeListener(this); }
    static ChatClientSettings settings(std::uint16_t port) {
        ChatClientSettings s;
        s.port = port;
        return s;
    }
    bool connect(const test::TestUser& user) override {
        return client.connect({user.idToken, {{"userID", user.uid}, {"username", user.uid}}});
    }
    void onConnected() override { ++connects; }
    void onDisconnected(const std::string& cause) override { ends.push_back(cause); }
};

TEST_F(NetworkGateTest, RealtimeConnectionsEndWhileDownAndConnectAgainOnceUp) {
    const std::vector<RealtimeCase> cases{
        {"room", [](std::uint16_t port) { return std::make_unique<Room>(port); }},
        {"chat", [](std::uint16_t port) { return std::make_unique<Chat>(port); }},
    };
    for (const RealtimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = c.make(server->port());
        ASSERT_TRUE(client->connect(*user));
        ASSERT_TRUE(pump([&] { return client->connects == 1; }));

        // A lost network is heard as silence: the cause that opens the connection-lost path.
        NetworkGate::set(false);
        ASSERT_TRUE(pump([&] { return client->ends.size() == 1; }));
        EXPECT_EQ(client->ends[0], kClientTimeout);

        // While down a connect ends at once as a failed connect, however often it is tried.
        for (int attempt = 0; attempt < 2; ++attempt) {
            ASSERT_TRUE(client->connect(*user));
            ASSERT_TRUE(pump([&] { return client->ends.size() == std::size_t(2 + attempt); }));
            EXPECT_EQ(client->ends.back(), kExceptionOnConnect);
        }
        EXPECT_EQ(client->connects, 1);

        NetworkGate::set(true);
        ASSERT_TRUE(client->connect(*user));
        ASSERT_TRUE(pump([&] { return client->connects == 2; }));
        EXPECT_EQ(client->ends.size(), 3u);
    }
}

TEST_F(NetworkGateTest, HttpFailsAtOnceWhileDownEvenWithAKeptConnection) {
    HttpClient& http = HttpClient::shared();
    auto get = [&] {
        std::optional<HttpResult> result;
        HttpRequestSpec spec;
        spec.url = server->baseUrl() + "/db/players/" + user->uid + ".json";
        spec.headers = {{"Authorization", "Bearer " + user->idToken}};
        http.fetch(spec, [&](HttpResult r) { result = std::move(r); });
        EXPECT_TRUE(pump([&] { return result.has_value(); }));
        return result.value_or(HttpResult{});
    };
    // Up: answered, and the connection is kept for the next request.
    EXPECT_TRUE(get().ok);
    NetworkGate::set(false);
    for (int attempt = 0; attempt < 2; ++attempt) {
        HttpResult down = get();
        EXPECT_FALSE(down.ok);
        EXPECT_NE(down.error.find(net::kNetworkDown), std::string::npos) << down.error;
    }
    NetworkGate::set(true);
    EXPECT_TRUE(get().ok);
}

TEST_F(NetworkGateTest, AnEventStreamEndsWhenTheGateGoesDown) {
    struct Heard {
        std::atomic<int> events{0};
        std::atomic<bool> closed{false};
    };
    auto open = [&](std::shared_ptr<Heard> heard) {
        HttpRequestSpec spec;
        spec.url = server->baseUrl() + "/db/players/" + user->uid + ".json";
        spec.headers = {{"Authorization", "Bearer " + user->idToken}};
        return EventStream::open(
            HttpClient::shared(), spec, [heard](const std::string&, const std::string&) { ++heard->events; },
            [heard](int, const std::string&) { heard->closed = true; });
    };
    auto first = std::make_shared<Heard>();
    auto stream = open(first);
    // The stream's first event is the node's current value.
    ASSERT_TRUE(pump([&] { return first->events > 0; }));
    NetworkGate::set(false);
    ASSERT_TRUE(pump([&] { return first->closed.load(); }));

    auto whileDown = std::make_shared<Heard>();
    auto refused = open(whileDown);
    ASSERT_TRUE(pump([&] { return whileDown->closed.load(); }));
    EXPECT_EQ(whileDown->events, 0);

    NetworkGate::set(true);
    auto again = std::make_shared<Heard>();
    auto reopened = open(again);
    EXPECT_TRUE(pump([&] { return again->events > 0; }));
    reopened->close();
}

}  // namespace
}  // namespace verdalis::services
