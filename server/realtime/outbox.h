#pragma once
// What a service's request produces while its lock is held — messages to sessions and log lines — collected
// here and sent (written) by flush() once the lock is released, so no socket or log write waits under it.
// A refusal (the service's OperationFailed notice) is also logged as a warning and remembered for the
// request's metrics.

#include "server/net/server_log.h"
#include "server/realtime/ws_connection.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace verdalis::server::realtime {

// `Session` has `conn`, `closed` and `userId`; `Notice` is the service's notice variant, encoded by the
// `encode` of its namespace; `Failed` its OperationFailed.
template <typename Session, typename Notice, typename Failed>
class Outbox {
public:
    // `refusedMessage` is the log line's message for a refusal ("room request refused").
    explicit Outbox(const char* refusedMessage) : refusedMessage_(refusedMessage) {}

    void add(const std::shared_ptr<Session>& to, SharedBytes bytes) {
        if (to && !to->closed) items_.emplace_back(to->conn, std::move(bytes));
    }
    void add(const std::shared_ptr<Session>& to, const Notice& notice) {
        if (const auto* refused = std::get_if<Failed>(&notice)) {
            failureCode_ = refused->code;
            log("warn", refusedMessage_,
                {{"user", to ? to->userId : std::string()},
                 {"op", refused->operation},
                 {"code", refused->code},
                 {"reason", refused->message}});
        }
        add(to, std::make_shared<const protocol::Bytes>(encode(notice)));
    }
    void log(const char* level, const char* message, nlohmann::ordered_json fields) {
        logs_.push_back({level, message, std::move(fields)});
    }
    // The code of the last refusal added, 0 when none was.
    std::int32_t failureCode() const { return failureCode_; }
    void flush() {
        for (auto& [conn, bytes] : items_) conn->send(std::move(bytes));
        items_.clear();
        for (const LogLine& line : logs_) serverLog(line.level, line.message, line.fields);
        logs_.clear();
    }

private:
    struct LogLine {
        const char* level;
        const char* message;
        nlohmann::ordered_json fields;
    };
    const char* refusedMessage_;
    std::vector<std::pair<std::shared_ptr<WsConnection>, SharedBytes>> items_;
    std::vector<LogLine> logs_;
    std::int32_t failureCode_ = 0;
};

}  // namespace verdalis::server::realtime
