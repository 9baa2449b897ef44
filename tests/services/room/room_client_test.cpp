// The room client against a scripted WebSocket peer on loopback: one connection, a fixed script, then done.
// The real server is exercised by tests/server/realtime; this covers the faults only a broken peer shows.

#include "services/room/room_client.h"
#include "engine/main_thread_queue.h"
#include "protocol/room_messages.h"
#include "services/room/disconnect_cause.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

using namespace verdalis;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace room = protocol::room;

namespace {

using Socket = asio::ip::tcp::socket;
using WebSocket = websocket::stream<Socket>;

// Accepts one TCP connection on 127.0.0.1 and runs `script` on it in a thread. A peer nobody connected to
// is ended by a connection of its own, which runs no script (closing the acceptor does not wake an accept
// under way).
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::function<void(Socket&)> script)
        : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this, script] {
            Socket socket(io_);
            beast::error_code ec;
            acceptor_.accept(socket, ec);
            if (!ec && !ending_) script(socket);
        });
    }
    ~ScriptedPeer() {
        ending_ = true;
        asio::io_context io;
        Socket wake(io);
        beast::error_code ignored;
        wake.connect({asio::ip::make_address("127.0.0.1"), port()}, ignored);
        thread_.join();
        acceptor_.close(ignored);
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

void writeNotice(WebSocket& ws, const room::Notice& notice) {
    ws.binary(true);
    auto bytes = room::encode(notice);
    ws.write(asio::buffer(bytes));
}

// Accepts the upgrade and reads the Authenticate; answers Authenticated.
void acceptAndAuthenticate(WebSocket& ws) {
    ws.accept();
    beast::flat_buffer buffer;
    ws.read(buffer);
    writeNotice(ws, room::Authenticated{"u1"});
}

struct Heard : services::RoomListener {
    int connected = 0;
    std::vector<std::string> disconnects;
    void onConnectedToMaster() override { ++connected; }
    void onDisconnected(const std::string& cause) override { disconnects.push_back(cause); }
};

std::string runAgainst(ScriptedPeer& peer, std::function<void(services::RoomClientSettings&)> adjust = {}) {
    services::RoomClientSettings s;
    s.port = peer.port();
    s.connectTimeoutMs = 500;
    s.heartbeatIntervalMs = 100;
    s.disconnectTimeoutMs = 600;
    if (adjust) adjust(s);
    Heard heard;
    services::RoomClient client(s);
    client.addListener(&heard);
    EXPECT_TRUE(client.connect({"token", {{"userID", "u1"}}}));
    EXPECT_FALSE(client.connect({"token", {{"userID", "u1"}}}));  // one connection at a time
    services::pumpMainThreadUntil([&] { return !heard.disconnects.empty(); }, 5000ms);
    client.removeListener(&heard);
    return heard.disconnects.empty() ? "still connected" : heard.disconnects[0];
}

}  // namespace

TEST(RoomClient, ReportsTheCauseOfEachKindOfPeerFault) {
    struct Case {
        const char* name;
        std::function<void(Socket&)> script;
        const char* cause;
    };
    std::vector<Case> cases{
        {"the peer never answers the upgrade", [](Socket&) { std::this_thread::sleep_for(1500ms); },
         services::kExceptionOnConnect},
        {"the peer answers the upgrade with plain HTTP",
         [](Socket& s) {
             char request[4096];
             beast::error_code ec;
             s.read_some(asio::buffer(request), ec);
             std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
             asio::write(s, asio::buffer(answer), ec);
             std::this_thread::sleep_for(200ms);
         },
         services::kExceptionOnConnect},
        {"the peer sends an undecodable notice",
         [](Socket& s) {
             WebSocket ws(std::move(s));
             acceptAndAuthenticate(ws);
             ws.write(asio::buffer(std::vector<std::uint8_t>{room::EventReceived::kOp, 1}));
             beast::flat_buffer buffer;
             beast::error_code ec;
             while (!ec) ws.read(buffer, ec);
         },
         services::kProtocolError},
        {"the peer drops the connection without a word",
         [](Socket& s) {
             WebSocket ws(std::move(s));
             acceptAndAuthenticate(ws);
             beast::get_lowest_layer(ws).close();
         },
         services::kServerDisconnect},
        {"the peer goes silent",
         [](Socket& s) {
             WebSocket ws(std::move(s));
             acceptAndAuthenticate(ws);
             std::this_thread::sleep_for(1500ms);
         },
         services::kClientTimeout},
        {"the peer names its cause",
         [](Socket& s) {
             WebSocket ws(std::move(s));
             acceptAndAuthenticate(ws);
             writeNotice(ws, room::Disconnect{"RateLimited", "slow down"});
             ws.close(websocket::close_code::policy_error);
         },
         "RateLimited"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        EXPECT_EQ(runAgainst(peer), c.cause);
    }
}

TEST(RoomClient, HeartbeatsGoOutWhileIdleAndStopWhenPausedWithoutKeepAlive) {
    std::atomic<int> beforePause{0}, afterPause{0};
    std::atomic<bool> paused{false};
    ScriptedPeer peer([&](Socket& s) {
        WebSocket ws(std::move(s));
        acceptAndAuthenticate(ws);
        beast::get_lowest_layer(ws).non_blocking(false);
        auto until = std::chrono::steady_clock::now() + 1500ms;
        while (std::chrono::steady_clock::now() < until) {
            beast::flat_buffer buffer;
            beast::error_code ec;
            ws.read(buffer, ec);
            if (ec) return;
            auto data = buffer.cdata();
            if (data.size() == 1 && static_cast<const std::uint8_t*>(data.data())[0] == room::Heartbeat::kOp)
                (paused ? afterPause : beforePause)++;
            writeNotice(ws, room::Heartbeat{});  // keep the client from timing out
        }
        ws.close(websocket::close_code::normal);
    });
    services::RoomClientSettings s;
    s.port = peer.port();
    s.heartbeatIntervalMs = 50;
    s.disconnectTimeoutMs = 5000;
    Heard heard;
    services::RoomClient client(s);
    client.addListener(&heard);
    ASSERT_TRUE(client.connect({"token", {{"userID", "u1"}}}));
    ASSERT_TRUE(services::pumpMainThreadUntil([&] { return heard.connected == 1; }, 2000ms));
    services::pumpMainThreadFor(400ms);
    client.onApplicationPause(true);  // keep-alive 0: heartbeats stop at once
    services::pumpMainThreadFor(100ms);
    paused = true;
    services::pumpMainThreadFor(500ms);
    EXPECT_GE(beforePause.load(), 3);
    EXPECT_EQ(afterPause.load(), 0);
    client.removeListener(&heard);
}

// A client destroyed while notices it received still wait in the main-thread queue: those deliveries keep the
// client's state alive, and must not keep its connection too, whose strand, socket and timer belong to the
// I/O context. Here the context goes first and the queue is emptied after it, the order in which a runtime
// or a test tears down; under AddressSanitizer a connection kept by the queue shows as a use after free.
TEST(RoomClient, NoticesStillQueuedWhenTheClientGoesDoNotHoldItsConnectionPastTheIoContext) {
    ScriptedPeer peer([](Socket& s) {
        WebSocket ws(std::move(s));
        acceptAndAuthenticate(ws);
        writeNotice(ws, room::JoinedLobby{});
        beast::flat_buffer buffer;
        beast::error_code ec;
        while (!ec) ws.read(buffer, ec);
    });
    MainThreadQueue queue;  // nobody drains it: what the client delivered is still in it at the end
    {
        auto io = std::make_unique<asio::io_context>();
        auto work = asio::make_work_guard(*io);
        std::thread thread([&] { io->run(); });
        {
            services::RoomClientSettings s;
            s.port = peer.port();
            services::RoomClient client(
                s, [&queue](std::function<void()> task) { queue.post(std::move(task)); }, io->get_executor());
            EXPECT_TRUE(client.connect({"token", {{"userID", "u1"}}}));
            auto deadline = std::chrono::steady_clock::now() + 5s;
            while (queue.pending() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            EXPECT_EQ(queue.pending(), 2u) << "Authenticated and JoinedLobby wait undelivered";
        }
        work.reset();
        io->stop();
        thread.join();
        io.reset();
    }
    EXPECT_GE(queue.discard(), 2u);  // and the close, if it ended before the context stopped
}

namespace {

// The next request a peer hears, Heartbeats skipped and a Batch taken apart; nothing once the link ends.
std::optional<room::Request> nextRequest(WebSocket& ws, std::vector<room::Request>& unread) {
    while (unread.empty()) {
        beast::flat_buffer buffer;
        beast::error_code ec;
        ws.read(buffer, ec);
        if (ec) return std::nullopt;
        const auto* data = static_cast<const std::uint8_t*>(buffer.data().data());
        std::optional<room::Request> request = room::decodeRequest({data, buffer.size()});
        if (!request) return std::nullopt;
        if (auto* batch = std::get_if<room::Batch>(&*request)) {
            for (const std::string& m : batch->messages)
                if (auto inner =
                        room::decodeRequest({reinterpret_cast<const std::uint8_t*>(m.data()), m.size()}))
                    unread.push_back(std::move(*inner));
        } else if (!std::holds_alternative<room::Heartbeat>(*request)) {
            unread.push_back(std::move(*request));
        }
    }
    room::Request first = std::move(unread.front());
    unread.erase(unread.begin());
    return first;
}

// Reads until a request of type R; nothing when the link ends first.
template <class R>
std::optional<R> awaitRequest(WebSocket& ws) {
    std::vector<room::Request> unread;
    while (std::optional<room::Request> request = nextRequest(ws, unread))
        if (auto* wanted = std::get_if<R>(&*request)) return *wanted;
    return std::nullopt;
}

void readUntilClosed(WebSocket& ws) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (!ec) ws.read(buffer, ec);
}

}  // namespace

// A client sent on to a room's node goes only where its own server sent it, in answer to the join it asked
// for, to a plain "ws://host:port", once per join; there it authenticates as before and asks again, and the
// game hears one join's outcome as on one node.
TEST(RoomClient, FollowsOnlyItsServersAnswerToItsOwnJoinToAPlainAddressOnce) {
    struct Case {
        const char* name;
        // What the first server answers the random join with, given the room node's port.
        std::function<std::vector<room::Notice>(std::uint16_t)> answer;
        bool followed;
        bool roomNodeSendsOnAgain;  // the room's node answers with a RoomElsewhere of its own
        int failure;                // 0: joined
    };
    const int noMatch = static_cast<int>(room::RoomError::NoMatchFound);
    auto elsewhere = [](std::string address) {
        return [address](std::uint16_t port) {
            std::string text = address;
            text.replace(text.find("PORT"), 4, std::to_string(port));
            return std::vector<room::Notice>{room::RoomElsewhere{room::JoinRandomRoom::kOp, "MESA", text}};
        };
    };
    const std::vector<Case> cases{
        {"the room's node at a plain address", elsewhere("ws://127.0.0.1:PORT"), true, false, 0},
        {"an address with a path", elsewhere("ws://127.0.0.1:PORT/v1/room"), false, false, noMatch},
        {"an address of another scheme", elsewhere("http://127.0.0.1:PORT"), false, false, noMatch},
        {"an answer to a join not asked, then the server's own failure",
         [](std::uint16_t port) {
             return std::vector<room::Notice>{
                 room::RoomElsewhere{room::JoinRoom::kOp, "MESA", "ws://127.0.0.1:" + std::to_string(port)},
                 room::OperationFailed{room::JoinRandomRoom::kOp, noMatch, "No match found"}};
         },
         false, false, noMatch},
        {"the room's node sending it on again", elsewhere("ws://127.0.0.1:PORT"), true, true, noMatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> thirdReached{false};
        ScriptedPeer third([&](Socket&) { thirdReached = true; });
        std::atomic<bool> roomReached{false};
        std::mutex heardMutex;  // the room node's thread writes what it heard, the test reads it
        std::optional<room::Authenticate> secondAuth;
        std::optional<room::JoinRoom> secondJoin;
        ScriptedPeer roomNode([&](Socket& s) {
            roomReached = true;
            WebSocket ws(std::move(s));
            ws.accept();
            std::optional<room::Authenticate> auth = awaitRequest<room::Authenticate>(ws);
            {
                std::lock_guard lock(heardMutex);
                secondAuth = auth;
            }
            writeNotice(ws, room::Authenticated{"u1"});
            std::optional<room::JoinRoom> join = awaitRequest<room::JoinRoom>(ws);
            {
                std::lock_guard lock(heardMutex);
                secondJoin = join;
            }
            if (c.roomNodeSendsOnAgain)
                writeNotice(ws, room::RoomElsewhere{room::JoinRoom::kOp, "MESA",
                                                    "ws://127.0.0.1:" + std::to_string(third.port())});
            else
                writeNotice(ws, room::JoinedRoom{false, room::RoomSnapshot{.name = "MESA", .localActor = 2}});
            readUntilClosed(ws);
        });
        ScriptedPeer home([&](Socket& s) {
            WebSocket ws(std::move(s));
            acceptAndAuthenticate(ws);
            if (awaitRequest<room::JoinRandomRoom>(ws))
                for (const room::Notice& n : c.answer(roomNode.port())) writeNotice(ws, n);
            readUntilClosed(ws);
        });

        struct JoinHeard : Heard {
            int joined = 0;
            std::vector<int> failures;
            void onJoinedRoom() override { ++joined; }
            void onJoinRandomFailed(int code, const std::string&) override { failures.push_back(code); }
            void onJoinRoomFailed(int code, const std::string&) override { failures.push_back(-code); }
        } heard;
        services::RoomClientSettings s;
        s.port = home.port();
        services::RoomClient client(s);
        client.addListener(&heard);
        ASSERT_TRUE(client.connect({"token", {{"userID", "u1"}, {"loggedType", "1"}}}));
        ASSERT_TRUE(services::pumpMainThreadUntil([&] { return heard.connected == 1; }, 5000ms));
        ASSERT_TRUE(client.joinRandomRoom({}));
        ASSERT_TRUE(services::pumpMainThreadUntil(
            [&] { return heard.joined + heard.failures.size() > 0 || !heard.disconnects.empty(); }, 5000ms));
        EXPECT_TRUE(heard.disconnects.empty());
        EXPECT_EQ(heard.connected, 1) << "the game hears no second connection";
        if (c.failure == 0) {
            EXPECT_EQ(heard.joined, 1);
            EXPECT_TRUE(client.inRoom());
        } else {
            EXPECT_EQ(heard.failures, std::vector<int>{c.failure});
            EXPECT_FALSE(client.inRoom());
            EXPECT_EQ(client.state(), services::RoomClientState::ConnectedToMaster);
        }
        EXPECT_EQ(roomReached.load(), c.followed);
        EXPECT_FALSE(thirdReached.load());
        if (c.followed) {
            std::lock_guard lock(heardMutex);
            ASSERT_TRUE(secondAuth && secondJoin);
            EXPECT_EQ(secondAuth->idToken, "token");
            EXPECT_EQ(secondAuth->parameters,
                      (std::vector<room::AuthParameter>{{"userID", "u1"}, {"loggedType", "1"}}));
            EXPECT_EQ(*secondJoin, (room::JoinRoom{"MESA", false}));
        }
        client.disconnect();
        services::pumpMainThreadUntil([&] { return !heard.disconnects.empty(); }, 5000ms);
        client.removeListener(&heard);
    }
}
