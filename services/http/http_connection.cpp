#include "services/http/http_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace verdalis::services {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

ssl::context makeClientTlsContext(std::string& error) {
    ssl::context context(ssl::context::tls_client);
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::no_compression);
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
    context.set_verify_mode(ssl::verify_peer);
    boost::system::error_code ec;
    context.set_default_verify_paths(ec);
    if (ec) error = "cannot read the system's certificate store: " + ec.message();
    return context;
}

HttpConnection::HttpConnection(asio::io_context& io) : stream_(std::in_place_type<PlainStream>, io) {
    watchGate(io);
}

HttpConnection::HttpConnection(asio::io_context& io, ssl::context& tls)
    : stream_(std::in_place_type<TlsStream>, io, tls) {
    watchGate(io);
}

void HttpConnection::watchGate(asio::io_context& io) {
    std::weak_ptr<bool> alive = alive_;
    gateWatch_ = net::NetworkGate::watch([&io, alive, this] {
        asio::post(io, [alive, this] {
            if (alive.lock()) tcp().close();
        });
    });
}

beast::tcp_stream& HttpConnection::tcp() {
    return std::visit([](auto& stream) -> beast::tcp_stream& { return beast::get_lowest_layer(stream); },
                      stream_);
}

namespace {

// Binds the certificate check to `host` on this one connection: the chain check then also fails when the
// certificate names another host. An IP literal is matched against the certificate's IP addresses and is not
// sent as SNI (which carries names only).
bool expectHost(SSL* session, const std::string& host, std::string& error) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    const bool isAddress = !ec;
    X509_VERIFY_PARAM* param = SSL_get0_param(session);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    bool ok = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                        : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1 &&
                              SSL_set_tlsext_host_name(session, host.c_str()) == 1;
    if (!ok) error = "cannot check the certificate of " + host;
    return ok;
}

std::string handshakeError(SSL* session, const std::string& key, const boost::system::error_code& ec) {
    long verify = SSL_get_verify_result(session);
    if (verify != X509_V_OK)
        return "the certificate of " + key + " is refused: " + X509_verify_cert_error_string(verify);
    return "TLS handshake with " + key + " failed: " + ec.message();
}

}  // namespace

std::unique_ptr<HttpConnection> HttpConnection::make(asio::io_context& io, const ParsedUrl& url,
                                                     ssl::context& tls) {
    return url.tls ? std::make_unique<HttpConnection>(io, tls) : std::make_unique<HttpConnection>(io);
}

asio::awaitable<bool> HttpConnection::connect(const ParsedUrl& url, std::chrono::milliseconds timeout,
                                              std::string& error) {
    const std::string key = url.host + ":" + url.port;
    if (!net::NetworkGate::allowsConnect()) {
        error = "cannot connect to " + key + ": " + net::kNetworkDown;
        co_return false;
    }
    auto& tcpLayer = tcp();
    tcp::resolver resolver(tcpLayer.get_executor());
    auto [rec, endpoints] = co_await resolver.async_resolve(url.host, url.port, kTuple);
    if (rec) {
        error = "cannot resolve " + url.host + ": " + rec.message();
        co_return false;
    }
    tcpLayer.expires_after(timeout);
    auto [cec, endpoint] = co_await tcpLayer.async_connect(endpoints, kTuple);
    (void)endpoint;
    if (cec) {
        error = "cannot connect to " + key + ": " + cec.message();
        co_return false;
    }
    tcpLayer.socket().set_option(tcp::no_delay(true));
    if (auto* stream = std::get_if<TlsStream>(&stream_)) {
        if (!expectHost(stream->native_handle(), url.host, error)) co_return false;
        tcpLayer.expires_after(timeout);
        auto [hec] = co_await stream->async_handshake(ssl::stream_base::client, kTuple);
        if (hec) {
            error = handshakeError(stream->native_handle(), key, hec);
            co_return false;
        }
    }
    co_return true;
}

asio::awaitable<std::unique_ptr<HttpConnection>> HttpConnection::open(asio::io_context& io,
                                                                      const ParsedUrl& url, ssl::context& tls,
                                                                      std::chrono::milliseconds timeout,
                                                                      std::string& error) {
    auto connection = make(io, url, tls);
    if (!co_await connection->connect(url, timeout, error)) co_return nullptr;
    co_return connection;
}

}  // namespace verdalis::services
