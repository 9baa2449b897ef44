// The transport in-process: route matching, body limits, metrics, and the WebSocket seam that hands a
// connection to the handler registered for its path.

#include "server/net/http_server.h"
#include "tests/server/support/test_http.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace verdalis::server {
namespace {

namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using test::httpRequest;

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TransportSettings settings;
        settings.port = 0;
        settings.threads = 2;
        settings.maxBodyBytes = 64;
        server = std::make_unique<HttpServer>(settings);
        server->addRoute("/a", true, "a",
                         [](const HttpRequest&) { return textReply(http::status::ok, "exact"); });
        server->addRoute("/a/", false, "prefix", [](const HttpRequest& r) {
            return textReply(http::status::ok,
                             "prefix " + std::string(r.path) + " ? " + std::string(r.query));
        });
        server->addRoute("/a/b/", false, "longer",
                         [](const HttpRequest&) { return textReply(http::status::ok, "longer"); });
        server->addRoute("/echo", true, "echo",
                         [](const HttpRequest& r) { return textReply(http::status::ok, r.message.body()); });
        server->addRoute("/throw", true, "throw",
                         [](const HttpRequest&) -> Reply { throw std::runtime_error("boom"); });
        // An echo service on the WebSocket seam, as the room and chat services plug in.
        server->addUpgradeHandler("/v1/room", [](boost::beast::tcp_stream stream, HttpMessage request) {
            auto ws = std::make_shared<websocket::stream<boost::beast::tcp_stream>>(std::move(stream));
            std::thread([ws, request = std::move(request)] {
                boost::system::error_code ec;
                ws->accept(request, ec);
                boost::beast::flat_buffer buffer;
                while (!ec) {
                    ws->read(buffer, ec);
                    if (ec) break;
                    ws->text(ws->got_text());
                    ws->write(buffer.data(), ec);
                    buffer.consume(buffer.size());
                }
            }).detach();
        });
        port = server->listen().port();
        thread = std::thread([this] { server->run(); });
    }
    void TearDown() override {
        server->stop();
        thread.join();
    }
    std::unique_ptr<HttpServer> server;
    std::thread thread;
    std::uint16_t port = 0;
};

TEST_F(HttpServerTest, RoutesMatchExactlyOrByTheLongestPrefix) {
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    const std::vector<Case> cases{
        {"/a", 200, "exact"},
        {"/a/x?y=1", 200, "prefix /a/x ? y=1"},
        {"/a/b/c", 200, "longer"},
        {"/ab", 404, ""},
        {"/", 404, ""},
        {"/throw", 500, ""},
    };
    for (const auto& c : cases) {
        auto answer = httpRequest(port, http::verb::get, c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        if (!c.body.empty()) {
            EXPECT_EQ(answer.body, c.body) << c.target;
        }
    }
    auto metrics = server->metrics().render();
    EXPECT_NE(metrics.find("verdalis_http_requests_total{route=\"prefix\",status=\"200\"} 1"),
              std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("verdalis_http_requests_total{route=\"throw\",status=\"500\"} 1"),
              std::string::npos)
        << metrics;
}

TEST_F(HttpServerTest, BodiesOverTheLimitAnswer413AndKeptAliveConnectionsServeManyRequests) {
    EXPECT_EQ(httpRequest(port, http::verb::post, "/echo", std::string(64, 'x')).status, 200);
    EXPECT_EQ(httpRequest(port, http::verb::post, "/echo", std::string(65, 'x')).status, 413);
    test::TestConnection connection(port);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(connection.request(http::verb::post, "/echo", std::to_string(i)).body, std::to_string(i));
}

TEST_F(HttpServerTest, AWebSocketUpgradeReachesTheHandlerOfItsPath) {
    boost::asio::io_context context;
    websocket::stream<boost::asio::ip::tcp::socket> ws(context);
    ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws.handshake("127.0.0.1", "/v1/room");
    ws.write(boost::asio::buffer(std::string("hola")));
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()), "hola");
    ws.close(websocket::close_code::normal);

    websocket::stream<boost::asio::ip::tcp::socket> other(context);
    other.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::system::error_code ec;
    other.handshake("127.0.0.1", "/v1/unknown", ec);
    EXPECT_TRUE(ec) << "an upgrade on a path without a handler is refused";
}

}  // namespace
}  // namespace verdalis::server
