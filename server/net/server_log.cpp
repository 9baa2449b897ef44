/*
 * Turns a level, a message and optional fields into one line of JSON and writes it to standard
 * error. The whole line is formatted before the lock is taken, so threads wait for each other only
 * during the write and flush.
 */
#include "server/net/server_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace verdalis::server {

namespace {

std::string utcNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[64];  // room for any year the formatter could be given, so nothing is cut
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
    return buf;
}

}  // namespace

void serverLog(std::string_view level, std::string_view message, const nlohmann::ordered_json& fields) {
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["ts"] = utcNow();
    line["level"] = std::string(level);
    line["msg"] = std::string(message);
    if (fields.is_object()) {
        // A field named ts, level or msg replaces the value set above and keeps its place in the
        // line.
        for (const auto& [key, value] : fields.items()) line[key] = value;
    }
    // An indent of -1 keeps the object on one line, and newlines inside strings come out escaped.
    std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    text += '\n';
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace verdalis::server
