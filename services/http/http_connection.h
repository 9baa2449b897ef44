#pragma once
// One connection to an http:// or https:// origin, shared by HttpClient and EventStream: TCP, with TLS on top
// for https. Opening checks the server's certificate chain against the given context's trust store and the
// certificate's names against the host of the address (a DNS name, or an IP address literal), so a
// connection that opens is one to the host the address names. Used from the I/O thread only.
// While the network gate is down connect() fails at once, and the gate going down closes the connection's
// socket (on the I/O thread), so whatever waits on it ends with an error.

#include "services/http/http_client.h"
#include "services/net/network_gate.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <variant>

namespace verdalis::services {

// A client TLS context for the system's trust store: peers verified, TLS 1.2 at least. `error` is set (and
// the context still made, trusting nothing) when the store cannot be read.
boost::asio::ssl::context makeClientTlsContext(std::string& error);

class HttpConnection {
public:
    using PlainStream = boost::beast::tcp_stream;
    using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

    // A connection not yet open, plain or TLS as `url` says; open it with connect().
    static std::unique_ptr<HttpConnection> make(boost::asio::io_context& io, const ParsedUrl& url,
                                                boost::asio::ssl::context& tls);
    // Resolves, connects (within `timeout`) and, for https, does the TLS handshake (again within `timeout`).
    // False with `error` set on failure; a certificate that does not verify names the reason. tcp().cancel()
    // from the I/O thread ends a connect or handshake in progress.
    boost::asio::awaitable<bool> connect(const ParsedUrl& url, std::chrono::milliseconds timeout,
                                         std::string& error);
    // make() and connect(): null on failure.
    static boost::asio::awaitable<std::unique_ptr<HttpConnection>> open(boost::asio::io_context& io,
                                                                        const ParsedUrl& url,
                                                                        boost::asio::ssl::context& tls,
                                                                        std::chrono::milliseconds timeout,
                                                                        std::string& error);

    // The TCP layer, for time-outs and cancel().
    boost::beast::tcp_stream& tcp();
    // Calls `op` with the stream to read and write through (plain or TLS); both branches must return the
    // same type, as Asio's awaitable operations do.
    template <class Op>
    auto with(Op&& op) {
        return std::visit([&](auto& stream) { return op(stream); }, stream_);
    }

    explicit HttpConnection(boost::asio::io_context& io);
    HttpConnection(boost::asio::io_context& io, boost::asio::ssl::context& tls);

private:
    void watchGate(boost::asio::io_context& io);

    std::variant<PlainStream, TlsStream> stream_;
    // Read and reset on the I/O thread only: a close posted by the gate finds out whether it still lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    net::NetworkGate::Watch gateWatch_;
};

}  // namespace verdalis::services
