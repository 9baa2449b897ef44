#pragma once
// Messages of the room service ("/v1/room"). Requests go from client to server, notices from server to
// client; Heartbeat goes both ways. docs/protocol.md describes the conversation.

#include "protocol/value.h"
#include "protocol/wire_writer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace verdalis::protocol::room {

// A custom authentication parameter ("userID", "loggedType"), kept as text.
struct AuthParameter {
    std::string key;
    std::string value;
    auto tie() { return std::tie(key, value); }
    bool operator==(const AuthParameter&) const = default;
};

struct RoomOptions {
    std::uint8_t maxPlayers = 0;   // 0 = no limit
    bool visible = true;           // listed in the lobby and eligible for random joins
    bool open = true;              // accepts new players
    std::int32_t playerTtlMs = 0;  // how long a disconnected or inactive player keeps its place; -1 = forever
    std::int32_t emptyRoomTtlMs =
        -1;                     // how long a room with no active player lives; -1 = the server's setting
    bool publishUserId = true;  // other players see each player's user id
    Properties customProperties;
    std::vector<std::string> lobbyProperties;  // keys of customProperties shown in room lists
    auto tie() {
        return std::tie(maxPlayers, visible, open, playerTtlMs, emptyRoomTtlMs, publishUserId,
                        customProperties, lobbyProperties);
    }
    bool operator==(const RoomOptions&) const = default;
};

struct Actor {
    std::int32_t number = 0;  // 1, 2, ... in order of first entry; kept across a rejoin
    std::string userId;       // empty when the room does not publish user ids
    std::string nickname;
    Properties properties;
    bool inactive = false;
    auto tie() { return std::tie(number, userId, nickname, properties, inactive); }
    bool operator==(const Actor&) const = default;
};

struct RoomSnapshot {
    std::string name;
    Properties properties;
    std::vector<std::string> lobbyProperties;
    std::uint8_t maxPlayers = 0;
    bool visible = true;
    bool open = true;
    std::int32_t playerTtlMs = 0;
    std::int32_t localActor = 0;
    std::int32_t masterActor = 0;
    std::vector<Actor> actors;
    auto tie() {
        return std::tie(name, properties, lobbyProperties, maxPlayers, visible, open, playerTtlMs, localActor,
                        masterActor, actors);
    }
    bool operator==(const RoomSnapshot&) const = default;
};

struct RoomListEntry {
    std::string name;
    Properties properties;  // only the lobby-listed ones
    std::uint8_t playerCount = 0;
    std::uint8_t maxPlayers = 0;
    bool open = true;
    bool removed = false;  // the room closed, filled or became invisible: drop it from the list
    auto tie() { return std::tie(name, properties, playerCount, maxPlayers, open, removed); }
    bool operator==(const RoomListEntry&) const = default;
};

// ---- requests ----
struct Authenticate {
    static constexpr std::uint8_t kOp = 1;
    std::string idToken;
    std::vector<AuthParameter> parameters;  // must hold "userID" equal to the token's user
    std::string nickname;
    Properties playerProperties;
    auto tie() { return std::tie(idToken, parameters, nickname, playerProperties); }
    bool operator==(const Authenticate&) const = default;
};
struct JoinLobby {
    static constexpr std::uint8_t kOp = 2;
    auto tie() { return std::tie(); }
    bool operator==(const JoinLobby&) const = default;
};
struct LeaveLobby {
    static constexpr std::uint8_t kOp = 3;
    auto tie() { return std::tie(); }
    bool operator==(const LeaveLobby&) const = default;
};
struct CreateRoom {
    static constexpr std::uint8_t kOp = 4;
    std::string name;
    RoomOptions options;
    auto tie() { return std::tie(name, options); }
    bool operator==(const CreateRoom&) const = default;
};
struct JoinRoom {
    static constexpr std::uint8_t kOp = 5;
    std::string name;
    bool rejoin = false;  // take back the place this user left inactive
    auto tie() { return std::tie(name, rejoin); }
    bool operator==(const JoinRoom&) const = default;
};
struct JoinOrCreateRoom {
    static constexpr std::uint8_t kOp = 6;
    std::string name;
    RoomOptions options;
    auto tie() { return std::tie(name, options); }
    bool operator==(const JoinOrCreateRoom&) const = default;
};
struct JoinRandomRoom {
    static constexpr std::uint8_t kOp = 7;
    Properties filter;  // every key must be a listed property with an equal value
    auto tie() { return std::tie(filter); }
    bool operator==(const JoinRandomRoom&) const = default;
};
struct LeaveRoom {
    static constexpr std::uint8_t kOp = 8;
    bool becomeInactive = false;
    auto tie() { return std::tie(becomeInactive); }
    bool operator==(const LeaveRoom&) const = default;
};
struct SetRoomProperties {
    static constexpr std::uint8_t kOp = 9;
    Properties properties;
    auto tie() { return std::tie(properties); }
    bool operator==(const SetRoomProperties&) const = default;
};
struct SetPlayerProperties {
    static constexpr std::uint8_t kOp = 10;
    Properties properties;
    auto tie() { return std::tie(properties); }
    bool operator==(const SetPlayerProperties&) const = default;
};
struct SetNickname {
    static constexpr std::uint8_t kOp = 11;
    std::string nickname;
    auto tie() { return std::tie(nickname); }
    bool operator==(const SetNickname&) const = default;
};
struct RaiseEvent {
    static constexpr std::uint8_t kOp = 12;
    std::uint8_t code = 0;
    Value payload;
    auto tie() { return std::tie(code, payload); }
    bool operator==(const RaiseEvent&) const = default;
};
struct Heartbeat {
    static constexpr std::uint8_t kOp = 13;
    auto tie() { return std::tie(); }
    bool operator==(const Heartbeat&) const = default;
};

// Several messages written as one WebSocket message, in order; goes both ways on both services. Each element
// is one whole message of the same direction (never another Batch), at most kMaxStringBytes long. A writer
// batches what is queued behind a write in flight, so one system call carries several events.
struct Batch {
    static constexpr std::uint8_t kOp = 143;
    std::vector<std::string> messages;
    auto tie() { return std::tie(messages); }
    bool operator==(const Batch&) const = default;
};

using Request = std::variant<Authenticate, JoinLobby, LeaveLobby, CreateRoom, JoinRoom, JoinOrCreateRoom,
                             JoinRandomRoom, LeaveRoom, SetRoomProperties, SetPlayerProperties, SetNickname,
                             RaiseEvent, Heartbeat, Batch>;

// ---- notices ----
struct Authenticated {
    static constexpr std::uint8_t kOp = 128;
    std::string userId;
    auto tie() { return std::tie(userId); }
    bool operator==(const Authenticated&) const = default;
};
struct JoinedLobby {
    static constexpr std::uint8_t kOp = 129;
    auto tie() { return std::tie(); }
    bool operator==(const JoinedLobby&) const = default;
};
struct LeftLobby {
    static constexpr std::uint8_t kOp = 130;
    auto tie() { return std::tie(); }
    bool operator==(const LeftLobby&) const = default;
};
struct RoomList {
    static constexpr std::uint8_t kOp = 131;
    bool full = false;  // true: the whole list (on joining the lobby); false: only changed rooms
    std::vector<RoomListEntry> rooms;
    auto tie() { return std::tie(full, rooms); }
    bool operator==(const RoomList&) const = default;
};
struct OperationFailed {
    static constexpr std::uint8_t kOp = 132;
    std::uint8_t operation = 0;  // kOp of the request that failed
    std::int32_t code = 0;       // a RoomError
    std::string message;
    auto tie() { return std::tie(operation, code, message); }
    bool operator==(const OperationFailed&) const = default;
};
struct JoinedRoom {
    static constexpr std::uint8_t kOp = 133;
    bool created = false;
    RoomSnapshot room;
    auto tie() { return std::tie(created, room); }
    bool operator==(const JoinedRoom&) const = default;
};
struct PlayerEntered {
    static constexpr std::uint8_t kOp = 134;
    Actor actor;
    bool rejoined = false;
    auto tie() { return std::tie(actor, rejoined); }
    bool operator==(const PlayerEntered&) const = default;
};
struct PlayerLeft {
    static constexpr std::uint8_t kOp = 135;
    std::int32_t actor = 0;
    bool inactive = false;  // true: keeps its place and may rejoin; false: removed from the room
    auto tie() { return std::tie(actor, inactive); }
    bool operator==(const PlayerLeft&) const = default;
};
struct MasterClientSwitched {
    static constexpr std::uint8_t kOp = 136;
    std::int32_t actor = 0;
    auto tie() { return std::tie(actor); }
    bool operator==(const MasterClientSwitched&) const = default;
};
struct RoomPropertiesChanged {
    static constexpr std::uint8_t kOp = 137;
    Properties changed;  // an empty value means the key was removed
    auto tie() { return std::tie(changed); }
    bool operator==(const RoomPropertiesChanged&) const = default;
};
struct PlayerPropertiesChanged {
    static constexpr std::uint8_t kOp = 138;
    std::int32_t actor = 0;
    Properties changed;
    auto tie() { return std::tie(actor, changed); }
    bool operator==(const PlayerPropertiesChanged&) const = default;
};
struct NicknameChanged {
    static constexpr std::uint8_t kOp = 139;
    std::int32_t actor = 0;
    std::string nickname;
    auto tie() { return std::tie(actor, nickname); }
    bool operator==(const NicknameChanged&) const = default;
};
struct EventReceived {
    static constexpr std::uint8_t kOp = 140;
    std::int32_t sender = 0;
    std::uint8_t code = 0;
    Value payload;
    auto tie() { return std::tie(sender, code, payload); }
    bool operator==(const EventReceived&) const = default;
};
struct LeftRoom {
    static constexpr std::uint8_t kOp = 141;
    auto tie() { return std::tie(); }
    bool operator==(const LeftRoom&) const = default;
};
// Sent just before the server closes the connection. `cause` is a disconnect cause name such as
// "ServerTimeout"; for bad input it names what was wrong ("BadRequest", "RateLimited", ...).
struct Disconnect {
    static constexpr std::uint8_t kOp = 142;
    std::string cause;
    std::string message;
    auto tie() { return std::tie(cause, message); }
    bool operator==(const Disconnect&) const = default;
};

// The answer to a join (JoinRandomRoom, JoinRoom, JoinOrCreateRoom) whose room another node of the service
// holds: `address` is that node's room service ("ws://host:port", see parseRoomAddress), where the client
// authenticates again and asks to join `name` (a rejoin stays a rejoin). Only ever sent on an authenticated
// connection, in answer to that connection's own pending join.
struct RoomElsewhere {
    static constexpr std::uint8_t kOp = 144;
    std::uint8_t operation = 0;  // kOp of the join it answers
    std::string name;
    std::string address;
    auto tie() { return std::tie(operation, name, address); }
    bool operator==(const RoomElsewhere&) const = default;
};

using Notice =
    std::variant<Authenticated, JoinedLobby, LeftLobby, RoomList, OperationFailed, JoinedRoom, PlayerEntered,
                 PlayerLeft, MasterClientSwitched, RoomPropertiesChanged, PlayerPropertiesChanged,
                 NicknameChanged, EventReceived, LeftRoom, Disconnect, Heartbeat, Batch, RoomElsewhere>;

// A node's room service address as RoomElsewhere carries it: "ws://" then a host (a DNS name or IPv4
// address of letters, digits, '.' and '-', or an IPv6 address in brackets), ':' and a port 1..65535, and
// nothing more (no user, path, query or fragment: the path is the client's own). Nothing for anything else.
struct RoomAddress {
    std::string host;  // without the brackets of an IPv6 address
    std::uint16_t port = 0;
    bool operator==(const RoomAddress&) const = default;
};
std::optional<RoomAddress> parseRoomAddress(std::string_view text);

// Codes of OperationFailed.
enum class RoomError : std::int32_t {
    NoMatchFound = 1,
    RoomNotFound = 2,
    RoomFull = 3,
    RoomClosed = 4,
    RoomExists = 5,
    AlreadyInRoom = 6,
    NotInRoom = 7,
    RejoinRefused = 8,
    NotAuthenticated = 9,
    BadArguments = 10,
    TooManyRooms = 11,  // the user already has as many rooms as the service allows one player
};

// Packs already-encoded messages into one Batch message.
Bytes encodeBatch(const std::vector<std::span<const std::uint8_t>>& messages);

Bytes encode(const Request& request);
Bytes encode(const Notice& notice);
std::optional<Request> decodeRequest(std::span<const std::uint8_t> bytes);
std::optional<Notice> decodeNotice(std::span<const std::uint8_t> bytes);

}  // namespace verdalis::protocol::room
