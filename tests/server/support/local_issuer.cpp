/*
 * Runs a small HTTP server on the loopback address, with a thread of its own, and answers each
 * request with the status and JSON body that the handler returns for its target. The constructor
 * opens the port and starts the accept loop, which spawns one coroutine per connection. The
 * handler therefore runs on the server's thread, not the test's.
 */
#include "tests/server/support/local_issuer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <memory>

namespace verdalis::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

asio::awaitable<void> serve(tcp::socket socket, LocalIssuer::Handler handler) {
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    boost::system::error_code ec;
    co_await http::async_read(socket, buffer, request, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    auto [status, body] = handler(std::string(request.target()));
    http::response<http::string_body> response{static_cast<http::status>(status), 11};
    response.set(http::field::content_type, "application/json");
    response.body() = body;
    // One request is served per connection; the socket closes when the coroutine ends.
    response.keep_alive(false);
    // This sets Content-Length from the body, so it has to come after the body is assigned.
    response.prepare_payload();
    co_await http::async_write(socket, response, asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> acceptLoop(std::shared_ptr<tcp::acceptor> acceptor, LocalIssuer::Handler handler) {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        asio::co_spawn(acceptor->get_executor(), serve(std::move(socket), handler), asio::detached);
    }
}

}  // namespace

LocalIssuer::LocalIssuer(Handler handler) : handler_(std::move(handler)) {
    // Port 0 lets the system choose a free port, which is read back below.
    auto acceptor =
        std::make_shared<tcp::acceptor>(context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port_ = acceptor->local_endpoint().port();
    // The loop is queued before the thread starts, since run() returns at once when there is no
    // work.
    asio::co_spawn(context_, acceptLoop(acceptor, handler_), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
}

LocalIssuer::~LocalIssuer() {
    // The accept loop never runs out of work by itself, so join() would block without this stop.
    context_.stop();
    thread_.join();
}

}  // namespace verdalis::test
