#pragma once
// verdalis-server's transport: one TCP port for HTTP/1.1 and WebSocket upgrades, C++20 coroutines on a pool
// of I/O threads, one strand per connection. Routes are registered before run(); WebSocket paths are handed
// to their UpgradeHandler with the connection, everything else goes through the route table.

#include "server/net/http_types.h"
#include "server/net/metrics.h"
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
    std::uint16_t port = 7350;           // 0 picks a free port; listen() answers the real one
    int threads = 4;                     // I/O threads; handlers run on them
    std::size_t maxBodyBytes = 1 << 20;  // larger request bodies answer 413
    std::size_t maxHeaderBytes = 16 * 1024;
    int idleTimeoutMs = 60'000;   // a keep-alive connection with no request for this long is closed
    int maxConnections = 10'000;  // further connections are closed at once
};

class HttpServer {
public:
    explicit HttpServer(TransportSettings settings);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // `path` is matched exactly (exact = true) or as a prefix of the request path. The longest match wins;
    // `label` names the route in /metrics. Register before run().
    void addRoute(std::string path, bool exact, std::string label, RouteHandler handler);
    // A WebSocket upgrade request on exactly `path` goes to `handler`; other upgrade requests answer 404.
    void addUpgradeHandler(std::string path, UpgradeHandler handler);

    // Binds and starts accepting; throws boost::system::system_error when the address cannot be bound.
    boost::asio::ip::tcp::endpoint listen();
    // Runs the I/O threads until stop(); the calling thread is one of them.
    void run();
    // Safe from any thread and from signal handlers' posted work.
    void stop();

    boost::asio::io_context& context() { return context_; }
    Metrics& metrics() { return metrics_; }
    const TransportSettings& settings() const { return settings_; }

private:
    struct Route {
        std::string path;
        bool exact;
        std::string label;
        RouteHandler handler;
    };
    boost::asio::awaitable<void> acceptLoop();
    boost::asio::awaitable<void> session(boost::beast::tcp_stream stream);
    const Route* findRoute(std::string_view path) const;
    Reply dispatch(const HttpRequest& request, std::string& label) const;

    TransportSettings settings_;
    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::vector<Route> routes_;
    std::map<std::string, UpgradeHandler, std::less<>> upgrades_;
    Metrics metrics_;
    std::shared_ptr<std::atomic<int>> connections_;
};

}  // namespace verdalis::server
