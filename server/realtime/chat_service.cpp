/*
 * Runs the chat of the sessions connected to this server and exchanges presence and private
 * messages with the other servers. A connection's bytes are decoded into a request, which is
 * handled under one mutex against the maps of online users, channels and followers. What it
 * produces is gathered in a ChatOutbox and sent by finish once the lock is released. News from
 * other servers comes in through a strand and takes the same path. A session must authenticate
 * before its other requests are handled, and a user has one session here at a time: a newer one
 * replaces the older.
 */
#include "server/realtime/chat_service.h"

#include "protocol/chat_messages.h"
#include "protocol/limits.h"
#include "protocol/message_codec.h"
#include "server/net/metrics.h"
#include "server/net/server_log.h"
#include "server/realtime/outbox.h"
#include "server/realtime/ws_connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <type_traits>
#include <unordered_map>

namespace verdalis::server::realtime {

namespace chat = protocol::chat;
using protocol::Value;

namespace {

// A longer follow list is refused whole, not cut to this length.
constexpr std::size_t kMaxFriends = 1024;
constexpr std::size_t kMaxChannelsPerUser = 64;

// Changed under the service's mutex. The names in channels and friends mirror the session's
// entries in channels_ and followers_, and detach relies on them to find those entries, so both
// sides must change together.
struct ChatSession {
    std::shared_ptr<WsConnection> conn;
    bool authenticated = false;
    bool closed = false;
    // Set when a newer connection of the same user took over; onClosed then leaves the user's
    // presence alone.
    bool replaced = false;
    std::string userId;
    std::int32_t status = chat::kOnline;
    bool hasMessage = false;
    Value message;
    std::set<std::string> channels;
    std::vector<std::string> friends;
};

// Messages and log lines of one request, sent after the lock is released; with them what the other servers
// are to be told: presence changes, and private messages to users connected there.
struct ChatOutbox : Outbox<ChatSession, chat::Notice, chat::OperationFailed> {
    ChatOutbox() : Outbox("chat request refused") {}
    nlohmann::json presence = nlohmann::json::array();
    std::vector<std::string> forNodes;
};

// A user connected to another server, as that server last told.
struct RemoteUser {
    std::string node;
    std::uint64_t stamp = 0;  // that server's count of its presence changes: a lower one is older news
    std::int32_t status = chat::kOffline;  // as followers see it
    SharedBytes notice;                    // the StatusUpdate notice followers get
};

// Presence changes told in one message between servers (a server answering a new one sends all its users).
constexpr std::size_t kPresencePerMessage = 256;

// Encoded notices are binary, and a JSON string must be valid UTF-8, so they travel between
// servers as hex: the byte 0x3f becomes "3f".
std::string toHex(const protocol::Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Reverses toHex and takes only what it writes: "0a" gives the byte 10, while "0A", an odd length,
// an empty text or a value that is not a string gives null, which callers take as no notice.
SharedBytes fromHex(const nlohmann::json& text) {
    if (!text.is_string()) return nullptr;
    const std::string& digits = text.get_ref<const std::string&>();
    if (digits.size() % 2 != 0 || digits.empty()) return nullptr;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    protocol::Bytes bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = value(digits[i]), low = value(digits[i + 1]);
        if (high < 0 || low < 0) return nullptr;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return std::make_shared<const protocol::Bytes>(std::move(bytes));
}

// Drawn anew at each start. A restarted server counts its stamps from 1 again, and under its old
// name the others would drop those as older news.
std::string newNodeName() {
    std::random_device random;
    return std::to_string(random()) + "-" + std::to_string(random());
}

// The label under which onMessage records the request in the metrics. Authenticate and Heartbeat
// return before it is asked for.
template <typename R>
const char* requestName(const R&) {
    if constexpr (std::is_same_v<R, chat::Subscribe>) return "subscribe";
    if constexpr (std::is_same_v<R, chat::Unsubscribe>) return "unsubscribe";
    if constexpr (std::is_same_v<R, chat::Publish>) return "publish";
    if constexpr (std::is_same_v<R, chat::SendPrivate>) return "send_private";
    if constexpr (std::is_same_v<R, chat::SetStatus>) return "set_status";
    if constexpr (std::is_same_v<R, chat::SetFriends>) return "set_friends";
    return "other";
}

chat::OperationFailed failure(std::uint8_t op, chat::ChatError code, std::string message) {
    return {op, static_cast<std::int32_t>(code), std::move(message)};
}

}  // namespace

class ChatService::Impl : public std::enable_shared_from_this<ChatService::Impl> {
public:
    Impl(boost::asio::any_io_executor executor, IdTokenVerifier verifier, RealtimeSettings settings,
         FriendshipCheck friends, ChatNodes nodes)
        : verifier_(std::move(verifier)),
          settings_(settings),
          friends_(std::move(friends)),
          nodes_(std::move(nodes)),
          fromNodes_(boost::asio::make_strand(executor)) {}

    // Starts hearing the other servers and asks them who is online there.
    void joinNodes() {
        // Called after construction, since shared_from_this needs a shared_ptr that already owns
        // the object. The callback holds a weak pointer, so being registered for messages does not
        // keep the service alive.
        if (!nodes_.send || !nodes_.receive) return;
        std::weak_ptr<Impl> weak = shared_from_this();
        // Handed to a strand of the service's threads, in the order they came: the storage's thread only
        // passes them on.
        nodes_.receive([weak](const std::string& message) {
            if (auto self = weak.lock())
                boost::asio::post(self->fromNodes_, [self, message] { self->fromNode(message); });
        });
        // Sent after the receiver is in place, so that the answers to it are heard.
        sendToNodes({nlohmann::json{{"t", "hello"}, {"node", node_}}.dump()});
    }

    void accept(boost::beast::tcp_stream stream,
                boost::beast::http::request<boost::beast::http::string_body> request, ConnectionLease lease) {
        auto session = std::make_shared<ChatSession>();
        session->conn = std::make_shared<WsConnection>(std::move(stream), settings_, protocol::kMaxFrameBytes,
                                                       std::move(lease), "chat");
        // fetch_add gives the count before this connection: with a limit of 100 the hundredth sees
        // 99 and stays, the next sees 100 and is full. The full one is started all the same,
        // because it is closed through its WsConnection and its closed callback takes it off the
        // count.
        bool full = connections_.fetch_add(1) >= settings_.maxConnections;
        session->conn->start(std::move(request),
                             {[self = shared_from_this(), session](std::span<const std::uint8_t> bytes) {
                                  self->onMessage(session, bytes);
                              },
                              [self = shared_from_this(), session] {
                                  self->connections_.fetch_sub(1);
                                  self->onClosed(session);
                              }});
        if (full) session->conn->close("ServerFull", "too many connections");
    }

private:
    // Authenticate goes its own way because it checks the token before taking the lock, and a
    // heartbeat needs no answer. The other requests are handled under the lock, then sent and
    // timed after it is released.
    void onMessage(const std::shared_ptr<ChatSession>& s, std::span<const std::uint8_t> bytes) {
        std::optional<chat::Request> request = chat::decodeRequest(bytes);
        if (!request) {
            s->conn->close("BadRequest", "malformed request or unknown operation " +
                                             std::to_string(protocol::operationOf(bytes)));
            return;
        }
        if (auto* auth = std::get_if<chat::Authenticate>(&*request)) {
            authenticate(s, *auth);
            return;
        }
        if (std::holds_alternative<chat::Heartbeat>(*request)) return;
        const auto began = std::chrono::steady_clock::now();
        const char* name = std::visit([](const auto& r) { return requestName(r); }, *request);
        ChatOutbox out;
        // The friendship check reads storage, so it runs before the lock that other sessions wait
        // for.
        if (auto* follow = std::get_if<chat::SetFriends>(&*request)) {
            if (!keepFriendsOnly(s, *follow, out)) return;
        }
        {
            std::lock_guard lock(mutex_);
            if (!s->authenticated) {
                s->conn->close("NotAuthenticated", "authenticate first");
                return;
            }
            std::visit([&](auto& r) { handle(s, r, out); }, *request);
        }
        finish(out);
        metrics_.record(
            name, out.failureCode(),
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began)
                .count());
    }

    // Drops from a new follow list every id that is not a friend of the session's user. Storage is read here,
    // before the request takes the lock; false when the session has not authenticated (closed for it).
    bool keepFriendsOnly(const std::shared_ptr<ChatSession>& s, chat::SetFriends& r, ChatOutbox& out) {
        std::string user;
        {
            std::lock_guard lock(mutex_);
            if (!s->authenticated) {
                s->conn->close("NotAuthenticated", "authenticate first");
                return false;
            }
            // Copied under the lock, so the friendship checks below can run without it.
            user = s->userId;
        }
        if (r.userIds.size() > kMaxFriends) return true;  // refused whole by the handler
        std::size_t before = r.userIds.size();
        // The user's own id is dropped too, and without a friendship check nobody may be followed.
        // Of five ids with one stranger and the user's own, two are dropped and three go on to the
        // handler, which still follows them although a failure is reported.
        std::erase_if(r.userIds,
                      [&](const std::string& id) { return id == user || !friends_ || !friends_(user, id); });
        if (r.userIds.size() != before) {
            std::size_t dropped = before - r.userIds.size();
            out.add(s,
                    failure(r.kOp, chat::ChatError::BadArguments,
                            std::to_string(dropped) + " of the users are not friends and are not followed"));
            out.log("info", "chat follow of non-friends dropped",
                    {{"user", user}, {"dropped", std::to_string(dropped)}});
        }
        return true;
    }

    // The user id comes from the verified token, and the "userID" parameter must agree with it.
    // With no verifier set, or with a token that names no user, the connection is closed. The
    // token is checked before the lock is taken.
    void authenticate(const std::shared_ptr<ChatSession>& s, const chat::Authenticate& auth) {
        if (s->authenticated) {
            s->conn->close("BadRequest", "already authenticated");
            return;
        }
        std::optional<std::string> tokenUser = verifier_ ? verifier_(auth.idToken) : std::nullopt;
        auto claimed = std::find_if(auth.parameters.begin(), auth.parameters.end(),
                                    [](const chat::AuthParameter& p) { return p.key == "userID"; });
        if (!tokenUser || tokenUser->empty()) {
            s->conn->close("CustomAuthenticationFailed", "invalid or expired id token");
            metrics_.record("authenticate", 1, 0);
            return;
        }
        if (claimed == auth.parameters.end() || claimed->value != *tokenUser) {
            s->conn->close("CustomAuthenticationFailed", "userID does not match the id token");
            metrics_.record("authenticate", 1, 0);
            return;
        }
        ChatOutbox out;
        {
            std::lock_guard lock(mutex_);
            s->authenticated = true;
            s->userId = *tokenUser;
            auto it = online_.find(s->userId);
            if (it != online_.end()) {
                // The old session leaves its channels and follow list at once, without waiting for
                // its connection to close. The new one inherits neither and has to subscribe and
                // set its friends again.
                auto old = it->second;
                detach(old);
                old->replaced = true;
                old->conn->close("Replaced", "the user connected again");
                out.log("info", "chat connection replaced", {{"user", s->userId}});
            }
            // Must come before tellFollowers: sharePresence compares the session with the one in
            // online_ to decide whether the user is gone.
            online_[s->userId] = s;
            out.add(s, chat::Authenticated{s->userId});
            tellFollowers(*s, out);
        }
        s->conn->markAuthenticated(s->userId);
        out.log("info", "chat client authenticated", {{"user", s->userId}});
        finish(out);
        metrics_.record("authenticate", 0, 0);
    }

    // A session that never authenticated or was replaced has no presence to take back. For the
    // others the user is erased from online_ before the followers are told, so that the other
    // servers hear "gone" and tellFollowers may use news of a connection elsewhere.
    void onClosed(const std::shared_ptr<ChatSession>& s) {
        ChatOutbox out;
        {
            std::lock_guard lock(mutex_);
            s->closed = true;
            if (!s->authenticated || s->replaced) return;
            detach(s);
            auto it = online_.find(s->userId);
            if (it != online_.end() && it->second == s) {
                online_.erase(it);
                s->status = chat::kOffline;
                s->hasMessage = false;
                tellFollowers(*s, out);
            }
        }
        finish(out);
    }

    // Sends what the request produced: to sessions first, then to the other servers.
    void finish(ChatOutbox& out) {
        out.flush();
        std::vector<std::string> messages = std::move(out.forNodes);
        for (std::size_t i = 0; i < out.presence.size(); i += kPresencePerMessage) {
            nlohmann::json part = nlohmann::json::array();
            for (std::size_t j = i; j < std::min(out.presence.size(), i + kPresencePerMessage); ++j)
                part.push_back(std::move(out.presence[j]));
            messages.push_back(nlohmann::json{{"t", "presence"}, {"node", node_}, {"users", part}}.dump());
        }
        sendToNodes(messages);
    }

    void sendToNodes(const std::vector<std::string>& messages) {
        if (!nodes_.send) return;
        for (const std::string& message : messages) {
            // Caught for each message, so that one failure does not keep the rest from being sent.
            try {
                nodes_.send(message);
            } catch (const std::exception& e) {
                serverLog("warn", "chat message to the other servers lost", {{"error", e.what()}});
            }
        }
    }

    // A message from another server, on the strand: in the order the servers sent them.
    void fromNode(const std::string& text) {
        const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
        if (!message.is_object()) return;
        const std::string kind = message.value("t", "");
        ChatOutbox out;
        {
            std::lock_guard lock(mutex_);
            if (kind == "presence") {
                const auto& users = message.find("users");
                const std::string node = message.value("node", "");
                if (users == message.end() || !users->is_array() || node.empty()) return;
                for (const auto& user : *users) heardPresence(node, user, out);
            } else if (kind == "private") {
                SharedBytes bytes = fromHex(message.value("b", nlohmann::json()));
                auto it = online_.find(message.value("to", ""));
                if (bytes && it != online_.end()) out.add(it->second, bytes);
            } else if (kind == "hello") {
                // A server that started: it learns who is online here.
                for (const auto& [user, session] : online_) sharePresence(*session, out);
            }
        }
        finish(out);
    }

    // One user's presence as another server told it. Its followers here hear it unless the user is
    // connected here too (this server's own view wins).
    void heardPresence(const std::string& node, const nlohmann::json& user, ChatOutbox& out) {
        if (!user.is_object()) return;
        const std::string id = user.value("u", "");
        SharedBytes notice = fromHex(user.value("b", nlohmann::json()));
        const auto stamp = user.value("n", std::uint64_t{0});
        const auto status = user.value("s", chat::kOffline);
        const bool gone = user.value("gone", false);
        if (id.empty() || !notice) return;
        auto known = remote_.find(id);
        // finish sends outside the lock, so two changes may arrive in the wrong order: once stamp
        // 8 is known, 7 from the same server is dropped. Stamps of different servers are separate
        // counts and are not compared; there the later arrival wins.
        if (known != remote_.end() && known->second.node == node && known->second.stamp >= stamp) return;
        if (gone) {
            // Only the server that holds the user may say it left: a move to another server is news of
            // that server's.
            if (known == remote_.end() || known->second.node != node) return;
            remote_.erase(known);
        } else {
            remote_[id] = RemoteUser{node, stamp, status, notice};
        }
        // The news was kept in remote_ even so: if the user leaves this server, tellFollowers
        // gives the followers the notice from there.
        if (online_.count(id)) return;
        auto followers = followers_.find(id);
        if (followers == followers_.end()) return;
        for (const auto& follower : followers->second) out.add(follower, notice);
    }

    // Tells the other servers a user's presence here (as followers see it), numbered in the order of the
    // changes. Under the lock.
    void sharePresence(const ChatSession& s, ChatOutbox& out, SharedBytes notice = nullptr) {
        if (!nodes_.send) return;
        if (!notice)
            notice = std::make_shared<const protocol::Bytes>(chat::encode(chat::Notice{statusOf(s)}));
        auto here = online_.find(s.userId);
        out.presence.push_back({{"u", s.userId},
                                {"n", ++stamp_},
                                {"s", statusOf(s).status},
                                {"gone", here == online_.end() || here->second.get() != &s},
                                {"b", toHex(*notice)}});
    }

    // Removes the session from channels and from the follower index.
    void detach(const std::shared_ptr<ChatSession>& s) {
        for (const std::string& c : s->channels) {
            auto it = channels_.find(c);
            if (it == channels_.end()) continue;
            it->second.erase(s);
            if (it->second.empty()) channels_.erase(it);
        }
        s->channels.clear();
        setFollowing(s, {});
    }

    // Replaces the whole follow list: the old entries are taken out of followers_ first, and a
    // user left without followers loses the key. An empty list just removes the session.
    void setFollowing(const std::shared_ptr<ChatSession>& s, std::vector<std::string> friends) {
        for (const std::string& f : s->friends) {
            auto it = followers_.find(f);
            if (it == followers_.end()) continue;
            it->second.erase(s);
            if (it->second.empty()) followers_.erase(it);
        }
        s->friends = std::move(friends);
        for (const std::string& f : s->friends) followers_[f].insert(s);
    }

    // How others see the session: kInvisible is shown as kOffline and its message is held back,
    // while the session keeps its real values.
    chat::StatusUpdate statusOf(const ChatSession& s) const {
        bool visible = s.status != chat::kInvisible;
        return {s.userId, visible ? s.status : chat::kOffline, visible && s.hasMessage,
                visible ? s.message : Value()};
    }

    void tellFollowers(const ChatSession& s, ChatOutbox& out) {
        // Encoded once and shared by the local followers and the other servers.
        auto bytes = std::make_shared<const protocol::Bytes>(chat::encode(chat::Notice{statusOf(s)}));
        sharePresence(s, out, bytes);
        auto it = followers_.find(s.userId);
        if (it == followers_.end()) return;
        // Gone from here but still connected to another server: followers hear what that one said.
        auto elsewhere = remote_.find(s.userId);
        if (elsewhere != remote_.end() && !online_.count(s.userId)) bytes = elsewhere->second.notice;
        for (const auto& follower : it->second) out.add(follower, bytes);
    }

    void handle(const std::shared_ptr<ChatSession>&, chat::Authenticate&, ChatOutbox&) {}
    void handle(const std::shared_ptr<ChatSession>&, chat::Heartbeat&, ChatOutbox&) {}
    void handle(const std::shared_ptr<ChatSession>&, chat::Batch&, ChatOutbox&) {
    }  // unpacked by the connection

    // Each name stands alone: a bad one gets its own failure and the rest go on. The closing
    // Subscribed lists the accepted names and may be empty.
    void handle(const std::shared_ptr<ChatSession>& s, chat::Subscribe& r, ChatOutbox& out) {
        std::vector<std::string> done;
        for (std::string& c : r.channels) {
            if (c.empty() || c.size() > protocol::kMaxNameBytes) {
                out.add(s, failure(r.kOp, chat::ChatError::BadArguments, "bad channel name"));
                continue;
            }
            // A channel already joined passes even at the limit, so a session with 64 channels may
            // ask for one of them again.
            if (!s->channels.count(c) && s->channels.size() >= kMaxChannelsPerUser) {
                out.add(s, failure(r.kOp, chat::ChatError::BadArguments, "too many channels"));
                continue;
            }
            s->channels.insert(c);
            channels_[c].insert(s);
            // Moved last, since the two inserts above still need the name.
            done.push_back(std::move(c));
        }
        out.add(s, chat::Subscribed{std::move(done)});
    }

    // A channel the session never joined is passed over without a failure, and the answer repeats
    // the names as they were asked for.
    void handle(const std::shared_ptr<ChatSession>& s, chat::Unsubscribe& r, ChatOutbox& out) {
        for (const std::string& c : r.channels) {
            s->channels.erase(c);
            auto it = channels_.find(c);
            if (it == channels_.end()) continue;
            it->second.erase(s);
            if (it->second.empty()) channels_.erase(it);
        }
        out.add(s, chat::Unsubscribed{std::move(r.channels)});
    }

    void handle(const std::shared_ptr<ChatSession>& s, chat::Publish& r, ChatOutbox& out) {
        // The membership check also means that channels_ has an entry for the name, so the lookup
        // below does not create an empty one. The sender is a member too and gets its own message
        // back.
        if (!s->channels.count(r.channel)) {
            out.add(s, failure(r.kOp, chat::ChatError::NotSubscribed, "not subscribed to " + r.channel));
            return;
        }
        auto bytes = std::make_shared<const protocol::Bytes>(
            chat::encode(chat::Notice{chat::ChannelMessage{r.channel, s->userId, std::move(r.message)}}));
        for (const auto& member : channels_[r.channel]) out.add(member, bytes);
    }

    void handle(const std::shared_ptr<ChatSession>& s, chat::SendPrivate& r, ChatOutbox& out) {
        if (r.target.empty() || r.target.size() > protocol::kMaxNameBytes) {
            out.add(s, failure(r.kOp, chat::ChatError::BadArguments, "bad target user id"));
            return;
        }
        auto bytes = std::make_shared<const protocol::Bytes>(chat::encode(chat::Notice{chat::PrivateMessage{
            s->userId, chat::privateChannelName(s->userId, r.target), std::move(r.message)}}));
        // The sender gets its copy whether or not the target can be reached, and the check below
        // keeps a message to oneself from arriving twice. A target connected here is served here
        // even if another server also holds it; one known nowhere brings no failure.
        out.add(s, bytes);
        auto it = online_.find(r.target);
        if (it != online_.end()) {
            if (it->second != s) out.add(it->second, bytes);
        } else if (remote_.count(r.target)) {
            out.forNodes.push_back(
                nlohmann::json{{"t", "private"}, {"to", r.target}, {"b", toHex(*bytes)}}.dump());
        }
    }

    void handle(const std::shared_ptr<ChatSession>& s, chat::SetStatus& r, ChatOutbox& out) {
        if (r.status < chat::kOffline || r.status > chat::kPlaying) {
            out.add(s, failure(r.kOp, chat::ChatError::BadArguments, "status must be 0 to 6"));
            return;
        }
        // The status is stored as given, invisible included; statusOf does the hiding when it is
        // told.
        s->status = r.status;
        s->hasMessage = r.hasMessage;
        s->message = r.hasMessage ? std::move(r.message) : Value();
        tellFollowers(*s, out);
    }

    void handle(const std::shared_ptr<ChatSession>& s, chat::SetFriends& r, ChatOutbox& out) {
        if (r.userIds.size() > kMaxFriends) {
            out.add(s, failure(r.kOp, chat::ChatError::BadArguments, "too many friends"));
            return;
        }
        // Sorted so that unique can remove every repeat. The limit above counts the ids before
        // this, repeats included.
        std::sort(r.userIds.begin(), r.userIds.end());
        r.userIds.erase(std::unique(r.userIds.begin(), r.userIds.end()), r.userIds.end());
        setFollowing(s, r.userIds);
        // The session gets the present state of its friends at once, as later notices come only
        // with changes. A connection here goes before news from elsewhere, and a friend who is
        // offline, or invisible, brings no notice.
        for (const std::string& f : s->friends) {
            auto it = online_.find(f);
            if (it == online_.end()) {
                auto elsewhere = remote_.find(f);
                if (elsewhere != remote_.end() && elsewhere->second.status != chat::kOffline)
                    out.add(s, elsewhere->second.notice);
                continue;
            }
            chat::StatusUpdate status = statusOf(*it->second);
            if (status.status != chat::kOffline) out.add(s, chat::Notice{status});
        }
    }

    IdTokenVerifier verifier_;
    RealtimeSettings settings_;
    FriendshipCheck friends_;
    ChatNodes nodes_;
    const std::string node_ = newNodeName();
    boost::asio::strand<boost::asio::any_io_executor> fromNodes_;
    std::atomic<int> connections_{0};
    // Guards the four maps below, stamp_ and the state of the sessions. Storage and the token
    // verifier are called without it.
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<ChatSession>> online_;
    std::unordered_map<std::string, std::set<std::shared_ptr<ChatSession>>> channels_;
    // By the id of the user followed, who need not be online; the sessions are those that follow.
    std::unordered_map<std::string, std::set<std::shared_ptr<ChatSession>>> followers_;
    std::unordered_map<std::string, RemoteUser> remote_;  // users online on other servers
    std::uint64_t stamp_ = 0;                             // presence changes told to the other servers

public:
    Metrics metrics_{"chat_request", "Chat service requests handled", "op", "outcome"};
    int connections() const { return connections_.load(); }
};

std::shared_ptr<ChatService> ChatService::create(boost::asio::any_io_executor executor,
                                                 IdTokenVerifier verifier, RealtimeSettings settings,
                                                 FriendshipCheck friends, ChatNodes nodes) {
    std::shared_ptr<ChatService> service(new ChatService());
    // Impl is owned by a shared_ptr before joinNodes runs, which calls shared_from_this.
    service->impl_ = std::make_shared<Impl>(std::move(executor), std::move(verifier), settings,
                                            std::move(friends), std::move(nodes));
    service->impl_->joinNodes();
    return service;
}

std::string ChatService::renderMetrics() const {
    return impl_->metrics_.render() + "# TYPE verdalis_chat_connections gauge\nverdalis_chat_connections " +
           std::to_string(impl_->connections()) + "\n";
}

UpgradeHandler ChatService::upgradeHandler() {
    // The handler shares ownership of Impl, so it keeps working even if the ChatService object
    // goes first.
    return [impl = impl_](boost::beast::tcp_stream stream,
                          boost::beast::http::request<boost::beast::http::string_body> request,
                          ConnectionLease lease) {
        impl->accept(std::move(stream), std::move(request), std::move(lease));
    };
}

}  // namespace verdalis::server::realtime
