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
    conn = std::make_shared<RealtimeConnection>(
        io, options_,
        RealtimeConnection::Callbacks{[weak, gen](std::span<const std::uint8_t> bytes) {
                                          auto self = weak.lock();
                                          if (self && !self->received(gen, bytes) && self->conn)
                                              self->conn->close(kProtocolError);
                                      },
                                      [weak, gen](const std::string& cause, const std::string&) {
                                          if (auto self = weak.lock()) self->closed(gen, cause);
                                      }});
    conn->open(std::move(first));
}

bool RealtimeClientBase::queue(protocol::Bytes message) {
    return conn && ioReady && conn->queue(std::move(message));
}

void RealtimeClientBase::disconnect() {
    if (conn) conn->close(kDisconnectByClientLogic);
}

void RealtimeClientBase::shutdown() {
    alive_ = false;
    disconnect();
}

void RealtimeClientBase::closed(std::uint64_t gen, const std::string& cause) {
    ioReady = false;
    closedOnIo();
    deliver(gen, [this, cause] {
        conn.reset();
        ended(cause);
    });
}

}  // namespace verdalis::services
