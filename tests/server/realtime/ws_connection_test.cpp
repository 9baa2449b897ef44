// WsConnection's write path in-process: a real HttpServer places the upgraded connection on an event loop,
// and a plain Beast client reads what the connection writes, frame by frame. What is at stake: messages
// queued together leave as one Batch in their order, nothing is lost or reordered when other threads send at
// the same time, and a message too large for a Batch keeps its place.

#include "server/realtime/ws_connection.h"
#include "protocol/limits.h"
#include "protocol/room_messages.h"
#include "server/net/event_loops.h"
#include "server/net/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace verdalis::server::realtime {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Frame = protocol::Bytes;

// A message the connection relays as it is: a notice op that is not Batch, then a thread number and a
// sequence number, padded to `size` bytes.
SharedBytes message(std::uint8_t thread, std::uint32_t seq, std::size_t size = 16) {
    Frame bytes(std::max<std::size_t>(size, 6), 0);
    bytes[0] = protocol::room::EventReceived::kOp;
    bytes[1] = thread;
    for (int i = 0; i < 4; ++i) bytes[2 + i] = static_cast<std::uint8_t>(seq >> (8 * i));
    return std::make_shared<const Frame>(std::move(bytes));
}
std::pair<int, std::uint32_t> idOf(const Frame& m) {
    std::uint32_t seq = 0;
    for (int i = 0; i < 4; ++i) seq |= static_cast<std::uint32_t>(m[2 + i]) << (8 * i);
    return {m[1], seq};
}

class WsConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        TransportSettings transport;
        transport.port = 0;
        transport.threads = 1;
        server = std::make_unique<HttpServer>(transport);
        server->addUpgradeHandler(
            "/ws",
            [this](beast::tcp_stream stream, beast::http::request<beast::http::string_body> request,
                   ConnectionLease lease) {
                RealtimeSettings settings;
                settings.heartbeatIntervalMs = 60'000;  // no heartbeat among the frames read
                auto conn = std::make_shared<WsConnection>(
                    std::move(stream), settings, protocol::kMaxFrameBytes, std::move(lease), "test");
                conn->start(std::move(request), {[](std::span<const std::uint8_t>) {}, [] {}});
                accepted.set_value(conn);
            },
            loops);
        port = server->listen().port();
        thread = std::thread([this] { server->run(); });

        client.next_layer().connect(
            boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        client.handshake("127.0.0.1", "/ws");
        conn = accepted.get_future().get();
    }
    void TearDown() override {
        client.next_layer().close();
        server->stop();
        thread.join();
        server.reset();
        conn.reset();
        loops.stop();
    }

    // The next frame, with a Batch unpacked into its messages.
    struct Read {
        bool batch = false;
        std::vector<Frame> messages;
    };
    Read readFrame() {
        beast::flat_buffer buffer;
        client.read(buffer);
        auto data = buffer.cdata();
        Frame bytes(static_cast<const std::uint8_t*>(data.data()),
                    static_cast<const std::uint8_t*>(data.data()) + data.size());
        Read read;
        if (!bytes.empty() && bytes[0] == protocol::room::Batch::kOp) {
            auto notice = protocol::room::decodeNotice(bytes);
            EXPECT_TRUE(notice && std::holds_alternative<protocol::room::Batch>(*notice))
                << "malformed Batch";
            read.batch = true;
            if (notice)
                for (const std::string& m : std::get<protocol::room::Batch>(*notice).messages)
                    read.messages.emplace_back(m.begin(), m.end());
        } else {
            read.messages.push_back(std::move(bytes));
        }
        return read;
    }
    // Runs `work` on the connection's own thread and waits for it.
    void onConnectionThread(std::function<void()> work) {
        std::promise<void> done;
        boost::asio::post(loops.executor(0), [&] {
            work();
            done.set_value();
        });
        done.get_future().get();
    }

    EventLoops loops{1};
    std::unique_ptr<HttpServer> server;
    std::thread thread;
    std::uint16_t port = 0;
    std::promise<std::shared_ptr<WsConnection>> accepted;
    std::shared_ptr<WsConnection> conn;
    boost::asio::io_context io;
    websocket::stream<beast::tcp_stream> client{io};
};

TEST_F(WsConnectionTest, MessagesQueuedInOneHandlerLeaveAsOneBatchInOrder) {
    onConnectionThread([&] {
        for (std::uint32_t i = 0; i < 3; ++i) conn->send(message(0, i));
    });
    Read read = readFrame();
    EXPECT_TRUE(read.batch);
    ASSERT_EQ(read.messages.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.messages[i], *message(0, i)) << "message " << i;
    }
}

// One handler sends small and large messages mixed; the frames expected are lists of indices into what was
// sent, a list of more than one being a Batch.
TEST_F(WsConnectionTest, LargeMessagesLeaveAloneAndKeepTheirPlace) {
    const std::size_t big = protocol::kMaxStringBytes + 1;
    const std::vector<std::size_t> sizes{16, big, 16, 16, big};
    onConnectionThread([&] {
        for (std::uint32_t i = 0; i < sizes.size(); ++i) conn->send(message(0, i, sizes[i]));
    });
    const std::vector<std::vector<std::uint32_t>> expected{{0}, {1}, {2, 3}, {4}};
    for (const auto& frame : expected) {
        Read read = readFrame();
        EXPECT_EQ(read.batch, frame.size() > 1);
        ASSERT_EQ(read.messages.size(), frame.size());
        for (std::size_t k = 0; k < frame.size(); ++k)
            EXPECT_EQ(read.messages[k], *message(0, frame[k], sizes[frame[k]])) << "message " << frame[k];
    }
}

TEST_F(WsConnectionTest, SendsFromOtherThreadsAndItsOwnArriveOnceAndInOrderPerThread) {
    constexpr std::uint32_t kEach = 2000;
    constexpr int kThreads = 3;  // thread 0 sends from the connection's own thread, in short handlers
    std::vector<std::thread> senders;
    for (int t = 1; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < kEach; ++i) conn->send(message(static_cast<std::uint8_t>(t), i));
        });
    senders.emplace_back([&] {
        for (std::uint32_t i = 0; i < kEach; i += 4)
            boost::asio::post(loops.executor(0), [&, i] {
                for (std::uint32_t k = i; k < i + 4; ++k) conn->send(message(0, k));
            });
    });
    std::vector<std::uint32_t> next(kThreads, 0);
    std::uint32_t total = 0;
    while (total < kThreads * kEach) {
        for (const Frame& m : readFrame().messages) {
            auto [t, seq] = idOf(m);
            ASSERT_LT(t, kThreads);
            ASSERT_EQ(seq, next[t]) << "thread " << t << " out of order";
            ++next[t];
            ++total;
        }
    }
    for (auto& s : senders) s.join();
}

}  // namespace
}  // namespace verdalis::server::realtime
