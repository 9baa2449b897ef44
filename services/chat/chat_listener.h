#pragma once
// Notifications of the chat client, delivered like the room client's (main thread by default, one at a time).

#include "protocol/value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace verdalis::services {

class ChatListener {
public:
    virtual ~ChatListener() = default;
    virtual void onConnected() {}
    virtual void onSubscribed(const std::vector<std::string>& /*channels*/) {}
    virtual void onUnsubscribed(const std::vector<std::string>& /*channels*/) {}
    virtual void onGetMessages(const std::string& /*channel*/, const std::string& /*sender*/,
                               const protocol::Value& /*message*/) {}
    // Also delivered to the sender of a private message; `channel` names the pair of users.
    virtual void onPrivateMessage(const std::string& /*sender*/, const protocol::Value& /*message*/,
                                  const std::string& /*channel*/) {}
    // status 0 offline ... 6 playing; followed users only.
    virtual void onStatusUpdate(const std::string& /*user*/, int /*status*/, bool /*gotMessage*/,
                                const protocol::Value& /*message*/) {}
    virtual void onOperationFailed(std::uint8_t /*operation*/, int /*code*/, const std::string& /*message*/) {
    }
    virtual void onDisconnected(const std::string& /*cause*/) {}
};

}  // namespace verdalis::services
