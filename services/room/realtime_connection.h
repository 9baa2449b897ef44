#pragma once
// The client end of one room or chat WebSocket, living on an I/O executor (normally the shared IoThread).
// It connects, upgrades, sends the first message (Authenticate), then keeps the link healthy:
// - a heartbeat goes out when nothing was sent for heartbeatIntervalMs (unless heartbeats are suspended,
//   which is how a paused app past its background keep-alive time goes silent);
// - hearing nothing for disconnectTimeoutMs ends the link with "ClientTimeout";
// - a Disconnect notice from the server gives the cause reported when the link ends.
// Outgoing messages wait in a queue that is written every sendIntervalMs, or at once on flush().
// Callbacks run on the I/O strand; onClosed runs exactly once, after which nothing else is called.
// While the process's network gate is down (services/net/network_gate.h) a connect fails at once with
// "ExceptionOnConnect", and a gate going down ends an open link with "ClientTimeout", as the silence of a
// lost network would once the time-out ran out.

#include "protocol/wire_writer.h"
#include "services/net/network_gate.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace verdalis::services {

struct ConnectionOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    std::string path;
    int connectTimeoutMs = 5000;
    int heartbeatIntervalMs = 1000;
    int disconnectTimeoutMs = 10000;
    // Queued traffic is written at this period; 0 writes each message as soon as it is queued.
    int sendIntervalMs = 10;
    // Messages queued and not yet written beyond which queue() refuses more.
    std::size_t maxQueuedMessages = 4096;
    std::size_t maxFrameBytes = 4 * 1024 * 1024;
};

class RealtimeConnection : public std::enable_shared_from_this<RealtimeConnection> {
public:
    struct Callbacks {
        // Every notice except Heartbeat/Disconnect; false when the bytes are not a notice, which closes the
        // link with "ProtocolError".
        std::function<bool(std::span<const std::uint8_t>)> onMessage;
        std::function<void(const std::string& cause, const std::string& message)> onClosed;
    };

    RealtimeConnection(boost::asio::any_io_executor executor, ConnectionOptions options, Callbacks callbacks);

    // Starts connecting; `first` is written right after the upgrade. Call once.
    void open(protocol::Bytes first);
    // Thread-safe. False when the link is closing or the queue is full.
    bool queue(protocol::Bytes message);
    // Thread-safe: write everything queued now.
    void flush();
    // Thread-safe: end the link locally; onClosed reports `cause`.
    void close(std::string cause);
    // Thread-safe: stop or resume sending heartbeats (the link then times out at the server).
    void suspendHeartbeats(bool suspended) { heartbeatsSuspended_ = suspended; }
    std::size_t queuedMessages() const { return queued_.load(); }

private:
    using Clock = std::chrono::steady_clock;
    boost::asio::awaitable<void> run(protocol::Bytes first);
    boost::asio::awaitable<void> writeLoop();
    boost::asio::awaitable<void> timerLoop();
    void startWriting();
    void takePending();
    void handle(std::span<const std::uint8_t> bytes);
    void end(std::string cause, std::string message);

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    ConnectionOptions options_;
    Callbacks callbacks_;
    boost::asio::steady_timer timer_;

    std::mutex mutex_;  // guards pending_
    std::deque<protocol::Bytes> pending_;
    std::atomic<std::size_t> queued_{0};
    std::atomic<bool> closing_{false};
    std::atomic<bool> heartbeatsSuspended_{false};

    // Strand-only.
    struct Outgoing {
        protocol::Bytes bytes;
        bool counted = false;  // counts toward maxQueuedMessages until written
    };
    std::deque<Outgoing> writing_;
    bool writeActive_ = false;
    std::string closeCause_;  // set by close(): written after the queue drains
    Clock::time_point closeRequested_;
    bool open_ = false;
    bool ended_ = false;
    std::string serverCause_;
    std::string serverMessage_;
    Clock::time_point lastReceived_;
    Clock::time_point lastSent_;
    Clock::time_point lastFlush_;
    net::NetworkGate::Watch gateWatch_;
};

}  // namespace verdalis::services
