/*
 * Sets up a signed-in room client for a test and offers room options and a search filter that fit
 * each other. The constructor makes the user, then the client, and registers the recorder before
 * connecting, so no early callback is missed. A test calls connect() first and then asks for a
 * lobby or room, waiting on what the recorder heard or on the client's state. The waits pump the
 * main thread until their condition holds or time runs out.
 */
#pragma once
// One test device: a room client with its recorder, signed in as a fresh user of the test server.

#include "services/room/notification_dispatch.h"
#include "services/room/room_client.h"
#include "tests/server/realtime/realtime_server.h"
#include "tests/server/realtime/room_recorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace verdalis::testing {

using namespace std::chrono_literals;

inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms) {
    return services::pumpMainThreadUntil(done, timeout);
}

struct RoomPlayer {
    TestUser user;
    RoomRecorder heard;
    // Declared after heard, so it is destroyed first and the recorder outlives it.
    services::RoomClient client;

    RoomPlayer(RealtimeServer& server, const std::string& name,
               std::function<void(services::RoomClientSettings&)> adjust = {})
        : user(server.newUser(name)), client(settingsFor(server, adjust)) {
        client.addListener(&heard);
        client.setNickname(name);
        client.setPlayerProperties({{"playFabId", protocol::Value(user.userId)},
                                    {"loggedType", protocol::Value(std::int32_t{1})},
                                    {"imageUrl", protocol::Value("")}});
    }
    ~RoomPlayer() { client.removeListener(&heard); }

    static services::RoomClientSettings settingsFor(
        RealtimeServer& server, const std::function<void(services::RoomClientSettings&)>& adjust) {
        // The adjustment has to happen here, on a copy, before the client is built from it.
        auto s = server.roomSettings();
        if (adjust) adjust(s);
        return s;
    }

    // Connects and waits for the master; fails the test when it does not come.
    void connect() {
        // Counting from the present value lets a test connect again: with 2 already heard, it
        // waits for the third.
        int before = heard.connectedToMaster;
        ASSERT_TRUE(client.connect(user.auth()));
        ASSERT_TRUE(waitFor([&] { return heard.connectedToMaster > before; }))
            << user.userId << " did not connect";
    }
    void joinLobby() {
        ASSERT_TRUE(client.joinLobby());
        ASSERT_TRUE(waitFor([&] { return heard.joinedLobby; }));
    }
    // Waits until the client is in a room (after any join request).
    void waitInRoom() {
        // A refused join is not noticed here; it shows as a timeout.
        ASSERT_TRUE(waitFor([&] { return client.inRoom(); })) << user.userId << " never got into a room";
    }
};

// By default the room is open to tableFilter(table); with available false it is still listed but
// the filter passes it by.
inline protocol::room::RoomOptions matchOptions(std::int32_t table, bool available = true,
                                                std::int32_t ttlMs = 60000) {
    protocol::room::RoomOptions o;
    o.maxPlayers = 2;
    o.visible = true;
    o.playerTtlMs = ttlMs;
    o.publishUserId = true;
    o.customProperties = {{"tbl", protocol::Value(table)}, {"isAvailable", protocol::Value(available)}};
    o.lobbyProperties = {"tbl", "isAvailable"};
    return o;
}

inline protocol::Properties tableFilter(std::int32_t table) {
    return {{"tbl", protocol::Value(table)}, {"isAvailable", protocol::Value(true)}};
}

}  // namespace verdalis::testing
