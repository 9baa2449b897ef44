#pragma once
// Waits until the server's room directory has written every room change it was handed (its
// verdalis_room_directory_pending gauge on /metrics is 0), so a test may kill the server knowing what the
// directory holds.

#include "tests/server/support/test_http.h"

#include <chrono>
#include <string>
#include <thread>

namespace verdalis::test {

inline bool roomDirectoryWritten(std::uint16_t port,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const std::string gauge = "\nverdalis_room_directory_pending ";
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        HttpAnswer answer = httpRequest(port, boost::beast::http::verb::get, "/metrics");
        std::size_t at = answer.body.find(gauge);
        if (answer.status == 200 && at != std::string::npos &&
            answer.body.compare(at + gauge.size(), 2, "0\n") == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace verdalis::test
