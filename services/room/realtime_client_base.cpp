#include "services/room/realtime_client_base.h"

#include "services/room/disconnect_cause.h"

namespace verdalis::services {

RealtimeClientBase::RealtimeClientBase(ConnectionOptions options, NotificationDispatch dispatch,
                                       boost::asio::any_io_executor executor)
    : io(std::move(executor)), options_(std::move(options)), dispatch_(std::move(dispatch)) {}

void RealtimeClientBase::open(protocol::Bytes first) {
    std::uint64_t gen = ++generation_;
    ioReady = false;
    std::weak_ptr<RealtimeClientBase> weak = weak_from_this();
    auto conn = std::make_shared<RealtimeConnection>(
        io, options_,
        // On the I/O strand: what the client holds (conn included) is the main thread's, so the connection
        // closes itself when the client finds the bytes are not a notice.
        RealtimeConnection::Callbacks{[weak, gen](std::span<const std::uint8_t> bytes) {
                                          auto self = weak.lock();
                                          return !self || self->received(gen, bytes);
                                      },
                                      [weak, gen](const std::string& cause, const std::string&) {
                                          if (auto self = weak.lock()) self->closed(gen, cause);
                                      }});
    {
        std::lock_guard lock(connMutex_);
        conn_ = conn;
    }
    conn->open(std::move(first));
}

std::shared_ptr<RealtimeConnection> RealtimeClientBase::connection() const {
    std::lock_guard lock(connMutex_);
    return conn_;
}

bool RealtimeClientBase::queue(protocol::Bytes message) {
    auto conn = connection();
    return conn && ioReady && conn->queue(std::move(message));
}

void RealtimeClientBase::flush() {
    if (auto conn = connection()) conn->flush();
}

void RealtimeClientBase::disconnect() {
    if (auto conn = connection()) conn->close(kDisconnectByClientLogic);
}

void RealtimeClientBase::shutdown() {
    alive_ = false;
    disconnect();
    // The connection lives on by its own handlers until its close completes. Deliveries still queued hold
    // this object, maybe past the I/O context; they must not hold the connection too, whose strand, socket
    // and timer belong to that context and may not be freed after it.
    std::lock_guard lock(connMutex_);
    conn_.reset();
}

void RealtimeClientBase::setServer(std::string host, std::uint16_t port) {
    options_.host = std::move(host);
    options_.port = port;
}

void RealtimeClientBase::closed(std::uint64_t gen, const std::string& cause) {
    // A connection replaced by a newer one (a client sent to another node) leaves the new one's flags be.
    if (isCurrent(gen)) {
        ioReady = false;
        closedOnIo();
    }
    deliver(gen, [this, cause] {
        {
            std::lock_guard lock(connMutex_);
            conn_.reset();
        }
        ended(cause);
    });
}

}  // namespace verdalis::services
