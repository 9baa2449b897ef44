#pragma once
// The chat service: public channels, private messages between user ids, and presence. Clients reach it
// through a WebSocket on "/v1/chat" (protocol/chat_messages.h).
//
// Rules kept here:
// - Authentication as in the room service: a valid id token whose user equals the parameter "userID".
// - One connection per user: a new one replaces the old (the old gets the cause "Replaced").
// - A private message reaches the target when it is connected, and is echoed to the sender; nothing is
// stored.
// - A private message names as its sender the user the connection authenticated as, never a value the client
//   sends, so a receiver may trust who a challenge comes from.
// - Each client replaces its list of followed users at will; it hears a StatusUpdate whenever a followed user
//   connects (status 2), sets a status, or disconnects (status 0). A user who is invisible (1) is reported to
//   followers as offline (0). Setting the list answers with the current status of each followed user online.
// - Only friends may be followed: each id of a new list is kept only when `FriendshipCheck` says the two are
//   friends (asked outside the service's lock, as it reads storage); the others are dropped and the client is
//   told with one OperationFailed naming how many. A friendship ended later stops nothing already followed
//   until the follower sets its list again, which the game does each time its friends screen opens.
// - Several servers on one database (`ChatNodes`): a private message reaches its target connected to another
//   server, and presence reaches followers connected to another server. Each server tells the others its
//   users' presence as it changes (and all of it when a server starts and asks), so each knows who is
//   online elsewhere; a private message goes to the other servers only when its target is online on one.
//   The sender id in a message that crosses is the one its own server verified. What a user's own server
//   knows of them wins over what another server says.

#include "server/realtime/realtime_settings.h"
#include "server/seams.h"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <string>

namespace verdalis::server::realtime {

// Whether `follower` may follow `followed`'s presence: the two are friends. Called from the realtime
// threads, one call per followed id, never under the service's lock.
using FriendshipCheck = std::function<bool(const std::string& follower, const std::string& followed)>;

// How the chat services of the servers sharing one database reach each other: Storage::sendToNodes and
// Storage::receiveFromNodes. Both empty when the server is alone.
struct ChatNodes {
    // Sends `message` to every other server, in one order for all, without waiting for the database; never
    // called under the service's lock. May throw (the message is then lost, and logged).
    std::function<void(const std::string& message)> send;
    // Called once, with the function that takes every message the other servers send.
    std::function<void(std::function<void(const std::string& message)>)> receive;
};

class ChatService {
public:
    static std::shared_ptr<ChatService> create(boost::asio::any_io_executor executor,
                                               IdTokenVerifier verifier, RealtimeSettings settings,
                                               FriendshipCheck friends, ChatNodes nodes = {});
    UpgradeHandler upgradeHandler();
    // Request counts and handling times and the connections open, in the Prometheus text format.
    std::string renderMetrics() const;

    class Impl;

private:
    ChatService() = default;
    std::shared_ptr<Impl> impl_;
};

}  // namespace verdalis::server::realtime
