#pragma once
// The game's client of the chat service: channels, private messages to user ids, its own status and the
// statuses of the users it follows. Called from the main thread; requests return false when not connected or
// the queue is full; outcomes arrive as ChatListener notifications through the dispatch.
//
//   chat.addListener(&manager);
//   chat.connect({idToken, {{"userID", id}, {"username", id}}});   // -> onConnected
//   chat.subscribe({"invitationsChannel"});                          // -> onSubscribed
//   chat.setOnlineStatus(2);
//   chat.setFriends({friendId1, friendId2});                         // -> onStatusUpdate for those online
//   chat.sendPrivateMessage(friendId, Value("INVITE_SEND;..."));

#include "services/chat/chat_listener.h"
#include "services/room/notification_dispatch.h"
#include "services/room/room_client.h"

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <string>
#include <vector>

namespace verdalis::services {

struct ChatClientSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    std::string path = "/v1/chat";
    int connectTimeoutMs = 5000;
    int heartbeatIntervalMs = 1000;
    int disconnectTimeoutMs = 10000;
    int sendIntervalMs = 0;  // chat traffic is light: write each message at once
    std::size_t maxQueuedMessages = 1024;
};

class ChatClient {
public:
    explicit ChatClient(ChatClientSettings settings, NotificationDispatch dispatch = mainThreadDispatch());
    ChatClient(ChatClientSettings settings, NotificationDispatch dispatch, boost::asio::any_io_executor io);
    ~ChatClient();
    ChatClient(const ChatClient&) = delete;
    ChatClient& operator=(const ChatClient&) = delete;

    void addListener(ChatListener* listener);
    void removeListener(ChatListener* listener);

    bool connect(const AuthValues& auth);
    void disconnect();
    bool isConnected() const;
    const std::string& userId() const;

    bool subscribe(const std::vector<std::string>& channels);
    bool unsubscribe(const std::vector<std::string>& channels);
    bool publishMessage(const std::string& channel, const protocol::Value& message);
    bool sendPrivateMessage(const std::string& target, const protocol::Value& message);
    // 0..6; an optional message travels with the status.
    bool setOnlineStatus(int status);
    bool setOnlineStatus(int status, const protocol::Value& message);
    // Replaces the followed users.
    bool setFriends(const std::vector<std::string>& userIds);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace verdalis::services
