/*
 * Keeps callbacks as counters, flags and lists that a test can poll and then check. The lists are
 * only appended to, so an index gives the order of arrival, and a test that waits for a second
 * entry must count the first. There is no locking: callbacks and the test's reads have to happen
 * on the same thread.
 */
#pragma once
// A RoomListener that records what it hears, for tests.

#include "services/room/room_listener.h"

#include <string>
#include <vector>

namespace verdalis::testing {

struct RecordedEvent {
    std::uint8_t code;
    protocol::Value payload;
    std::int32_t sender;
};

class RoomRecorder : public services::RoomListener {
public:
    // Goes up again when the client returns from a room, so connecting and then leaving a room
    // gives 2.
    int connectedToMaster = 0;
    // Stays true once set, so it cannot tell a second lobby join from the first.
    bool joinedLobby = false;
    bool created = false;
    int joined = 0;
    int leftRoom = 0;
    // Three callbacks share this list, so only the order of a test's requests tells which one
    // failed.
    std::vector<std::pair<int, std::string>> failures;  // code, message of any failed join or create
    std::vector<services::Actor> entered;
    // A player can appear twice: with true when the place is kept, later with false when it is
    // given up.
    std::vector<std::pair<services::Actor, bool>> left;  // actor, inactive
    std::vector<std::int32_t> masters;
    std::vector<protocol::Properties> roomPropertyChanges;
    std::vector<std::pair<std::int32_t, protocol::Properties>> playerPropertyChanges;
    // One element per callback, kept apart so that a removal notice can still be found after the
    // client's own list has dropped the room.
    std::vector<std::vector<services::RoomListEntry>> listUpdates;
    std::vector<RecordedEvent> events;
    std::vector<std::string> disconnects;

    void onConnectedToMaster() override { ++connectedToMaster; }
    void onJoinedLobby() override { joinedLobby = true; }
    void onRoomListUpdate(const std::vector<services::RoomListEntry>& rooms) override {
        listUpdates.push_back(rooms);
    }
    void onCreatedRoom() override { created = true; }
    void onJoinedRoom() override { ++joined; }
    void onCreateRoomFailed(int code, const std::string& m) override { failures.emplace_back(code, m); }
    void onJoinRoomFailed(int code, const std::string& m) override { failures.emplace_back(code, m); }
    void onJoinRandomFailed(int code, const std::string& m) override { failures.emplace_back(code, m); }
    void onLeftRoom() override { ++leftRoom; }
    void onPlayerEnteredRoom(const services::Actor& a) override { entered.push_back(a); }
    void onPlayerLeftRoom(const services::Actor& a, bool inactive) override {
        left.emplace_back(a, inactive);
    }
    void onMasterClientSwitched(const services::Actor& a) override { masters.push_back(a.number); }
    void onRoomPropertiesUpdate(const protocol::Properties& p) override { roomPropertyChanges.push_back(p); }
    void onPlayerPropertiesUpdate(const services::Actor& a, const protocol::Properties& p) override {
        playerPropertyChanges.emplace_back(a.number, p);
    }
    void onEvent(std::uint8_t code, const protocol::Value& payload, std::int32_t sender) override {
        events.push_back({code, payload, sender});
    }
    void onDisconnected(const std::string& cause) override { disconnects.push_back(cause); }
};

}  // namespace verdalis::testing
