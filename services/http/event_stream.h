#pragma once
// A server-sent-events reader on the shared I/O thread: one GET with "Accept: text/event-stream", then one
// callback per event. Callbacks run on the I/O thread; whoever needs them on the main thread posts them.
// The stream lives until close() or until the server ends it (then `onClosed` runs once).

#include "services/http/http_client.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace verdalis::services {

class EventStream : public std::enable_shared_from_this<EventStream> {
public:
    using OnEvent = std::function<void(const std::string& name, const std::string& data)>;
    // `status` is the HTTP status when the server refused the stream, 0 for network failures and ends.
    using OnClosed = std::function<void(int status, const std::string& reason)>;

    // Lines longer than this end the stream (a sane event is far smaller).
    static constexpr std::size_t kMaxBufferedBytes = 4u * 1024u * 1024u;

    static std::shared_ptr<EventStream> open(net::IoThread& io, HttpRequestSpec request, OnEvent onEvent,
                                             OnClosed onClosed);
    // Stops reading; no callback runs after close() returns on the I/O thread. Safe from any thread.
    void close();

    EventStream(net::IoThread& io, OnEvent onEvent, OnClosed onClosed);

private:
    boost::asio::awaitable<void> run(HttpRequestSpec request);

    net::IoThread& io_;
    OnEvent onEvent_;
    OnClosed onClosed_;
    std::atomic<bool> closed_{false};
    std::shared_ptr<boost::beast::tcp_stream> stream_;
};

}  // namespace verdalis::services
