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

    // The client on IoThread::shared().
    static HttpClient& shared();
    // `io` must run on exactly one thread: the idle pool is touched from it alone.
    explicit HttpClient(net::IoThread& io);

    void send(HttpRequestSpec request, std::function<void(HttpResult)> onIoThread);
    void fetch(HttpRequestSpec request, std::function<void(HttpResult)> onMainThread);

    net::IoThread& io() { return io_; }

private:
    boost::asio::awaitable<HttpResult> perform(HttpRequestSpec request);

    net::IoThread& io_;
    std::map<std::string, std::vector<std::unique_ptr<boost::beast::tcp_stream>>> idle_;
};

}  // namespace verdalis::services
