#pragma once
// What the room and chat clients share around their RealtimeConnection. A client has at most one connection
// at a time; each open() starts a new generation, and whatever an earlier connection still reports (a late
// notice, its close) is dropped on the main thread, so game code only ever hears from the current one.
// Notices reach the main thread through the dispatch; after shutdown() nothing more is delivered.
//
// The client's Impl derives from this, is owned by a shared_ptr (the connection's callbacks hold it weakly, a
// delivery in flight strongly) and supplies:
// - received(): on the I/O strand, decodes one message and hands it on with deliver(); false when the bytes
//   are not a notice, which closes the connection with "ProtocolError";
// - closedOnIo(): on the I/O strand, when the current connection ended (clear flags that requests read);
//   one that was replaced by a newer open() no longer touches them;
// - ended(): on the main thread, when the current connection ended with `cause`; connection() is already
//   null.
// With inline notifications the "main thread" above is the I/O thread while requests come from the caller's,
// so the current connection and the generation are kept safe to read and replace from any thread.

#include "protocol/wire_writer.h"
#include "services/room/notification_dispatch.h"
#include "services/room/realtime_connection.h"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace verdalis::services {

// The connection part of a client's settings (RoomClientSettings, ChatClientSettings).
template <class Settings>
ConnectionOptions connectionOptions(const Settings& settings) {
    ConnectionOptions options;
    options.host = settings.host;
    options.port = settings.port;
    options.path = settings.path;
    options.connectTimeoutMs = settings.connectTimeoutMs;
    options.heartbeatIntervalMs = settings.heartbeatIntervalMs;
    options.disconnectTimeoutMs = settings.disconnectTimeoutMs;
    options.sendIntervalMs = settings.sendIntervalMs;
    options.maxQueuedMessages = settings.maxQueuedMessages;
    return options;
}

class RealtimeClientBase : public std::enable_shared_from_this<RealtimeClientBase> {
public:
    RealtimeClientBase(ConnectionOptions options, NotificationDispatch dispatch,
                       boost::asio::any_io_executor io);
    virtual ~RealtimeClientBase() = default;
    RealtimeClientBase(const RealtimeClientBase&) = delete;
    RealtimeClientBase& operator=(const RealtimeClientBase&) = delete;

    // Main thread. Opens a new connection, of a new generation, that writes `first` (the Authenticate) once
    // upgraded. The caller makes sure the previous connection, if any, has ended.
    void open(protocol::Bytes first);
    // Main thread. Queues a request; false when not connected, not yet authenticated or the queue is full.
    bool queue(protocol::Bytes message);
    // Main thread. Ends the connection, if any; ended("DisconnectByClientLogic") follows.
    void disconnect();
    // Main thread, from the client's destructor: ends the connection, lets go of it and delivers nothing
    // more.
    void shutdown();
    // Writes everything queued now, if connected.
    void flush();
    // The current connection; null while disconnected.
    std::shared_ptr<RealtimeConnection> connection() const;
    // Main thread. Where the next open() connects (the settings' host and port until changed).
    void setServer(std::string host, std::uint16_t port);
    // Whether `gen` is the current connection's generation (any thread).
    bool isCurrent(std::uint64_t gen) const { return gen == generation_; }

    boost::asio::any_io_executor io;
    // Written on the I/O side: set by received() when the server accepted the Authenticate, cleared when a
    // connection opens or ends. queue() refuses requests while it is false.
    std::atomic<bool> ioReady{false};

protected:
    virtual bool received(std::uint64_t gen, std::span<const std::uint8_t> bytes) = 0;
    virtual void closedOnIo() {}
    virtual void ended(const std::string& cause) = 0;

    // Runs task() on the main thread if connection `gen` is still the current one and the client still lives
    // then. The task may use `this`: the delivery keeps the object alive.
    template <class F>
    void deliver(std::uint64_t gen, F task) {
        dispatch_([self = shared_from_this(), gen, task = std::move(task)]() mutable {
            if (self->alive_ && gen == self->generation_) task();
        });
    }

private:
    void closed(std::uint64_t gen, const std::string& cause);

    ConnectionOptions options_;
    NotificationDispatch dispatch_;
    std::atomic<bool> alive_{true};
    std::atomic<std::uint64_t> generation_{0};  // the current connection's
    mutable std::mutex connMutex_;              // guards conn_
    std::shared_ptr<RealtimeConnection> conn_;
};

}  // namespace verdalis::services
