#pragma once
// The game's client of the room service. Requests are called from the main thread and return at once: true
// when the request was handed to the connection, false when it cannot be sent now (not connected, not in a
// room, queue full). Outcomes arrive as RoomListener notifications through the dispatch (main thread by
// default). The state accessors (currentRoom, localActor, roomList, ...) reflect the notifications already
// delivered, so inside a callback they agree with it.
//
// Typical use:
//   client.addListener(&manager);
//   client.setNickname(name); client.setPlayerProperties({{"playFabId", Value(id)}, ...});
//   client.connect({idToken, {{"userID", id}, {"loggedType", "1"}}});     // -> onConnectedToMaster
//   client.joinLobby();                                                    // -> onJoinedLobby,
//   onRoomListUpdate client.joinRandomRoom({{"tbl", Value(2)}, {"isAvailable", Value(true)}}); // ->
//   onJoinedRoom / onJoinRandomFailed client.raise(199, Value(MixedArray{...})); client.flush();

#include "protocol/room_messages.h"
#include "services/room/notification_dispatch.h"
#include "services/room/realtime_connection.h"
#include "services/room/room_listener.h"

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace verdalis::services {

using protocol::room::AuthParameter;
using protocol::room::RoomOptions;
using protocol::room::RoomSnapshot;

struct RoomClientSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    std::string path = "/v1/room";
    int connectTimeoutMs = 5000;
    int heartbeatIntervalMs = 1000;
    // Silence from the server after which the client reports "ClientTimeout".
    int disconnectTimeoutMs = 10000;
    // Period at which raised events are written without flush(); 0 writes each at once.
    int sendIntervalMs = 10;
    // Events and requests queued and not yet written beyond which raise() returns false.
    std::size_t maxQueuedMessages = 4096;
    // How long the connection keeps sending heartbeats while the app is paused (0 or 45000 in the game).
    int backgroundKeepAliveMs = 0;
};

// Custom authentication: the identity service's id token and the parameters "userID" (must be the token's
// user) and "loggedType" (kept as given).
struct AuthValues {
    std::string idToken;
    std::vector<AuthParameter> parameters;
};

enum class RoomClientState { Disconnected, Connecting, ConnectedToMaster, Joining, InRoom, Leaving };

class RoomClient {
public:
    explicit RoomClient(RoomClientSettings settings, NotificationDispatch dispatch = mainThreadDispatch());
    RoomClient(RoomClientSettings settings, NotificationDispatch dispatch, boost::asio::any_io_executor io);
    ~RoomClient();
    RoomClient(const RoomClient&) = delete;
    RoomClient& operator=(const RoomClient&) = delete;

    // Listeners are not owned; remove one before it is destroyed. Safe to call from inside a notification.
    void addListener(RoomListener* listener);
    void removeListener(RoomListener* listener);

    bool connect(const AuthValues& auth);
    // Ends the connection; onDisconnected("DisconnectByClientLogic") follows.
    void disconnect();

    // Both may be called before connect (they travel with the authentication) or at any time after.
    void setNickname(std::string nickname);
    void setPlayerProperties(const Properties& changes);  // an empty value removes the key

    bool joinLobby();
    bool leaveLobby();
    bool joinRandomRoom(const Properties& filter);
    bool createRoom(const std::string& name, const RoomOptions& options);
    bool joinRoom(const std::string& name);
    // Takes back this user's place (same actor number) within the room's player time-to-live.
    bool rejoinRoom(const std::string& name);
    bool joinOrCreateRoom(const std::string& name, const RoomOptions& options);
    // becomeInactive keeps the place for the player time-to-live (when the room has one).
    bool leaveRoom(bool becomeInactive = false);
    bool setRoomProperties(const Properties& changes);

    // Sends an event to the other players of the room, reliably and in order. False when not in a room, not
    // connected or the queue is full.
    bool raise(std::uint8_t code, Value payload);
    // Writes all queued traffic now instead of at the next send period.
    void flush();

    void setBackgroundKeepAliveMs(int ms);
    // The app went to the background (true) or came back (false).
    void onApplicationPause(bool paused);

    RoomClientState state() const;
    bool isConnectedAndReady() const;  // authenticated and not joining or leaving a room
    bool inLobby() const;
    bool inRoom() const;
    const RoomSnapshot* currentRoom() const;  // null when not in a room
    const Actor* actor(std::int32_t number) const;
    std::int32_t localActor() const;
    bool isMasterClient() const;
    const std::string& userId() const;
    const std::vector<RoomListEntry>& roomList() const;
    const std::string& lastDisconnectCause() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace verdalis::services
