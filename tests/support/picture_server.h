#pragma once
// A web server of the test's own on loopback that answers every GET with one picture (or, for paths under
// /missing/, 404), so a game can fetch a friend's picture without leaving the machine.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace verdalis::test {

class PictureServer {
public:
    explicit PictureServer(std::string png)
        : png_(std::move(png)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~PictureServer() {
        io_.stop();
        thread_.join();
    }
    PictureServer(const PictureServer&) = delete;
    PictureServer& operator=(const PictureServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
    }
    int requests() const { return requests_; }

private:
    void accept() {
        acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
            if (ec) return;
            answer(socket);
            accept();
        });
    }
    void answer(boost::asio::ip::tcp::socket& socket) {
        namespace http = boost::beast::http;
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> request;
        boost::system::error_code ec;
        http::read(socket, buffer, request, ec);
        if (ec) return;
        ++requests_;
        const bool missing = request.target().starts_with("/missing/");
        http::response<http::string_body> response{missing ? http::status::not_found : http::status::ok,
                                                   request.version()};
        response.set(http::field::content_type, missing ? "text/plain" : "image/png");
        response.body() = missing ? "no such picture" : png_;
        response.keep_alive(false);
        response.prepare_payload();
        http::write(socket, response, ec);
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }

    std::string png_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<int> requests_{0};
};

}  // namespace verdalis::test
