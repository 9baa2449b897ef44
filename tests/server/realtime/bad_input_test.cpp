// Bad input from one connection: it gets an error and is closed, nobody else is affected, the server keeps
// running. Frames are written raw, below the clients, so they can be anything.

#include "tests/server/realtime/room_player.h"

#include "protocol/chat_messages.h"
#include "protocol/limits.h"
#include "protocol/room_messages.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

using namespace verdalis;
using namespace verdalis::testing;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace room = protocol::room;
namespace chat = protocol::chat;
using protocol::Bytes;
using protocol::Value;

namespace {

struct Frame {
    Bytes bytes;
    bool text = false;
};

// Connects a raw WebSocket to `path`, writes the frames, and reads until the server closes. Returns the cause
// of the Disconnect notice, or "close <code>" when the server closed without one, or "open" when the
// connection was still open after the time-out.
std::string sendRaw(std::uint16_t port, const std::string& path, const std::vector<Frame>& frames) {
    boost::asio::io_context io;
    websocket::stream<beast::tcp_stream> ws(io);
    beast::get_lowest_layer(ws).connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws.handshake("127.0.0.1", path);
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(5));
    beast::error_code ec;
    for (const Frame& f : frames) {
        ws.text(f.text);
        ws.write(boost::asio::buffer(f.bytes), ec);
        if (ec) break;
    }
    std::string cause;
    for (int reads = 0; reads < 100000; ++reads) {
        beast::flat_buffer buffer;
        ws.read(buffer, ec);
        if (ec == websocket::error::closed)
            return cause.empty() ? "close " + std::to_string(ws.reason().code) : cause;
        if (ec == beast::error::timeout) return "open";
        if (ec) return cause.empty() ? "error " + ec.message() : cause;
        auto data = buffer.cdata();
        std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data.data()), data.size());
        auto notice = room::decodeNotice(bytes);
        if (notice && std::holds_alternative<room::Disconnect>(*notice))
            cause = std::get<room::Disconnect>(*notice).cause;
    }
    return "open";
}

Frame roomRequest(const room::Request& r) { return {room::encode(r)}; }
Frame chatRequest(const chat::Request& r) { return {chat::encode(r)}; }

Frame nestedBeyondTheLimit() {
    Value v(std::int32_t{1});
    for (int i = 0; i <= protocol::kMaxValueDepth; ++i) v = Value(protocol::MixedArray{v});
    return roomRequest(room::RaiseEvent{1, v});
}

}  // namespace

TEST(BadInput, TheOffendingConnectionIsClosedAndNobodyElseNotices) {
    RealtimeServer server(RealtimeServer::Environment{{"VERDALIS_REALTIME_MAX_RPS", "100"},
                                                      {"VERDALIS_REALTIME_MAX_BURST", "100"}});
    // Two bystanders in a match, exchanging events before, during and after the abuse.
    RoomPlayer a(server, "a"), b(server, "b");
    a.connect();
    b.connect();
    ASSERT_TRUE(a.client.createRoom("bystanders", matchOptions(0)));
    a.waitInRoom();
    ASSERT_TRUE(b.client.joinRoom("bystanders"));
    b.waitInRoom();

    TestUser user = server.newUser("abuser");
    Frame auth = roomRequest(room::Authenticate{user.idToken, {{"userID", user.userId}}, "x", {}});
    Frame chatAuth = chatRequest(chat::Authenticate{user.idToken, {{"userID", user.userId}}});
    Bytes truncated = room::encode(room::Request{room::RaiseEvent{5, Value(std::vector<Vec3>(48))}});
    truncated.resize(truncated.size() / 2);
    Bytes hugeCount{room::SetRoomProperties::kOp, 0xff, 0xff, 0xff, 0xff};
    std::vector<Frame> flood(300, roomRequest(room::Heartbeat{}));
    flood.insert(flood.begin(), auth);

    struct Case {
        const char* name;
        std::string path;
        std::vector<Frame> frames;
        std::string cause;  // what the offender is told before the close
    };
    std::vector<Case> cases{
        {"truncated event", "/v1/room", {auth, {truncated}}, "BadRequest"},
        {"unknown operation", "/v1/room", {auth, {Bytes{99}}}, "BadRequest"},
        {"a notice sent as a request", "/v1/room", {auth, {Bytes{room::JoinedLobby::kOp}}}, "BadRequest"},
        {"empty frame", "/v1/room", {auth, {Bytes{}}}, "BadRequest"},
        {"property count beyond the frame", "/v1/room", {auth, {hugeCount}}, "BadRequest"},
        {"nesting beyond the limit", "/v1/room", {auth, nestedBeyondTheLimit()}, "BadRequest"},
        {"text frame", "/v1/room", {auth, {Bytes{'h', 'i'}, true}}, "BadRequest"},
        {"batch inside a batch",
         "/v1/room",
         {auth, {room::encodeBatch({room::encodeBatch({})})}},
         "BadRequest"},
        {"malformed batch", "/v1/room", {auth, {Bytes{room::Batch::kOp, 1, 0, 0, 0, 9}}}, "BadRequest"},
        {"bad message inside a batch",
         "/v1/room",
         {auth, {room::encodeBatch({room::encode(room::Request{room::Heartbeat{}}), Bytes{99}})}},
         "BadRequest"},
        {"request before authenticating", "/v1/room", {roomRequest(room::JoinLobby{})}, "NotAuthenticated"},
        {"authenticating twice", "/v1/room", {auth, auth}, "BadRequest"},
        {"flood beyond the request rate", "/v1/room", flood, "RateLimited"},
        {"oversize frame", "/v1/room", {auth, {Bytes(protocol::kMaxFrameBytes + 1, 0)}}, "close 1009"},
        {"chat: malformed request", "/v1/chat", {chatAuth, {Bytes{chat::SendPrivate::kOp, 1}}}, "BadRequest"},
        {"chat: unknown operation", "/v1/chat", {chatAuth, {Bytes{77}}}, "BadRequest"},
        {"chat: request before authenticating",
         "/v1/chat",
         {chatRequest(chat::Subscribe{{"c"}})},
         "NotAuthenticated"},
    };
    std::int32_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sendRaw(server.port(), c.path, c.frames), c.cause);
        ASSERT_TRUE(server.running());
        ASSERT_TRUE(a.client.raise(3, Value(sent)));
        a.client.flush();
        ++sent;
        ASSERT_TRUE(waitFor([&] { return b.heard.events.size() == static_cast<std::size_t>(sent); }));
        EXPECT_EQ(b.heard.events.back().payload, Value(sent - 1));
    }
    EXPECT_TRUE(a.heard.disconnects.empty());
    EXPECT_TRUE(b.heard.disconnects.empty());

    // A client that behaves after all this is served normally.
    RoomPlayer late(server, "late");
    late.connect();
    ASSERT_TRUE(late.client.joinOrCreateRoom("after", matchOptions(0)));
    late.waitInRoom();
}

TEST(BadInput, ConnectionsBeyondTheServiceLimitAreTurnedAway) {
    RealtimeServer server(RealtimeServer::Environment{{"VERDALIS_REALTIME_MAX_CONNECTIONS", "2"}});
    RoomPlayer a(server, "a"), b(server, "b"), c(server, "c");
    a.connect();
    b.connect();
    ASSERT_TRUE(c.client.connect(c.user.auth()));
    ASSERT_TRUE(waitFor([&] { return !c.heard.disconnects.empty(); }));
    EXPECT_EQ(c.heard.disconnects[0], "ServerFull");
    // A place frees up when someone leaves.
    a.client.disconnect();
    ASSERT_TRUE(waitFor([&] { return !a.heard.disconnects.empty(); }));
    services::pumpMainThreadFor(100ms);
    c.connect();
    EXPECT_TRUE(b.heard.disconnects.empty());
}
