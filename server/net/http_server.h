#pragma once
// verdalis-server's transport: one TCP port for HTTP/1.1 and WebSocket upgrades, C++20 coroutines on event
// loops (event_loops.h): each I/O thread runs an io_context of its own, and a connection is placed on one
// loop as it is accepted and stays there, its handlers serialised by that one thread (no strand). The
// thread that calls run() accepts and runs context() (signals, timers). Routes are registered before run();
// WebSocket paths are handed to their UpgradeHandler with the connection, everything else goes through the
// route table.
//
// The I/O threads never run a blocking handler: a route's handler runs on the worker pool (worker_pool.h)
// while its connection's coroutine waits, unless the route is registered as RouteWork::quick. When the
// pool's queue is full the request is answered 503 at once. A reply with `later` (http_types.h) is sent
// when whoever it was handed to answers, from whatever thread: the answer is posted to the connection's
// loop.

#include "server/net/event_loops.h"
#include "server/net/http_types.h"
#include "server/net/metrics.h"
#include "server/net/worker_pool.h"
#include "server/seams.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace verdalis::server {

struct TransportSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 7350;  // 0 picks a free port; listen() answers the real one
    int threads = 4;            // I/O threads, one event loop each: sockets only, no handler blocks them
    int workerThreads = 8;      // threads that run route handlers (storage, password hashes, HTTP)
    std::size_t maxQueuedJobs = 256;     // requests waiting for a worker; beyond it a request answers 503
    std::size_t maxBodyBytes = 1 << 20;  // larger request bodies answer 413
    std::size_t maxHeaderBytes = 16 * 1024;
    int idleTimeoutMs = 60'000;  // a keep-alive connection with no request for this long is closed
    // Connections held at once, HTTP, event streams and WebSockets alike; further ones are closed at once.
    int maxConnections = 10'000;
    // Connections from one client address at once (many phones may share a carrier's address).
    int maxConnectionsPerAddress = 256;
    // Bearer token that lets an operator read /metrics from elsewhere than loopback; "" allows loopback only.
    // A secret: never logged.
    std::string metricsToken;
};

// Whether `request` may read the operator's pages (/metrics): it comes from a loopback address, or carries
// "Authorization: Bearer <token>" with the configured non-empty token.
bool operatorMayRead(const HttpRequest& request, const std::string& token);

// Where a route's handler runs.
enum class RouteWork {
    blocking,  // on the worker pool: may wait on storage, hash a password or call another server
    quick,     // on the connection's I/O thread: never blocks (health and metrics answers); a reply's
               // `onWorker` moves the rest of a request to the worker pool
};

class HttpServer {
public:
    explicit HttpServer(TransportSettings settings);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // `path` is matched exactly (exact = true) or as a prefix of the request path. The longest match wins;
    // `label` names the route in /metrics. Register before run().
    void addRoute(std::string path, bool exact, std::string label, RouteHandler handler,
                  RouteWork work = RouteWork::blocking);
    // A WebSocket upgrade request on exactly `path` goes to `handler`; other upgrade requests answer 404.
    // With an `executor` the connection is moved onto a new strand of it first, so the WebSocket's reads,
    // writes and timers run on that executor's threads and HTTP traffic cannot delay them; without one it
    // stays on the transport loop it was accepted on.
    void addUpgradeHandler(std::string path, UpgradeHandler handler,
                           boost::asio::any_io_executor executor = {});
    // As above, but the connection is moved onto the next of `loops` (in turn) and runs on that loop's one
    // thread, with no strand: the thread alone serialises its handlers. `loops` outlives the server.
    void addUpgradeHandler(std::string path, UpgradeHandler handler, EventLoops& loops);

    // Binds and starts accepting; throws boost::system::system_error when the address cannot be bound.
    boost::asio::ip::tcp::endpoint listen();
    // Accepts and runs context() on the calling thread until stop(), then stops the I/O threads.
    void run();
    // Safe from any thread and from signal handlers' posted work.
    void stop();

    boost::asio::io_context& context() { return context_; }
    Metrics& metrics() { return metrics_; }
    WorkerPool& workers() { return workers_; }
    const TransportSettings& settings() const { return settings_; }

private:
    struct Route {
        std::string path;
        bool exact;
        std::string label;
        RouteHandler handler;
        RouteWork work;
    };
    struct Upgrade {
        UpgradeHandler handler;
        boost::asio::any_io_executor executor;
        EventLoops* loops = nullptr;
    };
    class ConnectionCounts;
    class OwedReplies;
    boost::asio::awaitable<void> acceptLoop();
    boost::asio::awaitable<void> session(boost::beast::tcp_stream stream, ConnectionLease lease);
    const Route* findRoute(std::string_view path) const;
    boost::asio::awaitable<Reply> dispatch(const HttpRequest& request, std::string& label);
    // Hands `later` the function that answers, and waits on the connection's loop for its reply.
    boost::asio::awaitable<Reply> awaitLater(const std::function<void(std::function<void(Reply)>)>& later);

    TransportSettings settings_;
    // The connections' loops. Destroyed last, after context_ (whose pending accept holds a socket of one of
    // them) and everything a connection's handlers use; the destructor waits for the replies still owed to
    // them (OwedReplies) before they go.
    EventLoops loops_;
    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::vector<Route> routes_;
    std::map<std::string, Upgrade, std::less<>> upgrades_;
    Metrics metrics_;
    std::shared_ptr<ConnectionCounts> connections_;
    std::shared_ptr<OwedReplies> owed_;
    // After context_: destroyed first, so that a job finishing during shutdown still finds the context its
    // connection resumes on.
    WorkerPool workers_;
};

}  // namespace verdalis::server
