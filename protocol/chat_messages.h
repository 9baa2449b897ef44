/*
 * Each message is a struct with a one-byte code, kOp, and a tie() that lists its fields. Request
 * and Notice gather the structs of each direction, and decoding builds the alternative whose code
 * matches the first byte. Codes must therefore differ within a variant, or the later alternative
 * would never be decoded. Several codes mean something else on the room service, so bytes must go
 * to the decoder of the service they came from.
 */
#pragma once
// Messages of the chat service ("/v1/chat"): channels, private messages and presence. Requests go from client
// to server, notices from server to client; Heartbeat goes both ways.

#include "protocol/room_messages.h"
#include "protocol/value.h"
#include "protocol/wire_writer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace verdalis::protocol::chat {

using room::AuthParameter;

// Presence status codes; anything outside 0..6 is refused.
enum Status : std::int32_t {
    kOffline = 0,
    kInvisible = 1,
    kOnline = 2,
    kAway = 3,
    kDoNotDisturb = 4,
    kLookingForGame = 5,
    kPlaying = 6,
};

// ---- requests ----
struct Authenticate {
    static constexpr std::uint8_t kOp = 1;
    std::string idToken;
    std::vector<AuthParameter> parameters;  // must hold "userID" equal to the token's user
    // Keep this list in declaration order, which is the order of the fields on the wire. The
    // method is not const, so its references can be written through as well as read.
    auto tie() { return std::tie(idToken, parameters); }
    bool operator==(const Authenticate&) const = default;
};
struct Subscribe {
    static constexpr std::uint8_t kOp = 2;
    std::vector<std::string> channels;
    auto tie() { return std::tie(channels); }
    bool operator==(const Subscribe&) const = default;
};
struct Unsubscribe {
    static constexpr std::uint8_t kOp = 3;
    std::vector<std::string> channels;
    auto tie() { return std::tie(channels); }
    bool operator==(const Unsubscribe&) const = default;
};
struct Publish {
    static constexpr std::uint8_t kOp = 4;
    std::string channel;
    Value message;
    auto tie() { return std::tie(channel, message); }
    bool operator==(const Publish&) const = default;
};
struct SendPrivate {
    // The request names only the user; the channel in the resulting PrivateMessage is built from
    // both user ids, as privateChannelName does.
    static constexpr std::uint8_t kOp = 5;
    std::string target;  // user id
    Value message;
    auto tie() { return std::tie(target, message); }
    bool operator==(const SendPrivate&) const = default;
};
struct SetStatus {
    static constexpr std::uint8_t kOp = 6;
    std::int32_t status = kOnline;
    // Tells a status sent without a message from one whose message is an empty value; message
    // stays in tie() in both cases.
    bool hasMessage = false;
    Value message;
    auto tie() { return std::tie(status, hasMessage, message); }
    bool operator==(const SetStatus&) const = default;
};
// Replaces the list of users whose status this client follows.
struct SetFriends {
    static constexpr std::uint8_t kOp = 7;
    std::vector<std::string> userIds;
    auto tie() { return std::tie(userIds); }
    bool operator==(const SetFriends&) const = default;
};
using Heartbeat = room::Heartbeat;
using Batch = room::Batch;

using Request = std::variant<Authenticate, Subscribe, Unsubscribe, Publish, SendPrivate, SetStatus,
                             SetFriends, Heartbeat, Batch>;

// ---- notices ----
struct Authenticated {
    // Codes of notices start at 128, clear of the request codes. Heartbeat (13) and Batch (143)
    // are the exceptions, as they belong to both variants.
    static constexpr std::uint8_t kOp = 128;
    std::string userId;
    auto tie() { return std::tie(userId); }
    bool operator==(const Authenticated&) const = default;
};
struct Subscribed {
    static constexpr std::uint8_t kOp = 129;
    std::vector<std::string> channels;
    auto tie() { return std::tie(channels); }
    bool operator==(const Subscribed&) const = default;
};
struct Unsubscribed {
    static constexpr std::uint8_t kOp = 130;
    std::vector<std::string> channels;
    auto tie() { return std::tie(channels); }
    bool operator==(const Unsubscribed&) const = default;
};
struct ChannelMessage {
    static constexpr std::uint8_t kOp = 131;
    std::string channel;
    std::string sender;
    Value message;
    auto tie() { return std::tie(channel, sender, message); }
    bool operator==(const ChannelMessage&) const = default;
};
struct PrivateMessage {
    static constexpr std::uint8_t kOp = 132;
    std::string sender;
    std::string channel;  // the private channel's name: the two user ids joined by ":" in ascending order
    Value message;
    auto tie() { return std::tie(sender, channel, message); }
    bool operator==(const PrivateMessage&) const = default;
};
struct StatusUpdate {
    static constexpr std::uint8_t kOp = 133;
    std::string user;
    std::int32_t status = kOffline;
    bool hasMessage = false;
    Value message;
    auto tie() { return std::tie(user, status, hasMessage, message); }
    bool operator==(const StatusUpdate&) const = default;
};
struct OperationFailed {
    static constexpr std::uint8_t kOp = 134;
    std::uint8_t operation = 0;
    std::int32_t code = 0;  // a ChatError
    std::string message;
    auto tie() { return std::tie(operation, code, message); }
    bool operator==(const OperationFailed&) const = default;
};
using Disconnect = room::Disconnect;

using Notice = std::variant<Authenticated, Subscribed, Unsubscribed, ChannelMessage, PrivateMessage,
                            StatusUpdate, OperationFailed, Disconnect, Heartbeat, Batch>;

// Codes 9 and 10 agree with room::RoomError, but 11 is TooManyRooms there, so read a code by the
// service that sent it.
enum class ChatError : std::int32_t {
    NotAuthenticated = 9,
    BadArguments = 10,
    NotSubscribed = 11,
};

std::string privateChannelName(const std::string& a, const std::string& b);

// A bare Heartbeat or Batch converts to both variants and makes the call ambiguous; wrap it in a
// Request or Notice first.
Bytes encode(const Request& request);
Bytes encode(const Notice& notice);
// Gives nothing for an empty buffer, a code outside the variant or bytes left over after the last
// field. A Batch comes back with its elements still encoded, so the caller decodes each one in
// turn.
std::optional<Request> decodeRequest(std::span<const std::uint8_t> bytes);
std::optional<Notice> decodeNotice(std::span<const std::uint8_t> bytes);

}  // namespace verdalis::protocol::chat
