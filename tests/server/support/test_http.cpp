/*
 * A small blocking HTTP client over Boost.Beast, with sign-up helpers built on it. A
 * TestConnection opens its socket on the first request and keeps it for later ones, while
 * httpRequest uses a new connection each time. The helpers post to the sign-up endpoint and turn
 * its answer into the ids and tokens a test needs.
 */
#include "tests/server/support/test_http.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <stdexcept>

namespace verdalis::test {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;

TestConnection::TestConnection(std::uint16_t port) : port_(port) {}
TestConnection::~TestConnection() = default;

void TestConnection::connect() {
    socket_ = std::make_unique<tcp::socket>(context_);
    socket_->connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_));
    socket_->set_option(tcp::no_delay(true));
    // Bytes left over from the previous connection would otherwise be parsed as the start of the
    // next answer.
    buffer_.clear();
}

// Tries at most twice, because a kept-alive socket may turn out to be closed only when it is used.
// A request can therefore be sent a second time. An error status from the server is a normal
// answer and does not throw.
HttpAnswer TestConnection::request(http::verb method, const std::string& target, const std::string& body,
                                   const Headers& headers) {
    http::request<http::string_body> message{method, target, 11};
    message.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) message.set(name, value);
    message.body() = body;
    // Derives Content-Length from the body, so it must follow the line that sets it.
    message.prepare_payload();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!socket_) connect();
        boost::system::error_code ec;
        http::write(*socket_, message, ec);
        http::response<http::string_body> response;
        if (!ec) http::read(*socket_, buffer_, response, ec);
        if (ec) {
            socket_.reset();  // the server closed a kept-alive connection: once more on a fresh one
            if (attempt == 1) throw std::runtime_error("request failed: " + ec.message());
            continue;
        }
        HttpAnswer answer;
        answer.status = static_cast<int>(response.result_int());
        answer.body = response.body();
        for (const auto& field : response) {
            std::string name(field.name_string());
            // Lower-case names let tests look headers up in one spelling. If a header is repeated,
            // the last value wins.
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            answer.headers[name] = std::string(field.value());
        }
        // The server will close this connection, so drop it now and let the next request open a
        // new one.
        if (!response.keep_alive()) socket_.reset();
        return answer;
    }
    throw std::runtime_error("unreachable");
}

HttpAnswer httpRequest(std::uint16_t port, http::verb method, const std::string& target,
                       const std::string& body, const Headers& headers) {
    TestConnection connection(port);
    return connection.request(method, target, body, headers);
}

Headers bearer(const std::string& idToken) { return {{"Authorization", "Bearer " + idToken}}; }

namespace {

// The status is checked first, so a refused sign-up shows the server's own answer. A missing field
// is null in the JSON, and its conversion to a string throws.
TestUser userFrom(const HttpAnswer& answer) {
    auto body = answer.json();
    if (answer.status != 200 || !body.is_object()) throw std::runtime_error("sign-up failed: " + answer.body);
    return {body["localId"], body["idToken"], body["refreshToken"]};
}

}  // namespace

TestUser signUpGuest(std::uint16_t port) {
    return userFrom(httpRequest(port, http::verb::post, "/v1/accounts:signUp", "{}"));
}

TestUser signUpEmail(std::uint16_t port, const std::string& email, const std::string& password,
                     const std::string& displayName) {
    nlohmann::json body = {{"email", email}, {"password", password}, {"displayName", displayName}};
    return userFrom(httpRequest(port, http::verb::post, "/v1/accounts:signUp", body.dump()));
}

}  // namespace verdalis::test
