#pragma once
// A tiny loopback HTTP server for tests that plays an outside party the server calls (a key set, a graph):
// each GET is answered by a handler from its target. Runs on its own thread until destroyed.

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace verdalis::test {

class LocalIssuer {
public:
    // Answers (status, JSON body) for a request target such as "/me?fields=...".
    using Handler = std::function<std::pair<int, std::string>(const std::string& target)>;

    explicit LocalIssuer(Handler handler);
    ~LocalIssuer();
    LocalIssuer(const LocalIssuer&) = delete;
    LocalIssuer& operator=(const LocalIssuer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    Handler handler_;
    boost::asio::io_context context_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace verdalis::test
