#pragma once
// Notifications of the room client. All run on the thread the client's dispatch chooses (the game's main
// thread by default), one at a time, in the order the server sent them. Override what you need.

#include "protocol/room_messages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace verdalis::services {

using protocol::Properties;
using protocol::Value;
using protocol::room::Actor;
using protocol::room::RoomListEntry;

class RoomListener {
public:
    virtual ~RoomListener() = default;

    // Authenticated: the client can join the lobby and rooms. Also after leaving a room.
    virtual void onConnectedToMaster() {}
    virtual void onJoinedLobby() {}
    virtual void onLeftLobby() {}
    // Rooms that appeared, changed or (entry.removed) disappeared; the first call after joining the lobby
    // holds the whole list. RoomClient::roomList() holds the merged result.
    virtual void onRoomListUpdate(const std::vector<RoomListEntry>&) {}

    virtual void onCreatedRoom() {}  // followed by onJoinedRoom
    virtual void onJoinedRoom() {}
    virtual void onCreateRoomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void onJoinRoomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void onJoinRandomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void onLeftRoom() {}  // followed by onConnectedToMaster

    virtual void onPlayerEnteredRoom(const Actor&) {}
    // inactive: the player keeps its place for the room's player time-to-live and may come back.
    virtual void onPlayerLeftRoom(const Actor&, bool /*inactive*/) {}
    virtual void onMasterClientSwitched(const Actor&) {}
    virtual void onRoomPropertiesUpdate(const Properties& /*changed*/) {}
    virtual void onPlayerPropertiesUpdate(const Actor&, const Properties& /*changed*/) {}

    // An event raised by another player of the room; `sender` is its actor number.
    virtual void onEvent(std::uint8_t /*code*/, const Value& /*payload*/, std::int32_t /*sender*/) {}

    // Any other refused request (setting properties outside a room, ...).
    virtual void onOperationFailed(std::uint8_t /*operation*/, int /*code*/, const std::string& /*message*/) {
    }
    // The connection ended; cause is one of disconnect_cause.h or the server's own word.
    virtual void onDisconnected(const std::string& /*cause*/) {}
};

}  // namespace verdalis::services
