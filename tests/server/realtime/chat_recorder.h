#pragma once
// A ChatListener that records what it hears, and one test device built around a chat client.

#include "services/chat/chat_client.h"
#include "tests/server/realtime/realtime_server.h"

#include <string>
#include <vector>

namespace verdalis::testing {

struct HeardMessage {
    std::string sender;
    protocol::Value message;
    std::string channel;
};

struct HeardStatus {
    std::string user;
    int status;
};

class ChatRecorder : public services::ChatListener {
public:
    bool connected = false;
    std::vector<std::string> subscribed;
    std::vector<HeardMessage> privateMessages;
    std::vector<HeardMessage> channelMessages;
    std::vector<HeardStatus> statuses;
    std::vector<std::pair<int, std::string>> failures;
    std::vector<std::string> disconnects;

    void onConnected() override { connected = true; }
    void onSubscribed(const std::vector<std::string>& c) override {
        subscribed.insert(subscribed.end(), c.begin(), c.end());
    }
    void onGetMessages(const std::string& channel, const std::string& sender,
                       const protocol::Value& m) override {
        channelMessages.push_back({sender, m, channel});
    }
    void onPrivateMessage(const std::string& sender, const protocol::Value& m,
                          const std::string& channel) override {
        privateMessages.push_back({sender, m, channel});
    }
    void onStatusUpdate(const std::string& user, int status, bool, const protocol::Value&) override {
        statuses.push_back({user, status});
    }
    void onOperationFailed(std::uint8_t, int code, const std::string& m) override {
        failures.emplace_back(code, m);
    }
    void onDisconnected(const std::string& cause) override {
        connected = false;
        disconnects.push_back(cause);
    }
};

struct ChatPlayer {
    TestUser user;
    ChatRecorder heard;
    services::ChatClient client;

    ChatPlayer(RealtimeServer& server, const std::string& name)
        : user(server.newUser(name)), client(settings(server)) {
        client.addListener(&heard);
    }
    ~ChatPlayer() { client.removeListener(&heard); }
    static services::ChatClientSettings settings(RealtimeServer& server) {
        services::ChatClientSettings s;
        s.port = server.port();
        return s;
    }
};

}  // namespace verdalis::testing
