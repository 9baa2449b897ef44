#pragma once
// A blocking HTTP/1.1 client for integration tests, plus helpers to get signed-in test users. One
// TestConnection keeps its socket open across requests (reconnecting when the server closed it).

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/verb.hpp>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace verdalis::test {

struct HttpAnswer {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

using Headers = std::map<std::string, std::string>;

class TestConnection {
public:
    explicit TestConnection(std::uint16_t port);
    ~TestConnection();
    HttpAnswer request(boost::beast::http::verb method, const std::string& target,
                       const std::string& body = "", const Headers& headers = {});

private:
    void connect();
    std::uint16_t port_;
    boost::asio::io_context context_;
    std::unique_ptr<boost::asio::ip::tcp::socket> socket_;
    boost::beast::flat_buffer buffer_;
};

// One request on a fresh connection.
HttpAnswer httpRequest(std::uint16_t port, boost::beast::http::verb method, const std::string& target,
                       const std::string& body = "", const Headers& headers = {});
Headers bearer(const std::string& idToken);

struct TestUser {
    std::string uid;
    std::string idToken;
    std::string refreshToken;
};
// A guest account; throws when sign-up fails.
TestUser signUpGuest(std::uint16_t port);
TestUser signUpEmail(std::uint16_t port, const std::string& email, const std::string& password,
                     const std::string& displayName = "Jugador");

}  // namespace verdalis::test
