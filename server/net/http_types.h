#pragma once
// What a route handler sees and answers. Handlers run on a worker thread (server/net/worker_pool.h) and may
// block on storage, a password hash or a call to another server, unless their route is quick; a StreamBody
// coroutine runs on the connection's event loop and must not block.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace verdalis::server {

using HttpMessage = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

struct HttpRequest {
    const HttpMessage& message;
    std::string_view path;   // the target up to '?', still percent-encoded
    std::string_view query;  // after '?', "" when absent
    std::string remoteAddress;
    boost::asio::any_io_executor executor;  // the connection's event loop, where a StreamBody will run

    std::string_view header(boost::beast::http::field field) const { return message[field]; }
    std::string_view header(std::string_view name) const { return message[name]; }
    boost::beast::http::verb method() const { return message.method(); }
};

// A reply that keeps the connection (server-sent events). It runs on the connection's loop, writes its own
// status line and headers, and the connection is closed when it returns.
using StreamBody = std::function<boost::asio::awaitable<void>(boost::beast::tcp_stream& stream)>;

struct Reply {
    HttpResponse response;
    StreamBody stream;  // when set, `response` is ignored
    // Set by the handler of a quick route (RouteWork::quick) for a request it cannot finish without
    // blocking: the transport runs it on the worker pool and answers what it returns instead.
    std::function<Reply()> onWorker;
    // Set by a handler whose reply comes from elsewhere (a storage's commit thread): the transport calls it
    // once, on the connection's thread, with the function that answers; that function may be called from
    // any thread, once, and the connection sends what it is given. Nothing of the request may be used by
    // then: `later` keeps what it needs.
    std::function<void(std::function<void(Reply)> answer)> later;
};

using RouteHandler = std::function<Reply(const HttpRequest& request)>;

// A response with a JSON body. Version and keep-alive are filled in by the transport.
Reply jsonReply(boost::beast::http::status status, const nlohmann::json& body);
// The error shape every service answers: {"error": {"code": <status>, "message": <message>}}.
Reply errorReply(boost::beast::http::status status, std::string_view message);
Reply textReply(boost::beast::http::status status, std::string body,
                std::string_view contentType = "text/plain");
// 429 with the message and a Retry-After of `seconds`.
Reply tooManyRequests(std::string_view message, std::int64_t seconds);

// Decodes %XX escapes; nothing when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percentDecode(std::string_view text);
// The bearer token of an Authorization header, "" when there is none.
std::string_view bearerToken(const HttpRequest& request);

}  // namespace verdalis::server
