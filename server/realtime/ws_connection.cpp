/*
 * Runs one WebSocket connection on a single executor, so most of its state needs no lock. A read
 * loop accepts the upgrade, then checks each incoming message and passes it to the service.
 * Outgoing messages gather in a queue, from which one write at a time takes either a single
 * message or several joined as a Batch; the end of each write starts the next. A timer loop beside
 * them watches for stalled writes, missing authentication and silence, and sends heartbeats. Calls
 * from other threads enter by a locked hand-over or a post. Ending the read loop is what ends the
 * connection: whichever side closes, the socket's failure brings that loop to the final clean-up.
 */
#include "server/realtime/ws_connection.h"

#include "server/net/server_log.h"

#include "protocol/limits.h"
#include "protocol/room_messages.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace verdalis::server::realtime {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::as_tuple;
using asio::use_awaitable;

namespace {
// Batches stay well under the frame limit; an element must fit a batch string.
constexpr std::size_t kMaxBatchBytes = 64 * 1024;
constexpr std::size_t kMaxBatchedMessageBytes = protocol::kMaxStringBytes;

// Encoded once, on first use; the language makes that initialisation thread-safe. The bytes are
// immutable, so connections on different threads can queue the same buffer.
SharedBytes heartbeatBytes() {
    static const SharedBytes bytes = std::make_shared<const protocol::Bytes>(
        protocol::room::encode(protocol::room::Notice{protocol::room::Heartbeat{}}));
    return bytes;
}
}  // namespace

// The executor is taken from the stream before its socket is released, and the timer is built from
// executor_, so executor_ must stay declared ahead of both ws_ and heartbeatTimer_. No loop can
// start here, because shared_from_this() works only once a shared_ptr owns the object.
WsConnection::WsConnection(beast::tcp_stream stream, const RealtimeSettings& settings,
                           std::size_t maxFrameBytes, ConnectionLease lease, std::string service)
    : executor_(stream.get_executor()),
      ws_(stream.release_socket()),
      settings_(settings),
      maxFrameBytes_(maxFrameBytes),
      lease_(std::move(lease)),
      heartbeatTimer_(executor_),
      service_(std::move(service)) {
    beast::error_code ec;
    auto endpoint = ws_.next_layer().remote_endpoint(ec);
    // A peer that has already gone has no endpoint to report; remote_ then stays empty and the
    // upgrade fails later in the read loop.
    if (!ec) remote_ = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
    serverLog("info", "connection opened", {{"service", service_}, {"remote", remote_}});
}

void WsConnection::markAuthenticated(const std::string& user) {
    {
        std::lock_guard lock(userMutex_);
        user_ = user;
    }
    // Set after the name is stored. The flag is atomic because the heartbeat loop reads it without
    // taking userMutex_.
    authenticated_ = true;
}

std::string WsConnection::userForLog() const {
    std::lock_guard lock(userMutex_);
    return user_;
}

void WsConnection::start(beast::http::request<beast::http::string_body> request, Callbacks callbacks) {
    // Stored before the coroutine is spawned, since the read loop may run on another thread at
    // once and calls them.
    callbacks_ = std::move(callbacks);
    asio::co_spawn(
        executor_,
        [self = shared_from_this(), req = std::move(request)]() mutable {
            return self->readLoop(std::move(req));
        },
        asio::detached);
}

asio::awaitable<void> WsConnection::readLoop(beast::http::request<beast::http::string_body> request) {
    // Held in the coroutine's frame, so the connection outlives the owner's last reference until
    // the loop has ended.
    auto self = shared_from_this();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(5);
    timeouts.idle_timeout = websocket::stream_base::none();  // our own heartbeats decide liveness
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.read_message_max(maxFrameBytes_);
    ws_.binary(true);
    ws_.auto_fragment(false);

    // Errors come back as values here and in the reads below. An exception would leave the
    // coroutine without reaching finish(), and onClosed would not run.
    auto [acceptError] = co_await ws_.async_accept(request, as_tuple(use_awaitable));
    if (acceptError) {
        finish();
        co_return;
    }
    // Until now startWrite() and scheduleWrite() refuse to write, so messages sent during the
    // handshake have stayed in queue_; the startWrite() below sends them.
    open_ = true;
    // All the clocks must be set before the heartbeat loop runs, or its first comparison would
    // measure from the clock's epoch and find every time-out expired.
    started_ = lastReceived_ = lastSent_ = tokensAt_ = Clock::now();
    tokens_ = settings_.maxBurst;
    asio::co_spawn(
        executor_, [self] { return self->heartbeatLoop(); }, asio::detached);
    startWrite();

    beast::flat_buffer buffer;
    for (;;) {
        auto [ec, n] = co_await ws_.async_read(buffer, as_tuple(use_awaitable));
        if (ec) {
            if (ec == websocket::error::message_too_big)
                closeOnStrand("FrameTooLarge",
                              "a message exceeds " + std::to_string(maxFrameBytes_) + " bytes");
            break;
        }
        lastReceived_ = Clock::now();
        if (closing_) {
            buffer.consume(n);
            continue;  // drain until the peer answers our close
        }
        auto data = buffer.cdata();
        // A flat_buffer is contiguous, so one span covers the message. It points into the buffer
        // and is valid only until the consume() below: a receiver must copy what it keeps.
        std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data.data()), data.size());
        if (!ws_.got_binary()) {
            closeOnStrand("BadRequest", "only binary messages are accepted");
        } else if (!bytes.empty() && bytes[0] == protocol::room::Batch::kOp) {
            deliverBatch(bytes);
        } else {
            deliver(bytes);
        }
        buffer.consume(n);
    }
    finish();
}

// Each message pays one token, whether it came alone or inside a batch: a batch of ten costs ten.
void WsConnection::deliver(std::span<const std::uint8_t> bytes) {
    if (closing_) return;
    if (!takeToken()) {
        closeOnStrand("RateLimited",
                      "more than " + std::to_string(settings_.maxRequestsPerSecond) + " requests per second");
        return;
    }
    callbacks_.onMessage(bytes);
}

// Messages are checked and delivered one by one, so those ahead of a bad element have already
// reached the service when the connection closes. Refusing a batch inside a batch keeps the depth
// at one.
void WsConnection::deliverBatch(std::span<const std::uint8_t> bytes) {
    auto request = protocol::room::decodeRequest(bytes);
    if (!request || !std::holds_alternative<protocol::room::Batch>(*request)) {
        closeOnStrand("BadRequest", "malformed batch");
        return;
    }
    for (const std::string& m : std::get<protocol::room::Batch>(*request).messages) {
        std::span<const std::uint8_t> inner(reinterpret_cast<const std::uint8_t*>(m.data()), m.size());
        if (inner.empty() || inner[0] == protocol::room::Batch::kOp) {
            closeOnStrand("BadRequest", "a batch holds whole messages only");
            return;
        }
        deliver(inner);
        // Delivery can close the connection, by running out of tokens or by a reply that overflows
        // the send queue; the rest of the batch is then dropped.
        if (closing_) return;
    }
}

// A token bucket refilled by elapsed time. At 20 requests per second, 100 ms add 2 tokens, never
// beyond maxBurst. Fractions are kept, and tokensAt_ moves on even when the request is refused, so
// no stretch of time is counted twice.
bool WsConnection::takeToken() {
    auto now = Clock::now();
    double elapsed = std::chrono::duration<double>(now - tokensAt_).count();
    tokensAt_ = now;
    tokens_ = std::min<double>(settings_.maxBurst, tokens_ + elapsed * settings_.maxRequestsPerSecond);
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
}

asio::awaitable<void> WsConnection::heartbeatLoop() {
    auto self = shared_from_this();
    const auto interval = std::chrono::milliseconds(settings_.heartbeatIntervalMs);
    const auto writeTimeout = std::chrono::milliseconds(settings_.writeTimeoutMs);
    // The time-outs are only looked at once per tick, so a tick of at most a quarter of each keeps
    // the delay small. With a heartbeat of 15000 ms and time-outs of 45000 (silent), 10000 (auth)
    // and 20000 (write), the tick is 2500 ms. The 10 ms floor keeps tiny settings from making the
    // loop spin.
    const auto tick =
        std::max(std::chrono::milliseconds(10),
                 std::min({interval, std::chrono::milliseconds(settings_.silentTimeoutMs / 4),
                           std::chrono::milliseconds(settings_.authTimeoutMs / 4), writeTimeout / 4}));
    for (;;) {
        heartbeatTimer_.expires_after(tick);
        auto [ec] = co_await heartbeatTimer_.async_wait(as_tuple(use_awaitable));
        // Both tests are needed: finish() cancels a pending wait, but a wait that had already
        // expired completes without an error.
        if (ec || finished_) co_return;
        auto now = Clock::now();
        if ((writing_ && now - writeStarted_ > writeTimeout) ||
            (closing_ && now - closingSince_ > writeTimeout)) {
            // The peer has stopped reading: the pending read and write fail, and the read loop finishes.
            beast::error_code ignored;
            ws_.next_layer().close(ignored);
            co_return;
        }
        if (closing_) continue;
        if (!authenticated_ && now - started_ > std::chrono::milliseconds(settings_.authTimeoutMs)) {
            closeOnStrand("NotAuthenticated",
                          "no authentication within " + std::to_string(settings_.authTimeoutMs) + " ms");
            co_return;
        }
        if (now - lastReceived_ > std::chrono::milliseconds(settings_.silentTimeoutMs)) {
            closeOnStrand("ServerTimeout",
                          "nothing received for " + std::to_string(settings_.silentTimeoutMs) + " ms");
            co_return;
        }
        // Any completed write renews lastSent_, so a heartbeat is queued only after a whole
        // interval without one.
        if (now - lastSent_ >= interval) enqueue({heartbeatBytes(), false});
    }
}

// The executors the transport gives a connection: a strand of an I/O context, or an event loop's own
// context. Any other (a strand of a type-erased executor) takes the locked hand-over, which is always right.
bool WsConnection::onOwnThread() const {
    if (const auto* loop = executor_.target<asio::io_context::executor_type>())
        return loop->running_in_this_thread();
    if (const auto* strand = executor_.target<asio::strand<asio::io_context::executor_type>>())
        return strand->running_in_this_thread();
    return false;
}

void WsConnection::send(SharedBytes bytes) {
    if (onOwnThread()) {
        // Sends from elsewhere that are still waiting go first, so this thread's own order holds too.
        if (incomingWaiting_.load(std::memory_order_acquire)) drainIncoming();
        // Tested after the drain, because draining can overflow the queue and close the
        // connection.
        if (closing_ || finished_) return;
        enqueue({std::move(bytes), false});
        return;
    }
    {
        std::lock_guard lock(incomingMutex_);
        incoming_.push_back(std::move(bytes));
        incomingWaiting_.store(true, std::memory_order_release);
        if (drainPosted_) return;
        drainPosted_ = true;
    }
    asio::post(executor_, [self = shared_from_this()] { self->drainIncoming(); });
}

void WsConnection::drainIncoming() {
    {
        // The swap and the clearing of drainPosted_ share one critical section: a message is
        // either in the batch taken here or finds the flag false and posts a new drain. A posted
        // drain may find nothing left if a send on the connection's own thread came first.
        std::lock_guard lock(incomingMutex_);
        draining_.swap(incoming_);
        drainPosted_ = false;
        incomingWaiting_.store(false, std::memory_order_relaxed);
    }
    if (!closing_ && !finished_)
        for (SharedBytes& bytes : draining_) enqueue({std::move(bytes), false});
    draining_.clear();
}

void WsConnection::close(std::string cause, std::string message) {
    // Posted even from the connection's own executor, so the closing state does not change in the
    // middle of the caller's handler.
    asio::post(executor_,
               [self = shared_from_this(), cause = std::move(cause), message = std::move(message)]() mutable {
                   self->closeOnStrand(std::move(cause), std::move(message));
               });
}

void WsConnection::closeOnStrand(std::string cause, std::string message) {
    // The first cause wins; later ones are neither logged nor sent.
    if (closing_ || finished_) return;
    // A refusal or a fault of the client is a warning for the operator; the rest are the service's routine.
    const bool refusal = cause != "Replaced" && cause != "ServerShutdown";
    serverLog(refusal ? "warn" : "info", "closing connection",
              {{"service", service_},
               {"remote", remote_},
               {"user", userForLog()},
               {"cause", cause},
               {"reason", message}});
    closeCause_ = cause;
    protocol::room::Disconnect notice{std::move(cause), std::move(message)};
    auto bytes =
        std::make_shared<const protocol::Bytes>(protocol::room::encode(protocol::room::Notice{notice}));
    // What a dropped client has not read yet is lost anyway; the Disconnect goes first.
    queue_.clear();
    queuedBytes_ = 0;
    enqueue({std::move(bytes), true});
    closing_ = true;
    closingSince_ = Clock::now();
}

void WsConnection::enqueue(Outgoing item) {
    if (finished_) return;
    queuedBytes_ += item.bytes->size();
    queue_.push_back(std::move(item));
    // queuedBytes_ covers queue_ only, not the write in flight. On overflow closeOnStrand()
    // discards the whole queue, this item included, and schedules the Disconnect's write itself,
    // hence the return.
    if (queuedBytes_ > settings_.maxQueuedBytes && !closing_) {
        closeOnStrand("SendQueueFull", "the client does not read fast enough");
        return;
    }
    scheduleWrite();
}

// The write starts once the handler that queued the message has returned, so that what else it queues for
// this socket (the other events of a Batch just read, a reply and its notices) goes out in the same write.
void WsConnection::scheduleWrite() {
    // Nothing is lost by returning: a running write calls startWrite() when it ends, and the read
    // loop does so after the handshake.
    if (writing_ || writeScheduled_ || !open_ || finished_) return;
    writeScheduled_ = true;
    asio::post(executor_, [self = shared_from_this()] {
        self->writeScheduled_ = false;
        self->startWrite();
    });
}

// At most one write in flight; completions run on the connection's executor and start the next one.
void WsConnection::startWrite() {
    if (writing_ || !open_ || finished_ || queue_.empty()) return;
    writing_ = true;
    writeStarted_ = Clock::now();
    // async_write sees only a view of the bytes, so inFlight_ owns them until onWritten().
    inFlight_ = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= inFlight_.bytes->size();
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWritten(ec); };
    // Messages that queued up behind the last write go out together as one Batch, written straight from the
    // messages' own bytes behind a header and their length prefixes.
    auto batchable = [](const Outgoing& o) {
        return !o.closeAfter && o.bytes->size() <= kMaxBatchedMessageBytes;
    };
    // A message with no suitable neighbour goes out as it is, not as a Batch of one. A closeAfter
    // item always travels alone, so the close follows exactly that message.
    if (queue_.empty() || !batchable(inFlight_) || !batchable(queue_.front()) ||
        inFlight_.bytes->size() + queue_.front().bytes->size() > kMaxBatchBytes) {
        ws_.async_write(asio::buffer(*inFlight_.bytes), std::move(done));
        return;
    }
    batchParts_.push_back(std::move(inFlight_.bytes));
    std::size_t total = batchParts_.back()->size();
    // Takes from the front only, which keeps the order. The total counts message bytes, not
    // prefixes: at 65000, a further 600 bytes would make 65600, over 65536, and that message waits
    // for the next write.
    while (!queue_.empty() && batchable(queue_.front()) &&
           total + queue_.front().bytes->size() <= kMaxBatchBytes) {
        total += queue_.front().bytes->size();
        queuedBytes_ -= queue_.front().bytes->size();
        batchParts_.push_back(std::move(queue_.front().bytes));
        queue_.pop_front();
    }
    // The Batch's wire form, as protocol::room::encodeBatch writes it: its op, the count, then each message
    // behind its length. The prefixes are written into the reused buffer, the messages are not copied.
    protocol::WireWriter prefixes;
    prefixes.bytes().swap(batchPrefixes_);
    prefixes.bytes().clear();
    prefixes.u8(protocol::room::Batch::kOp);
    prefixes.u32(static_cast<std::uint32_t>(batchParts_.size()));
    for (const SharedBytes& part : batchParts_) prefixes.u32(static_cast<std::uint32_t>(part->size()));
    batchPrefixes_.swap(prefixes.bytes());
    batchBuffers_.clear();
    // Pointers are taken only now that the prefixes are complete, since growth could move them.
    // The header is 5 bytes (op 1, count 4), and length i sits at 5 + 4 * i. Two messages of 100
    // and 200 bytes give five buffers: header, length at 5, message, length at 9, message, 313
    // bytes in all.
    batchBuffers_.emplace_back(batchPrefixes_.data(), 5);
    for (std::size_t i = 0; i < batchParts_.size(); ++i) {
        batchBuffers_.emplace_back(batchPrefixes_.data() + 5 + 4 * i, 4);
        batchBuffers_.emplace_back(batchParts_[i]->data(), batchParts_[i]->size());
    }
    // The span refers to batchBuffers_ itself, so that vector, the prefixes and the parts must
    // stay untouched until onWritten(); writing_ ensures it by holding off another startWrite().
    ws_.async_write(std::span<const asio::const_buffer>(batchBuffers_), std::move(done));
}

void WsConnection::onWritten(beast::error_code ec) {
    writing_ = false;
    bool closeAfter = inFlight_.closeAfter;
    inFlight_ = {};
    batchParts_.clear();
    if (ec || finished_) {
        beast::error_code ignored;
        // Closing the socket makes the pending read fail, and the read loop then calls finish();
        // it is not called from here.
        ws_.next_layer().close(ignored);
        return;
    }
    lastSent_ = Clock::now();
    if (closeAfter) {
        writing_ = true;  // nothing else is written after the close
        writeStarted_ = Clock::now();
        ws_.async_close(websocket::close_code::policy_error, [self = shared_from_this()](beast::error_code) {
            beast::error_code ignored;
            self->ws_.next_layer().close(ignored);
        });
        return;
    }
    startWrite();
}

void WsConnection::finish() {
    if (finished_) return;
    // Set first, so that handlers still posted or pending see it and do nothing more.
    finished_ = true;
    serverLog("info", "connection closed",
              {{"service", service_},
               {"remote", remote_},
               {"user", userForLog()},
               {"by", closeCause_.empty() ? "client" : "server"}});
    heartbeatTimer_.cancel();
    beast::error_code ignored;
    ws_.next_layer().close(ignored);
    queue_.clear();
    if (callbacks_.onClosed) callbacks_.onClosed();
    // Releases whatever the callbacks captured, which could otherwise keep objects alive that in
    // turn hold this connection. The lease goes last, after the socket is closed and the service
    // has been told.
    callbacks_ = {};
    lease_.reset();
}

}  // namespace verdalis::server::realtime
