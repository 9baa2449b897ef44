// verdalis-ws-echo --listen HOST:PORT [--threads T]
//
// The reference the room service is measured against: a plain Boost.Beast WebSocket server that sends every
// message back to its sender, one coroutine per connection, one read and one write per message, on T threads
// (default 1) sharing one io_context. It does the least a relay can do with a message on this transport, so
// verdalis-room-load --echo against it gives the floor for events per CPU-second and delivery time. Prints
// "listening on HOST:PORT" once it accepts.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> echo(tcp::socket socket) {
    socket.set_option(tcp::no_delay(true));
    websocket::stream<beast::tcp_stream> ws(std::move(socket));
    auto [acceptError] = co_await ws.async_accept(kTuple);
    if (acceptError) co_return;
    beast::flat_buffer buffer;
    for (;;) {
        auto [readError, n] = co_await ws.async_read(buffer, kTuple);
        if (readError) co_return;
        ws.binary(ws.got_binary());
        auto [writeError, written] = co_await ws.async_write(buffer.data(), kTuple);
        if (writeError) co_return;
        buffer.consume(n);
    }
}

asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor) {
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(kTuple);
        if (ec) co_return;
        asio::co_spawn(acceptor.get_executor(), echo(std::move(socket)), asio::detached);
    }
}

[[noreturn]] void usage() {
    std::cerr << "usage: verdalis-ws-echo --listen HOST:PORT [--threads T]\n";
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen;
    int threads = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--listen")
            listen = argv[i + 1];
        else if (arg == "--threads")
            threads = std::max(1, std::atoi(argv[i + 1]));
        else
            usage();
    }
    auto colon = listen.rfind(':');
    if (colon == std::string::npos) usage();
    asio::io_context io(threads);
    tcp::acceptor acceptor(io);
    tcp::endpoint endpoint(asio::ip::make_address(listen.substr(0, colon)),
                           static_cast<unsigned short>(std::atoi(listen.c_str() + colon + 1)));
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    asio::co_spawn(io, acceptLoop(acceptor), asio::detached);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](beast::error_code, int) { io.stop(); });
    auto bound = acceptor.local_endpoint();
    std::cout << "listening on " << bound.address().to_string() << ":" << bound.port() << std::endl;
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
    io.run();
    for (auto& t : pool) t.join();
    return 0;
}
