#pragma once
// The game's HTTP/1.1 client for the hosted services (plain http:// only in this build). Requests run on the
// shared background I/O thread; idle connections are kept per host and reused. `send` completes on the I/O
// thread (for other clients built on this one), `fetch` posts its completion to the game's main thread.

#include "services/net/io_thread.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace verdalis::services {

struct HttpRequestSpec {
    std::string method = "GET";
    std::string url;  // "http://host:port/path?query"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int timeoutMs = 15'000;  // for connecting, and again for the whole exchange
};

struct HttpResult {
    bool ok = false;  // an answer arrived (any status); false for network-level failures
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string error;                           // the network failure's text when !ok

    std::string header(const std::string& lowerCaseName) const {
        auto it = headers.find(lowerCaseName);
        return it == headers.end() ? "" : it->second;
    }
};

struct ParsedUrl {
    std::string host;
    std::string port;
    std::string target;  // path and query, at least "/"
};
std::optional<ParsedUrl> parseHttpUrl(const std::string& url);
// Percent-encodes one path segment (everything but unreserved characters).
std::string encodePathSegment(const std::string& segment);

class HttpClient {
public:
    // Idle connections kept per host:port; the oldest beyond this are closed.
    static constexpr std::size_t kMaxIdlePerHost = 8;
    static constexpr std::size_t kMaxAnswerBytes = 16u * 1024u * 1024u;

    // The runtime's client (on IoThread::shared()); with none installed it says so and aborts.
    static HttpClient& shared() { return *installed_; }
    // By the runtime: `client` becomes shared(); null uninstalls.
    static void install(HttpClient* client) { installed_.set(client); }
    // `io` must run on exactly one thread: the idle pool is touched from it alone. The client must outlive
    // the requests it sends, so it is destroyed only once `io` has stopped.
    explicit HttpClient(net::IoThread& io);

    // Closes the kept idle connections, on the I/O thread (at teardown, before the thread stops).
    void closeIdle();

    void send(HttpRequestSpec request, std::function<void(HttpResult)> onIoThread);
    void fetch(HttpRequestSpec request, std::function<void(HttpResult)> onMainThread);

    net::IoThread& io() { return io_; }

private:
    boost::asio::awaitable<HttpResult> perform(HttpRequestSpec request);

    static inline Installed<HttpClient> installed_{"the HTTP client"};

    net::IoThread& io_;
    std::map<std::string, std::vector<std::unique_ptr<boost::beast::tcp_stream>>> idle_;
};

}  // namespace verdalis::services
