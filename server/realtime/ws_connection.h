#pragma once
// One client's WebSocket connection to the room or chat service. Runs on its stream's executor, which runs
// one handler at a time (the transport gives it a strand, or places it on an event loop's one thread): one
// read loop, at most one write in flight with a queue behind it, and a heartbeat timer. The owning service
// sees whole binary messages through onMessage (one at a time) and one onClosed when the connection is gone.
//
// What is queued while a write is in flight, or during the handler that queued it, goes out in one write as
// a Batch, gathered from the queued messages' own bytes: several messages ready for one socket cost one send.
//
// Besides the service's own checks, the connection enforces the transport limits: frame size, binary frames
// only, the request rate, the silent time-out and the bound on bytes queued for a slow reader. A violation
// sends a Disconnect notice naming the cause, then closes. A client that stops reading altogether cannot be
// told anything: once a write (the Disconnect's included) has waited longer than the write time-out the
// socket is closed under it, so the service hears onClosed all the same.

#include "protocol/wire_writer.h"
#include "server/realtime/realtime_settings.h"
#include "server/seams.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace verdalis::server::realtime {

using SharedBytes = std::shared_ptr<const protocol::Bytes>;

class WsConnection : public std::enable_shared_from_this<WsConnection> {
public:
    struct Callbacks {
        std::function<void(std::span<const std::uint8_t>)> onMessage;
        std::function<void()> onClosed;
    };

    // `lease` (the transport's place for this connection) is held until the connection is closed.
    // `service` names the service in the log lines of its opening and closing.
    WsConnection(boost::beast::tcp_stream stream, const RealtimeSettings& settings, std::size_t maxFrameBytes,
                 ConnectionLease lease = nullptr, std::string service = "realtime");

    // Accepts the upgrade request and starts the loops. Callbacks are kept until onClosed has run.
    void start(boost::beast::http::request<boost::beast::http::string_body> request, Callbacks callbacks);

    // Queues one binary message. Callable from any thread; order is kept per calling thread. From the
    // connection's own thread it is queued at once; from another it is handed over under a lock.
    void send(SharedBytes bytes);
    // Queues Disconnect{cause, message}, then closes. Later sends are dropped. Callable from any thread.
    void close(std::string cause, std::string message);
    // The service saw a valid Authenticate from `user`; before that the auth time-out applies.
    void markAuthenticated(const std::string& user);

    const std::string& remoteAddress() const { return remote_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Outgoing {
        SharedBytes bytes;
        bool closeAfter = false;
    };

    boost::asio::awaitable<void> readLoop(
        boost::beast::http::request<boost::beast::http::string_body> request);
    bool onOwnThread() const;
    void scheduleWrite();
    void startWrite();
    void onWritten(boost::beast::error_code ec);
    boost::asio::awaitable<void> heartbeatLoop();
    void enqueue(Outgoing item);
    void closeOnStrand(std::string cause, std::string message);
    void finish();
    bool takeToken();
    void deliver(std::span<const std::uint8_t> bytes);
    void deliverBatch(std::span<const std::uint8_t> bytes);

    boost::asio::any_io_executor executor_;  // the stream's: one handler at a time
    // On the bare socket: the transport's stream timer is not wanted (the heartbeat loop keeps the
    // time-outs), and each read and write skips its bookkeeping.
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    RealtimeSettings settings_;
    std::size_t maxFrameBytes_;
    Callbacks callbacks_;
    ConnectionLease lease_;
    std::string remote_;

    // Messages handed over by send() from other threads, moved into queue_ by one posted drain: under load
    // many sends share one post. `incomingWaiting_` lets a send on the connection's own thread see, without
    // the lock, that earlier ones from elsewhere are still to be drained.
    std::mutex incomingMutex_;
    std::vector<SharedBytes> incoming_;
    std::vector<SharedBytes> draining_;  // strand-only; swapped with incoming_ so neither is reallocated
    bool drainPosted_ = false;
    std::atomic<bool> incomingWaiting_{false};
    void drainIncoming();

    // Strand-only state (the stream's executor).
    std::deque<Outgoing> queue_;
    Outgoing inFlight_;
    // The write in flight when it is a Batch: its header and length prefixes, the messages it holds, and the
    // buffer sequence over both. Reused from write to write.
    std::vector<std::uint8_t> batchPrefixes_;
    std::vector<SharedBytes> batchParts_;
    std::vector<boost::asio::const_buffer> batchBuffers_;
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool writeScheduled_ = false;  // a startWrite is posted behind the handler that queued something
    bool closing_ = false;
    bool finished_ = false;
    bool open_ = false;
    Clock::time_point lastReceived_;
    Clock::time_point lastSent_;
    Clock::time_point started_;
    Clock::time_point writeStarted_;  // of the write in flight
    Clock::time_point closingSince_;
    double tokens_ = 0;
    Clock::time_point tokensAt_;
    boost::asio::steady_timer heartbeatTimer_;
    std::atomic<bool> authenticated_{false};
    std::string service_;
    // Set by the service's strand, read in the log lines on this connection's strand.
    mutable std::mutex userMutex_;
    std::string user_;
    std::string closeCause_;  // strand-only: the cause this side closed with, "" when the client ended it
    std::string userForLog() const;
};

}  // namespace verdalis::server::realtime
