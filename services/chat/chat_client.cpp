#include "services/chat/chat_client.h"

#include "protocol/chat_messages.h"
#include "services/net/io_thread.h"
#include "services/room/disconnect_cause.h"
#include "services/room/realtime_connection.h"

#include <algorithm>
#include <atomic>

namespace verdalis::services {

namespace chat = protocol::chat;

class ChatClient::Impl : public std::enable_shared_from_this<ChatClient::Impl> {
public:
    Impl(ChatClientSettings s, NotificationDispatch d, boost::asio::any_io_executor e)
        : settings(std::move(s)), dispatch(std::move(d)), io(std::move(e)) {}

    ChatClientSettings settings;
    NotificationDispatch dispatch;
    boost::asio::any_io_executor io;

    bool alive = true;
    bool connecting = false;
    bool connected = false;
    std::string userId;
    std::vector<ChatListener*> listeners;
    std::shared_ptr<RealtimeConnection> conn;
    std::uint64_t generation = 0;
    std::atomic<bool> ioReady{false};

    bool send(const chat::Request& request) { return conn && ioReady && conn->queue(chat::encode(request)); }

    template <class F>
    void notify(F&& f) {
        std::vector<ChatListener*> copy = listeners;
        for (ChatListener* l : copy) {
            if (!alive) return;
            if (std::find(listeners.begin(), listeners.end(), l) != listeners.end()) f(*l);
        }
    }

    void onWire(std::uint64_t gen, std::span<const std::uint8_t> bytes) {
        std::optional<chat::Notice> notice = chat::decodeNotice(bytes);
        if (!notice) {
            if (conn) conn->close(kProtocolError);
            return;
        }
        if (std::holds_alternative<chat::Authenticated>(*notice)) ioReady = true;
        dispatch([self = shared_from_this(), gen, n = std::move(*notice)]() mutable {
            if (!self->alive || gen != self->generation) return;
            std::visit([&](auto& m) { self->on(m); }, n);
        });
    }

    void onClosed(std::uint64_t gen, const std::string& cause) {
        ioReady = false;
        dispatch([self = shared_from_this(), gen, cause] {
            if (!self->alive || gen != self->generation) return;
            self->connected = false;
            self->connecting = false;
            self->conn.reset();
            self->notify([&](ChatListener& l) { l.onDisconnected(cause); });
        });
    }

    void on(chat::Authenticated& n) {
        userId = n.userId;
        connected = true;
        connecting = false;
        notify([](ChatListener& l) { l.onConnected(); });
    }
    void on(chat::Subscribed& n) {
        notify([&](ChatListener& l) { l.onSubscribed(n.channels); });
    }
    void on(chat::Unsubscribed& n) {
        notify([&](ChatListener& l) { l.onUnsubscribed(n.channels); });
    }
    void on(chat::ChannelMessage& n) {
        notify([&](ChatListener& l) { l.onGetMessages(n.channel, n.sender, n.message); });
    }
    void on(chat::PrivateMessage& n) {
        notify([&](ChatListener& l) { l.onPrivateMessage(n.sender, n.message, n.channel); });
    }
    void on(chat::StatusUpdate& n) {
        notify([&](ChatListener& l) { l.onStatusUpdate(n.user, n.status, n.hasMessage, n.message); });
    }
    void on(chat::OperationFailed& n) {
        notify([&](ChatListener& l) { l.onOperationFailed(n.operation, n.code, n.message); });
    }
    void on(chat::Disconnect&) {}
    void on(chat::Heartbeat&) {}
    void on(chat::Batch&) {}  // unpacked by the connection
};

ChatClient::ChatClient(ChatClientSettings settings, NotificationDispatch dispatch)
    : ChatClient(std::move(settings), std::move(dispatch), net::IoThread::shared().executor()) {}

ChatClient::ChatClient(ChatClientSettings settings, NotificationDispatch dispatch,
                       boost::asio::any_io_executor io)
    : impl_(std::make_shared<Impl>(std::move(settings), std::move(dispatch), std::move(io))) {}

ChatClient::~ChatClient() {
    impl_->alive = false;
    impl_->listeners.clear();
    if (impl_->conn) impl_->conn->close(kDisconnectByClientLogic);
}

void ChatClient::addListener(ChatListener* listener) {
    if (std::find(impl_->listeners.begin(), impl_->listeners.end(), listener) == impl_->listeners.end())
        impl_->listeners.push_back(listener);
}

void ChatClient::removeListener(ChatListener* listener) {
    auto& l = impl_->listeners;
    l.erase(std::remove(l.begin(), l.end(), listener), l.end());
}

bool ChatClient::connect(const AuthValues& auth) {
    if (impl_->connecting || impl_->connected) return false;
    auto impl = impl_;
    std::uint64_t gen = ++impl->generation;
    impl->ioReady = false;
    ConnectionOptions options;
    options.host = impl->settings.host;
    options.port = impl->settings.port;
    options.path = impl->settings.path;
    options.connectTimeoutMs = impl->settings.connectTimeoutMs;
    options.heartbeatIntervalMs = impl->settings.heartbeatIntervalMs;
    options.disconnectTimeoutMs = impl->settings.disconnectTimeoutMs;
    options.sendIntervalMs = impl->settings.sendIntervalMs;
    options.maxQueuedMessages = impl->settings.maxQueuedMessages;
    std::weak_ptr<Impl> weak = impl;
    impl->conn = std::make_shared<RealtimeConnection>(
        impl->io, options,
        RealtimeConnection::Callbacks{[weak, gen](std::span<const std::uint8_t> bytes) {
                                          if (auto self = weak.lock()) self->onWire(gen, bytes);
                                      },
                                      [weak, gen](const std::string& cause, const std::string&) {
                                          if (auto self = weak.lock()) self->onClosed(gen, cause);
                                      }});
    impl->connecting = true;
    impl->conn->open(chat::encode(chat::Request{chat::Authenticate{auth.idToken, auth.parameters}}));
    return true;
}

void ChatClient::disconnect() {
    if (impl_->conn) impl_->conn->close(kDisconnectByClientLogic);
}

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
