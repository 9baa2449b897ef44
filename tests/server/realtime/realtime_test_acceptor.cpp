// A bare acceptor that hosts only the room and chat services, for testing them before and apart from the full
// server. It trusts test tokens of the form "test-token:<user id>" and must never be deployed.
// Prints "port <n>" on stdout once listening on 127.0.0.1.

#include "server/realtime/chat_service.h"
#include "server/realtime/room_service.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace verdalis::server;

namespace {

// Runs once per connection and reads a single request. An upgrade moves stream and request into
// the room or chat handler, so this coroutine must not touch either afterwards; other requests get
// a 404 and the connection closes with the stream.
asio::awaitable<void> serve(beast::tcp_stream stream, UpgradeHandler rooms, UpgradeHandler chat) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // One deadline covers the read and the 404 write, since it is not renewed in between.
    stream.expires_after(std::chrono::seconds(10));
    // as_tuple returns the error instead of throwing, so a client that hangs up or is too slow
    // just ends its own coroutine.
    auto [ec, n] = co_await http::async_read(stream, buffer, request, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    if (beast::websocket::is_upgrade(request) && request.target() == "/v1/room") {
        rooms(std::move(stream), std::move(request));
    } else if (beast::websocket::is_upgrade(request) && request.target() == "/v1/chat") {
        chat(std::move(stream), std::move(request));
    } else {
        http::response<http::string_body> response{http::status::not_found, request.version()};
        response.body() = "not found";
        response.prepare_payload();
        co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
    }
}

// Holds the acceptor by reference, so it must outlive this coroutine; main keeps it until every io
// thread is done.
asio::awaitable<void> listen(asio::ip::tcp::acceptor& acceptor, UpgradeHandler rooms, UpgradeHandler chat) {
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
        socket.set_option(asio::ip::tcp::no_delay(true));
        // A coroutine per connection keeps a slow client from holding up the next accept.
        asio::co_spawn(acceptor.get_executor(), serve(beast::tcp_stream(std::move(socket)), rooms, chat), asio::detached);
    }
}

}  // namespace

int main() {
    int threads = 2;
    // atoi gives 0 for text that is no number, which max lifts to 1: "4" runs four threads, "abc"
    // one.
    if (const char* t = std::getenv("VERDALIS_TEST_ACCEPTOR_THREADS")) threads = std::max(1, std::atoi(t));
    asio::io_context io(threads);
    IdTokenVerifier verifier = [](std::string_view token) -> std::optional<std::string> {
        constexpr std::string_view prefix = "test-token:";
        // The prefix alone is refused, so a user id is never empty: "test-token:ana" gives "ana",
        // "test-token:" gives nullopt.
        if (token.substr(0, prefix.size()) != prefix || token.size() == prefix.size()) return std::nullopt;
        return std::string(token.substr(prefix.size()));
    };
    auto settings = realtime::RealtimeSettings::fromEnvironment();
    auto rooms = realtime::RoomService::create(io.get_executor(), verifier, settings);
    auto chat = realtime::ChatService::create(io.get_executor(), verifier, settings);

    // Port 0 lets the system pick a free port. The socket already listens when this returns, so a
    // client may connect as soon as it reads the printed port.
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    std::printf("port %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
    // Piped stdout is block buffered; without the flush the reader would wait for the port line.
    std::fflush(stdout);
    asio::co_spawn(io, listen(acceptor, rooms->upgradeHandler(), chat->upgradeHandler()), asio::detached);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](auto, int) {
        rooms->stop();
        io.stop();
    });
    std::vector<std::thread> pool;
    // Counts from 1 because the main thread also runs io: two threads means one extra here.
    for (int i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
    io.run();
    for (auto& t : pool) t.join();
    return 0;
}
