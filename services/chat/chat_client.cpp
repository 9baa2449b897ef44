#include "services/chat/chat_client.h"

#include "protocol/chat_messages.h"
#include "services/net/io_thread.h"
#include "services/room/listener_list.h"
#include "services/room/realtime_client_base.h"

namespace verdalis::services {

namespace chat = protocol::chat;

class ChatClient::Impl : public RealtimeClientBase {
public:
    Impl(const ChatClientSettings& s, NotificationDispatch d, boost::asio::any_io_executor e)
        : RealtimeClientBase(connectionOptions(s), std::move(d), std::move(e)) {}

    bool connecting = false;
    bool connected = false;
    std::string userId;
    ListenerList<ChatListener> listeners;

    bool send(const chat::Request& request) { return queue(chat::encode(request)); }

    bool received(std::uint64_t gen, std::span<const std::uint8_t> bytes) override {
        std::optional<chat::Notice> notice = chat::decodeNotice(bytes);
        if (!notice) return false;
        if (std::holds_alternative<chat::Authenticated>(*notice)) ioReady = true;
        deliver(gen, [this, n = std::move(*notice)]() mutable { std::visit([&](auto& m) { on(m); }, n); });
        return true;
    }

    void ended(const std::string& cause) override {
        connected = false;
        connecting = false;
        listeners.notify([&](ChatListener& l) { l.onDisconnected(cause); });
    }

    void on(chat::Authenticated& n) {
        userId = n.userId;
        connected = true;
        connecting = false;
        listeners.notify([](ChatListener& l) { l.onConnected(); });
    }
    void on(chat::Subscribed& n) {
        listeners.notify([&](ChatListener& l) { l.onSubscribed(n.channels); });
    }
    void on(chat::Unsubscribed& n) {
        listeners.notify([&](ChatListener& l) { l.onUnsubscribed(n.channels); });
    }
    void on(chat::ChannelMessage& n) {
        listeners.notify([&](ChatListener& l) { l.onGetMessages(n.channel, n.sender, n.message); });
    }
    void on(chat::PrivateMessage& n) {
        listeners.notify([&](ChatListener& l) { l.onPrivateMessage(n.sender, n.message, n.channel); });
    }
    void on(chat::StatusUpdate& n) {
        listeners.notify(
            [&](ChatListener& l) { l.onStatusUpdate(n.user, n.status, n.hasMessage, n.message); });
    }
    void on(chat::OperationFailed& n) {
        listeners.notify([&](ChatListener& l) { l.onOperationFailed(n.operation, n.code, n.message); });
    }
    void on(chat::Disconnect&) {}
    void on(chat::Heartbeat&) {}
    void on(chat::Batch&) {}  // unpacked by the connection
};

ChatClient::ChatClient(ChatClientSettings settings, NotificationDispatch dispatch)
    : ChatClient(std::move(settings), std::move(dispatch), net::IoThread::shared().executor()) {}

ChatClient::ChatClient(ChatClientSettings settings, NotificationDispatch dispatch,
                       boost::asio::any_io_executor io)
    : impl_(std::make_shared<Impl>(settings, std::move(dispatch), std::move(io))) {}

ChatClient::~ChatClient() {
    impl_->listeners.clear();
    impl_->shutdown();
}

void ChatClient::addListener(ChatListener* listener) { impl_->listeners.add(listener); }
void ChatClient::removeListener(ChatListener* listener) { impl_->listeners.remove(listener); }

bool ChatClient::connect(const AuthValues& auth) {
    if (impl_->connecting || impl_->connected) return false;
    impl_->connecting = true;
    impl_->open(chat::encode(chat::Request{chat::Authenticate{auth.idToken, auth.parameters}}));
    return true;
}

void ChatClient::disconnect() { impl_->disconnect(); }

bool ChatClient::isConnected() const { return impl_->connected; }
const std::string& ChatClient::userId() const { return impl_->userId; }

bool ChatClient::subscribe(const std::vector<std::string>& channels) {
    return impl_->send(chat::Subscribe{channels});
}
bool ChatClient::unsubscribe(const std::vector<std::string>& channels) {
    return impl_->send(chat::Unsubscribe{channels});
}
bool ChatClient::publishMessage(const std::string& channel, const protocol::Value& message) {
    return impl_->send(chat::Publish{channel, message});
}
bool ChatClient::sendPrivateMessage(const std::string& target, const protocol::Value& message) {
    return impl_->send(chat::SendPrivate{target, message});
}
bool ChatClient::setOnlineStatus(int status) { return impl_->send(chat::SetStatus{status, false, {}}); }
bool ChatClient::setOnlineStatus(int status, const protocol::Value& message) {
    return impl_->send(chat::SetStatus{status, true, message});
}
bool ChatClient::setFriends(const std::vector<std::string>& userIds) {
    return impl_->send(chat::SetFriends{userIds});
}

}  // namespace verdalis::services
