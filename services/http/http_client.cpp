#include "services/http/http_client.h"

#include "services/http/http_connection.h"
#include "services/net/network_gate.h"

#include "engine/log.h"
#include "engine/main_thread_queue.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>

namespace verdalis::services {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

std::optional<ParsedUrl> parseHttpUrl(const std::string& url) {
    ParsedUrl parsed;
    std::string rest;
    if (url.rfind("http://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("https://", 0) == 0) {
        parsed.tls = true;
        rest = url.substr(8);
    } else {
        return std::nullopt;
    }
    const std::string defaultPort = parsed.tls ? "443" : "80";
    auto slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    parsed.target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (parsed.target.front() != '/') parsed.target.insert(0, "/");
    if (auto hash = parsed.target.find('#'); hash != std::string::npos) parsed.target.erase(hash);
    // A user name in the address is refused rather than sent as part of the host.
    if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        parsed.host = authority.substr(1, close - 1);
        if (close + 1 == authority.size()) {
            parsed.port = defaultPort;
        } else if (authority[close + 1] == ':') {
            parsed.port = authority.substr(close + 2);
        } else {
            return std::nullopt;
        }
    } else {
        auto colon = authority.rfind(':');
        parsed.host = authority.substr(0, colon);
        parsed.port = colon == std::string::npos ? defaultPort : authority.substr(colon + 1);
    }
    if (parsed.host.empty() || parsed.port.empty()) return std::nullopt;
    if (parsed.port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return parsed;
}

std::string ParsedUrl::hostHeader() const {
    std::string name = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return port == (tls ? "443" : "80") ? name : name + ":" + port;
}

std::string ParsedUrl::origin() const { return (tls ? "https://" : "http://") + hostHeader(); }

std::string encodePathSegment(const std::string& segment) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : segment) {
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

HttpClient::HttpClient(net::IoThread& io) : io_(io), tls_(makeClientTlsContext(trustStoreError_)) {
    if (!trustStoreError_.empty()) Log::warning("https: " + trustStoreError_);
}

HttpClient::~HttpClient() = default;

bool HttpClient::trustCertificate(const std::string& pem, std::string& error) {
    boost::system::error_code ec;
    tls_.add_certificate_authority(asio::buffer(pem), ec);
    if (ec) error = "cannot trust this certificate: " + ec.message();
    return !ec;
}

void HttpClient::closeIdle() {
    asio::post(io_.context(), [this] { idle_.clear(); });
}

void HttpClient::send(HttpRequestSpec request, std::function<void(HttpResult)> onIoThread) {
    asio::co_spawn(
        io_.context(),
        [this, request = std::move(request),
         done = std::move(onIoThread)]() mutable -> asio::awaitable<void> {
            HttpResult result = co_await perform(std::move(request));
            if (done) done(std::move(result));
        },
        asio::detached);
}

void HttpClient::fetch(HttpRequestSpec request, std::function<void(HttpResult)> onMainThread) {
    send(std::move(request), [done = std::move(onMainThread)](HttpResult result) mutable {
        MainThreadQueue::main().post([done = std::move(done), result = std::move(result)]() mutable {
            if (done) done(std::move(result));
        });
    });
}

namespace {

// One request and its answer over `stream`, which is plain or TLS.
template <class Stream>
asio::awaitable<boost::system::error_code> exchange(Stream& stream, http::request<http::string_body>& request,
                                                    http::response_parser<http::string_body>& parser) {
    beast::flat_buffer buffer;
    auto [wec, written] = co_await http::async_write(stream, request, kTuple);
    (void)written;
    if (wec) co_return wec;
    auto [rec, read] = co_await http::async_read(stream, buffer, parser, kTuple);
    (void)read;
    co_return rec;
}

}  // namespace

asio::awaitable<HttpResult> HttpClient::perform(HttpRequestSpec spec) {
    HttpResult result;
    auto url = parseHttpUrl(spec.url);
    if (!url) {
        result.error = "unsupported address " + spec.url + " (only http:// and https:// are available)";
        co_return result;
    }
    http::request<http::string_body> request{http::string_to_verb(spec.method), url->target, 11};
    if (request.method() == http::verb::unknown) {
        result.error = "unknown method " + spec.method;
        co_return result;
    }
    request.set(http::field::host, url->hostHeader());
    for (const auto& [name, value] : spec.headers) request.set(name, value);
    request.body() = spec.body;
    request.keep_alive(true);
    request.prepare_payload();
    const std::string key = url->origin();
    const auto timeout = std::chrono::milliseconds(spec.timeoutMs);

    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<HttpConnection> connection;
        bool reused = false;
        auto& idle = idle_[key];
        if (!idle.empty()) {
            connection = std::move(idle.back());
            idle.pop_back();
            reused = true;
        } else {
            std::string error;
            connection = co_await HttpConnection::open(io_.context(), *url, tls_, timeout, error);
            if (!connection) {
                result.error = error;
                co_return result;
            }
        }
        connection->tcp().expires_after(timeout);
        http::response_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(std::min(kMaxHeaderBytes, spec.maxAnswerBytes)));
        parser.body_limit(spec.maxAnswerBytes);
        auto ec = co_await connection->with([&](auto& stream) { return exchange(stream, request, parser); });
        if (ec == http::error::body_limit || ec == http::error::header_limit) {
            // The connection still holds the rest of that answer: it is dropped, never read on.
            result.error = "the answer from " + key + " is larger than " +
                           std::to_string(spec.maxAnswerBytes) + " bytes";
            co_return result;
        }
        if (ec) {
            // A kept connection the server has since closed fails before any answer: once more on a new one.
            if (reused && attempt == 0 && !parser.got_some() && ec != beast::error::timeout) continue;
            result.error = ec == beast::error::timeout ? "no answer from " + key + " in time" : ec.message();
            if (!net::NetworkGate::up()) result.error = key + ": " + net::kNetworkDown;
            co_return result;
        }
        auto response = parser.release();
        result.ok = true;
        result.status = static_cast<int>(response.result_int());
        result.body = std::move(response.body());
        for (const auto& field : response) {
            std::string name(field.name_string());
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            result.headers[name] = std::string(field.value());
        }
        if (response.keep_alive()) {
            connection->tcp().expires_never();
            auto& pool = idle_[key];
            if (pool.size() >= kMaxIdlePerHost) pool.erase(pool.begin());
            pool.push_back(std::move(connection));
        }
        co_return result;
    }
    result.error = "unreachable";
    co_return result;
}

}  // namespace verdalis::services
