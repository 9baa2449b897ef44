/*
 * Runs one WebSocket link as three coroutines on a single strand: run() connects, upgrades and
 * then reads, writeLoop() sends frames and performs the close handshake, and timerLoop() moves
 * queued messages on, adds heartbeats and watches for silence. Callers on other threads leave
 * messages in pending_ under the mutex, and flush() and close() post their work to the strand.
 * Whichever coroutine meets the end first calls end(), which closes the socket and reports one
 * cause.
 */
#include "services/room/realtime_connection.h"

#include "protocol/limits.h"
#include "protocol/room_messages.h"
#include "services/room/disconnect_cause.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

namespace verdalis::services {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace room = protocol::room;
using asio::as_tuple;
using asio::use_awaitable;

namespace {
// Batches stay well under the server's frame limit; an element must fit a batch string.
constexpr std::size_t kMaxBatchBytes = 64 * 1024;
// writeLoop() sends a longer message as a frame of its own.
constexpr std::size_t kMaxBatchedMessageBytes = protocol::kMaxStringBytes;
}  // namespace

// The stream and the timer are built on strand_, so it must stay declared before them.
RealtimeConnection::RealtimeConnection(asio::any_io_executor executor, ConnectionOptions options,
                                       Callbacks callbacks)
    : strand_(asio::make_strand(executor)),
      ws_(strand_),
      options_(std::move(options)),
      callbacks_(std::move(callbacks)),
      timer_(strand_) {}

void RealtimeConnection::open(protocol::Bytes first) {
    // Once the run is spawned it may fail on the I/O thread and end before this returns (a refused connect
    // takes microseconds), and the owner may let go of the connection from inside onClosed: this call keeps
    // it alive until it has finished with its members.
    auto held = shared_from_this();
    asio::co_spawn(
        strand_, [held, first = std::move(first)]() mutable { return held->run(std::move(first)); },
        asio::detached);
    // Posted after the run, so a gate already down is met by the run's own check first.
    std::weak_ptr<RealtimeConnection> weak = held;
    // The watch belongs to the connection, so it refers back to it weakly, and it carries its own
    // copy of the strand to post on.
    gateWatch_ = net::NetworkGate::watch([weak, strand = strand_] {
        asio::post(strand, [weak] {
            if (auto self = weak.lock())
                self->end(self->open_ ? kClientTimeout : kExceptionOnConnect, net::kNetworkDown);
        });
    });
}

asio::awaitable<void> RealtimeConnection::run(protocol::Bytes first) {
    auto self = shared_from_this();
    if (!net::NetworkGate::allowsConnect()) {
        end(kExceptionOnConnect, net::kNetworkDown);
        co_return;
    }
    asio::ip::tcp::resolver resolver(strand_);
    auto [resolveError, endpoints] = co_await resolver.async_resolve(
        options_.host, std::to_string(options_.port), as_tuple(use_awaitable));
    // close() cannot cancel the resolver, so a close during the lookup is noticed here. end() sets
    // closing_ too: a gate that dropped meanwhile also stops the run, and this second end() does
    // nothing.
    if (resolveError || closing_) {
        end(closing_ ? kDisconnectByClientLogic : kExceptionOnConnect, resolveError.message());
        co_return;
    }
    auto& tcp = beast::get_lowest_layer(ws_);
    // One deadline covers the TCP connect and the upgrade together: of 5000 ms, a connect that
    // takes 3000 leaves 2000 for the upgrade. The lookup is not counted.
    tcp.expires_after(std::chrono::milliseconds(options_.connectTimeoutMs));
    auto [connectError, endpoint] = co_await tcp.async_connect(endpoints, as_tuple(use_awaitable));
    if (connectError || closing_) {
        end(closing_ ? kDisconnectByClientLogic : kExceptionOnConnect, connectError.message());
        co_return;
    }
    tcp.socket().set_option(asio::ip::tcp::no_delay(true));
    auto [handshakeError] = co_await ws_.async_handshake(options_.host + ":" + std::to_string(options_.port),
                                                         options_.path, as_tuple(use_awaitable));
    if (handshakeError || closing_) {
        end(closing_ ? kDisconnectByClientLogic : kExceptionOnConnect, handshakeError.message());
        co_return;
    }
    // The connect deadline would otherwise still be running and end the open link.
    tcp.expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(2);
    // Beast's own idle time-out and pings stay off because timerLoop() does both jobs with the
    // protocol's messages.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.binary(true);
    ws_.auto_fragment(false);
    // A longer message makes the read fail, which ends the link in the error branch below.
    ws_.read_message_max(options_.maxFrameBytes);

    open_ = true;
    // The clocks start now; left at their default values they would look like a long silence on
    // the first tick.
    lastReceived_ = lastSent_ = lastFlush_ = Clock::now();
    // Goes straight into writing_, ahead of anything queue() accepted during the connect: pending_
    // is not moved over until open_ is set.
    writing_.push_back({std::move(first), false});
    startWriting();
    asio::co_spawn(
        strand_, [self] { return self->timerLoop(); }, asio::detached);

    beast::flat_buffer buffer;
    for (;;) {
        auto [ec, n] = co_await ws_.async_read(buffer, as_tuple(use_awaitable));
        if (ec) {
            // end() closed the socket and has already reported, so this failed read is only its
            // echo. Otherwise the server's stated cause comes before a local close, and a local
            // close before a plain loss.
            if (ended_) co_return;
            if (!serverCause_.empty())
                end(serverCause_, serverMessage_);
            else if (!closeCause_.empty())
                end(closeCause_, "");
            else
                end(kServerDisconnect, ec.message());
            co_return;
        }
        lastReceived_ = Clock::now();
        auto data = buffer.cdata();
        std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data.data()), data.size());
        if (!bytes.empty() && bytes[0] == room::Batch::kOp) {
            auto notice = room::decodeNotice(bytes);
            if (!notice || !std::holds_alternative<room::Batch>(*notice)) {
                end(kProtocolError, "malformed batch");
                co_return;
            }
            for (const std::string& m : std::get<room::Batch>(*notice).messages) {
                std::span<const std::uint8_t> inner(reinterpret_cast<const std::uint8_t*>(m.data()),
                                                    m.size());
                if (inner.empty() || inner[0] == room::Batch::kOp) {
                    end(kProtocolError, "a batch holds whole messages only");
                    co_return;
                }
                handle(inner);
            }
        } else {
            handle(bytes);
        }
        // For a plain message the span given to handle() points into this buffer, so it is
        // released only after the handler returns.
        buffer.consume(n);
    }
}

// A heartbeat needs no action, since run() has already renewed lastReceived_. A Disconnect is only
// recorded; run() reports it once the read fails.
void RealtimeConnection::handle(std::span<const std::uint8_t> bytes) {
    std::uint8_t op = bytes.empty() ? 0 : bytes[0];
    if (op == room::Heartbeat::kOp) return;
    if (op == room::Disconnect::kOp) {
        auto notice = room::decodeNotice(bytes);
        if (notice && std::holds_alternative<room::Disconnect>(*notice)) {
            auto& d = std::get<room::Disconnect>(*notice);
            serverCause_ = d.cause.empty() ? kServerDisconnect : d.cause;
            serverMessage_ = d.message;
        }
        return;
    }
    if (!ended_ && callbacks_.onMessage && !callbacks_.onMessage(bytes)) close(kProtocolError);
}

bool RealtimeConnection::queue(protocol::Bytes message) {
    if (closing_) return false;
    {
        // The check and the increment share the lock, so two callers cannot both take the last
        // slot. queued_ covers pending_, writing_ and the frame being written: with a limit of
        // 4096, the next message is refused until a write completes.
        std::lock_guard lock(mutex_);
        if (queued_.load() >= options_.maxQueuedMessages) return false;
        pending_.push_back(std::move(message));
        ++queued_;
    }
    if (options_.sendIntervalMs == 0) flush();
    return true;
}

void RealtimeConnection::flush() {
    asio::post(strand_, [self = shared_from_this()] {
        // Before the link is open the messages stay in pending_, and timerLoop() or a later flush
        // picks them up.
        if (!self->open_ || self->ended_) return;
        self->takePending();
        self->startWriting();
    });
}

void RealtimeConnection::takePending() {
    std::lock_guard lock(mutex_);
    for (auto& m : pending_) writing_.push_back({std::move(m), true});
    pending_.clear();
    // A manual flush restarts the send period too.
    lastFlush_ = Clock::now();
}

void RealtimeConnection::startWriting() {
    // A WebSocket stream takes one write at a time, so there is one writeLoop(); it looks at
    // writing_ again after each frame and finds what was added meanwhile. With an empty queue it
    // still starts when a close is due.
    if (writeActive_ || ended_ || (writing_.empty() && closeCause_.empty())) return;
    writeActive_ = true;
    asio::co_spawn(
        strand_, [self = shared_from_this()] { return self->writeLoop(); }, asio::detached);
}

asio::awaitable<void> RealtimeConnection::writeLoop() {
    auto self = shared_from_this();
    while (!writing_.empty() && !ended_) {
        // Everything queued goes out as one Batch when there is more than one message.
        std::size_t counted = 0;
        protocol::Bytes frame;
        if (writing_.size() > 1) {
            std::vector<protocol::Bytes> taken;
            std::vector<std::span<const std::uint8_t>> parts;
            std::size_t total = 0;
            // Takes messages from the front while they fit. With 30000, 30000 and 10000 bytes,
            // each within the string limit, the third would make 70000, over 65536, so two go in
            // this batch and the third in the next frame.
            while (!writing_.empty() && writing_.front().bytes.size() <= kMaxBatchedMessageBytes &&
                   total + writing_.front().bytes.size() <= kMaxBatchBytes) {
                total += writing_.front().bytes.size();
                counted += writing_.front().counted ? 1 : 0;
                taken.push_back(std::move(writing_.front().bytes));
                writing_.pop_front();
            }
            for (const auto& t : taken) parts.emplace_back(t);
            if (taken.size() == 1)
                frame = std::move(taken[0]);
            else if (!taken.empty())
                frame = room::encodeBatch(parts);
        }
        // Reached when one message waits or the first is too long for a batch. It goes out
        // unwrapped and the order is kept.
        if (frame.empty()) {
            counted = writing_.front().counted ? 1 : 0;
            frame = std::move(writing_.front().bytes);
            writing_.pop_front();
        }
        // `frame` lives in the coroutine, so the buffer stays valid while the write is suspended.
        auto [ec, n] = co_await ws_.async_write(asio::buffer(frame), as_tuple(use_awaitable));
        queued_ -= counted;
        if (ec) break;
        lastSent_ = Clock::now();
    }
    if (!closeCause_.empty() && !ended_) {
        co_await ws_.async_close(websocket::close_code::normal, as_tuple(use_awaitable));
        end(closeCause_, "");
    }
    writeActive_ = false;
}

asio::awaitable<void> RealtimeConnection::timerLoop() {
    auto self = shared_from_this();
    const auto heartbeat = std::chrono::milliseconds(options_.heartbeatIntervalMs);
    const auto silence = std::chrono::milliseconds(options_.disconnectTimeoutMs);
    const auto sendPeriod = std::chrono::milliseconds(std::max(options_.sendIntervalMs, 1));
    // The tick is the shortest of the periods, at most 100 ms: a send interval of 10 ticks every
    // 10 ms, one of 500 every 100 ms, so that time-outs are still noticed promptly.
    const auto tick = std::min({sendPeriod, heartbeat, std::chrono::milliseconds(100)});
    while (!ended_) {
        timer_.expires_after(tick);
        auto [ec] = co_await timer_.async_wait(as_tuple(use_awaitable));
        if (ec || ended_) co_return;
        auto now = Clock::now();
        // Tested before the silence, so a link being closed reports the cause given to close().
        if (!closeCause_.empty() && now - closeRequested_ > std::chrono::seconds(1)) {
            // The close handshake has had its chance.
            end(closeCause_, "");
            co_return;
        }
        if (now - lastReceived_ > silence) {
            end(kClientTimeout, "nothing heard for " + std::to_string(options_.disconnectTimeoutMs) + " ms");
            co_return;
        }
        // After a close request nothing more is taken, because close() has already moved the queue
        // over.
        if (now - lastFlush_ >= sendPeriod && closeCause_.empty()) takePending();
        // Any write renews lastSent_, so a heartbeat is added only to an idle link. Suspension
        // stops heartbeats alone; queued messages still go out.
        if (!heartbeatsSuspended_ && now - lastSent_ >= heartbeat && writing_.empty() && closeCause_.empty())
            writing_.push_back({room::encode(room::Request{room::Heartbeat{}}), false});
        startWriting();
    }
}

void RealtimeConnection::close(std::string cause) {
    // Set on the calling thread, so queue() refuses from now on, even before the posted part runs.
    closing_ = true;
    asio::post(strand_, [self = shared_from_this(), cause = std::move(cause)] {
        if (self->ended_) return;
        if (!self->open_) {
            // Still connecting: the connect steps see closing_ and end with the app's cause.
            beast::get_lowest_layer(self->ws_).cancel();
            return;
        }
        // The first close decides the cause.
        if (!self->closeCause_.empty()) return;
        // Whatever was queued before the close still goes out, then the close handshake.
        self->takePending();
        self->closeCause_ = cause.empty() ? kDisconnectByClientLogic : cause;
        self->closeRequested_ = Clock::now();
        self->startWriting();
    });
}

// Strand only. The first call wins and later ones return at once, so callers need not check ended_
// themselves. Cancelling the timer and closing the socket wake the suspended coroutines, which
// then finish and release the connection.
void RealtimeConnection::end(std::string cause, std::string message) {
    if (ended_) return;
    ended_ = true;
    closing_ = true;
    timer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    {
        std::lock_guard lock(mutex_);
        pending_.clear();
    }
    writing_.clear();
    queued_ = 0;
    // Moved out and cleared before the call, so what the callbacks captured is freed even while a
    // coroutine still holds the connection.
    auto onClosed = std::move(callbacks_.onClosed);
    callbacks_ = {};
    if (onClosed) onClosed(cause, message);
}

}  // namespace verdalis::services
