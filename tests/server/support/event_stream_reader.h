#pragma once
// Reads a server-sent-event stream of the realtime database for tests: opens GET with
// "Accept: text/event-stream" and hands out one event at a time, each read bounded by a time-out.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace verdalis::test {

struct StreamEvent {
    std::string name;  // "put", "keep-alive", "auth_revoked"
    nlohmann::json data;
};

class EventStreamReader {
public:
    // Throws std::runtime_error when the stream does not open with status 200.
    EventStreamReader(std::uint16_t port, const std::string& target, const std::string& idToken);
    ~EventStreamReader();
    EventStreamReader(const EventStreamReader&) = delete;
    EventStreamReader& operator=(const EventStreamReader&) = delete;

    // The next event other than keep-alive; nothing when `timeoutMs` passes or the stream ends.
    std::optional<StreamEvent> next(int timeoutMs);

private:
    bool fill(int timeoutMs);
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace verdalis::test
