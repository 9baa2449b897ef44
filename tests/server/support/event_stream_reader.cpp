/*
 * Connects to a server on the loopback address, sends one GET with a bearer token, and cuts the
 * bytes that come back into events. The constructor consumes the response header, and next() then
 * takes one event at a time. Both draw on the same buffer, which fill() extends, so bytes that
 * arrive early are kept for a later call.
 */
#include "tests/server/support/event_stream_reader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace verdalis::test {

EventStreamReader::EventStreamReader(std::uint16_t port, const std::string& target,
                                     const std::string& idToken) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The destructor does not run when a constructor throws, so each failure path here closes the
    // socket itself.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        throw std::runtime_error("cannot connect");
    }
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n" +
                          "Authorization: Bearer " + idToken + "\r\n\r\n";
    if (send(fd_, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        close(fd_);
        throw std::runtime_error("cannot send");
    }
    while (buffer_.find("\r\n\r\n") == std::string::npos) {
        // The five seconds apply to each wait for more bytes, not to the header as a whole.
        if (!fill(5000)) {
            close(fd_);
            throw std::runtime_error("no stream header");
        }
    }
    auto end = buffer_.find("\r\n\r\n");
    std::string header = buffer_.substr(0, end);
    // What follows the header may already be the first events, so it stays in the buffer.
    buffer_.erase(0, end + 4);
    if (header.rfind("HTTP/1.1 200", 0) != 0) {
        close(fd_);
        throw std::runtime_error("stream refused: " + header + buffer_);
    }
}

EventStreamReader::~EventStreamReader() {
    if (fd_ >= 0) close(fd_);
}

// False stands for a time-out, an error and a stream closed by the server alike; callers cannot
// tell them apart.
bool EventStreamReader::fill(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char chunk[4096];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<StreamEvent> EventStreamReader::next(int timeoutMs) {
    // The deadline is fixed once, so keep-alive events do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto end = buffer_.find("\n\n");
        if (end != std::string::npos) {
            std::string block = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            StreamEvent event;
            std::string data;
            std::size_t start = 0;
            while (start <= block.size()) {
                auto newline = block.find('\n', start);
                std::string line =
                    block.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
                if (line.rfind("event: ", 0) == 0) event.name = line.substr(7);
                // Several data lines are joined with nothing between them: "data: [1," and "data:
                // 2]" give [1,2].
                if (line.rfind("data: ", 0) == 0) data += line.substr(6);
                if (newline == std::string::npos) break;
                start = newline + 1;
            }
            // With exceptions off, text that is not JSON gives a discarded value instead of a
            // throw.
            event.data = nlohmann::json::parse(data, nullptr, false);
            if (event.name == "keep-alive") continue;
            return event;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // An event received only in part stays in the buffer, and the next call goes on from
        // there.
        if (left.count() <= 0 || !fill(static_cast<int>(left.count()))) return std::nullopt;
    }
}

}  // namespace verdalis::test
