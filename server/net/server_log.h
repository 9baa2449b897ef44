#pragma once
// The server's log: one JSON object a line on standard error, the form a log collector reads. Each line has
// the time (UTC, milliseconds), the level ("info", "warn", "error"), the message and the fields given. Text
// that came from a client (names, user ids) may be any bytes: what is not UTF-8 is replaced, never thrown.
// Never pass a secret (token, password, key) as a field. Safe from any thread; lines never interleave.

#include <nlohmann/json.hpp>

#include <string_view>

namespace verdalis::server {

void serverLog(std::string_view level, std::string_view message,
               const nlohmann::ordered_json& fields = nlohmann::ordered_json::object());

}  // namespace verdalis::server
