#pragma once
// A scripted WebSocket peer on loopback for client tests: it accepts one connection and runs a fixed script
// on it in a thread, for the faults and timings only a peer under the test's control shows.

#include "protocol/room_messages.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdint>
#include <functional>
#include <thread>

namespace verdalis::testing {

using Socket = boost::asio::ip::tcp::socket;
using WebSocket = boost::beast::websocket::stream<Socket>;

// Accepts one TCP connection on 127.0.0.1 and runs `script` on it in a thread.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::function<void(Socket&)> script)
        : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this, script] {
            Socket socket(io_);
            boost::beast::error_code ec;
            acceptor_.accept(socket, ec);
            if (!ec) script(socket);
        });
    }
    ~ScriptedPeer() {
        boost::beast::error_code ignored;
        acceptor_.close(ignored);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

inline void writeNotice(WebSocket& ws, const protocol::room::Notice& notice) {
    ws.binary(true);
    auto bytes = protocol::room::encode(notice);
    ws.write(boost::asio::buffer(bytes));
}

// Accepts the upgrade and reads the Authenticate; answers Authenticated.
inline void acceptAndAuthenticate(WebSocket& ws) {
    ws.accept();
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    writeNotice(ws, protocol::room::Authenticated{"u1"});
}

}  // namespace verdalis::testing
