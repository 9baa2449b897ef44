#include "services/http/http_client.h"

#include "engine/main_thread_queue.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>

namespace verdalis::services {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

std::optional<ParsedUrl> parseHttpUrl(const std::string& url) {
    const std::string kScheme = "http://";
    if (url.rfind(kScheme, 0) != 0) return std::nullopt;
    std::string rest = url.substr(kScheme.size());
    auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    ParsedUrl parsed;
    parsed.target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (authority.empty()) return std::nullopt;
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        parsed.host = authority.substr(1, close - 1);
        parsed.port =
            close + 1 < authority.size() && authority[close + 1] == ':' ? authority.substr(close + 2) : "80";
    } else {
        auto colon = authority.rfind(':');
        parsed.host = authority.substr(0, colon);
        parsed.port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
    }
    if (parsed.host.empty() || parsed.port.empty()) return std::nullopt;
    return parsed;
}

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

HttpClient::HttpClient(net::IoThread& io) : io_(io) {}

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

asio::awaitable<HttpResult> HttpClient::perform(HttpRequestSpec spec) {
    HttpResult result;
    auto url = parseHttpUrl(spec.url);
    if (!url) {
        result.error = "unsupported address " + spec.url + " (only http:// is available)";
        co_return result;
    }
    http::request<http::string_body> request{http::string_to_verb(spec.method), url->target, 11};
    if (request.method() == http::verb::unknown) {
        result.error = "unknown method " + spec.method;
        co_return result;
    }
    request.set(http::field::host, url->host + ":" + url->port);
    for (const auto& [name, value] : spec.headers) request.set(name, value);
    request.body() = spec.body;
    request.keep_alive(true);
    request.prepare_payload();
    const std::string key = url->host + ":" + url->port;
    const auto timeout = std::chrono::milliseconds(spec.timeoutMs);

    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<beast::tcp_stream> connection;
        bool reused = false;
        auto& idle = idle_[key];
        if (!idle.empty()) {
            connection = std::move(idle.back());
            idle.pop_back();
            reused = true;
        } else {
            tcp::resolver resolver(io_.context());
            auto [rec, endpoints] = co_await resolver.async_resolve(url->host, url->port, kTuple);
            if (rec) {
                result.error = "cannot resolve " + url->host + ": " + rec.message();
                co_return result;
            }
            connection = std::make_unique<beast::tcp_stream>(io_.context());
            connection->expires_after(timeout);
            auto [cec, endpoint] = co_await connection->async_connect(endpoints, kTuple);
            (void)endpoint;
            if (cec) {
                result.error = "cannot connect to " + key + ": " + cec.message();
                co_return result;
            }
            connection->socket().set_option(tcp::no_delay(true));
        }
        connection->expires_after(timeout);
        auto [wec, written] = co_await http::async_write(*connection, request, kTuple);
        (void)written;
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.body_limit(kMaxAnswerBytes);
        boost::system::error_code rec;
        if (!wec) {
            auto [readError, read] = co_await http::async_read(*connection, buffer, parser, kTuple);
            (void)read;
            rec = readError;
        }
        if (wec || rec) {
            // A kept connection the server has since closed fails before any answer: once more on a new one.
            if (reused && attempt == 0) continue;
            result.error = (wec ? wec : rec).message();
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
            connection->expires_never();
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
