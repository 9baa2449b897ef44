#pragma once
// Starts a real verdalis-server process on a free loopback port with a fresh SQLite file for one test, and
// signs up users through its identity REST API to get real id tokens. Environment overrides (time-outs, rate
// limits) apply to that process only.

#include "services/room/room_client.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace verdalis::testing {

struct TestUser {
    std::string userId;
    std::string idToken;
    // Authentication values the game sends: "userID" and "loggedType".
    services::AuthValues auth(const std::string& loggedType = "1") const {
        return {idToken, {{"userID", userId}, {"loggedType", loggedType}}};
    }
};

class RealtimeServer {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;
    // `config` is merged into the server's configuration file (e.g. {"transport": {...}}).
    explicit RealtimeServer(const Environment& environment = {}, const nlohmann::json& config = {});
    ~RealtimeServer();
    RealtimeServer(const RealtimeServer&) = delete;
    RealtimeServer& operator=(const RealtimeServer&) = delete;

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool running() const;

    TestUser newUser(const std::string& name);
    // Body of a GET on the server's HTTP side (e.g. "/metrics").
    std::string get(const std::string& path);
    services::RoomClientSettings roomSettings() const;
    // A PUT of a database record as `as`; the HTTP status.
    int putRecord(const std::string& path, const nlohmann::json& value, const TestUser& as);
    // Both friend lists hold the other with `state` (2: accepted), written as the accepting player does.
    void befriend(const TestUser& a, const TestUser& b, int state = 2);

    // The server's log so far, one object a line (lines that are not JSON objects are skipped).
    std::vector<nlohmann::json> logLines() const;

    // Freezes and thaws the process (SIGSTOP / SIGCONT), to make the server go silent.
    void freeze();
    void thaw();

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    int users_ = 0;
    bool frozen_ = false;
};

// A loopback port with nothing listening on it.
std::uint16_t closedLoopbackPort();

}  // namespace verdalis::testing
