// The room service and its client against a real server process on loopback.

#include "tests/server/realtime/room_player.h"

#include "protocol/room_messages.h"
#include "services/room/disconnect_cause.h"

#include <gtest/gtest.h>

#include <thread>

using namespace verdalis;
using namespace verdalis::testing;
using protocol::MixedArray;
using protocol::Value;
using protocol::room::RoomError;

namespace {

// The result points into the list passed in and is valid only while that list is unchanged, so the
// polling conditions look the room up afresh each time. Null means the room is not listed.
const services::RoomListEntry* findEntry(const std::vector<services::RoomListEntry>& list,
                                         const std::string& name) {
    for (const auto& e : list)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace

// Covers the lobby's view and the random join together, because both depend on the same room
// properties. The list period is set to 20 so that the watcher's polls are answered quickly.
TEST(RoomService, LobbyListsRoomsAndRandomJoinHonoursTheFilter) {
    RealtimeServer server(RealtimeServer::Environment{{"VERDALIS_ROOM_LIST_PERIOD_MS", "20"}});
    RoomPlayer watcher(server, "watcher"), atTwo(server, "atTwo"), atThree(server, "atThree"),
        busyAtTwo(server, "busyAtTwo"), seeker(server, "seeker"), late(server, "late");
    for (RoomPlayer* p : {&watcher, &atTwo, &atThree, &busyAtTwo, &seeker, &late}) p->connect();
    // The watcher enters the lobby before any room exists, so its updates cover every creation and
    // removal below.
    watcher.joinLobby();

    // The two rooms that must not be chosen are made before the right one; a join that ignored the
    // filter and took the oldest room would land in busy-2.
    ASSERT_TRUE(busyAtTwo.client.createRoom("busy-2", matchOptions(2, false)));
    busyAtTwo.waitInRoom();
    ASSERT_TRUE(atThree.client.createRoom("open-3", matchOptions(3)));
    atThree.waitInRoom();
    ASSERT_TRUE(atTwo.client.createRoom("open-2", matchOptions(2)));
    atTwo.waitInRoom();
    // All three count, busy-2 too: "isAvailable" is a property like any other and does not hide a
    // room, unlike the visible option.
    ASSERT_TRUE(waitFor([&] { return watcher.client.roomList().size() == 3; }));
    const auto* listed = findEntry(watcher.client.roomList(), "open-3");
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->properties,
              (protocol::Properties{{"isAvailable", Value(true)}, {"tbl", Value(std::int32_t{3})}}));
    EXPECT_EQ(listed->playerCount, 1);

    // The only open room at table 2 with "isAvailable" true is open-2: busy-2 and open-3 are never chosen.
    ASSERT_TRUE(seeker.client.joinRandomRoom(tableFilter(2)));
    seeker.waitInRoom();
    EXPECT_EQ(seeker.client.currentRoom()->name, "open-2");
    ASSERT_TRUE(waitFor([&] { return atTwo.heard.entered.size() == 1; }));
    EXPECT_EQ(atTwo.heard.entered[0].userId, seeker.user.userId);
    EXPECT_EQ(atTwo.heard.entered[0].nickname, "seeker");
    EXPECT_EQ(atTwo.heard.entered[0].properties.at("loggedType"), Value(std::int32_t{1}));

    // The creator marks the room as taken; lobby members see the change, and the full room is never joined.
    ASSERT_TRUE(atTwo.client.setRoomProperties({{"isAvailable", Value(false)}}));
    // Property and player count are checked in one condition, since they may reach the lobby in
    // different updates.
    ASSERT_TRUE(waitFor([&] {
        const auto* e = findEntry(watcher.client.roomList(), "open-2");
        return e && e->properties.at("isAvailable") == Value(false) && e->playerCount == 2;
    }));
    ASSERT_TRUE(waitFor([&] { return seeker.heard.roomPropertyChanges.size() == 1; }));
    EXPECT_EQ(seeker.client.currentRoom()->properties.at("isAvailable"), Value(false));

    // No room is left for this search: open-2 is full and marked taken, busy-2 is marked taken,
    // and open-3 is at table 3.
    ASSERT_TRUE(late.client.joinRandomRoom(tableFilter(2)));
    ASSERT_TRUE(waitFor([&] { return !late.heard.failures.empty(); }));
    EXPECT_EQ(late.heard.failures[0].first, static_cast<int>(RoomError::NoMatchFound));
    EXPECT_FALSE(late.heard.failures[0].second.empty());
    EXPECT_FALSE(late.client.inRoom());

    // A room that empties disappears from the list (empty-room time-to-live 0 by default).
    ASSERT_TRUE(atThree.client.leaveRoom());
    ASSERT_TRUE(waitFor([&] { return findEntry(watcher.client.roomList(), "open-3") == nullptr; }));
    bool sawRemoval = false;
    // The client's list simply lacks the room by now; the notice with the removed flag is found
    // only in the recorded updates.
    for (const auto& update : watcher.heard.listUpdates)
        for (const auto& e : update) sawRemoval |= e.name == "open-3" && e.removed;
    EXPECT_TRUE(sawRemoval);
    // Leaving takes the client back to the master, which makes the second count after the one from
    // connect().
    ASSERT_TRUE(waitFor([&] { return atThree.heard.leftRoom == 1 && atThree.heard.connectedToMaster == 2; }));
}

// Covers the race in which two searching players miss each other: both end up hosting, and a later
// search can fill either room.
TEST(RoomService, TwoSimultaneousRandomJoinFailuresEachCreateARoom) {
    RealtimeServer server;
    RoomPlayer first(server, "first"), second(server, "second"), third(server, "third");
    for (RoomPlayer* p : {&first, &second, &third}) p->connect();

    // Both look for table 5 at once and find nothing, so each creates its own room, as the game does.
    ASSERT_TRUE(first.client.joinRandomRoom(tableFilter(5)));
    ASSERT_TRUE(second.client.joinRandomRoom(tableFilter(5)));
    // Both refusals must be in before either creates; otherwise the slower search could find the
    // other's new room and never fail.
    ASSERT_TRUE(waitFor([&] { return !first.heard.failures.empty() && !second.heard.failures.empty(); }));
    // The user id keeps the names apart, as a second room of the same name would be refused.
    ASSERT_TRUE(first.client.createRoom("PARTIDA" + first.user.userId, matchOptions(5)));
    ASSERT_TRUE(second.client.createRoom("PARTIDA" + second.user.userId, matchOptions(5)));
    first.waitInRoom();
    second.waitInRoom();
    EXPECT_TRUE(first.heard.created && second.heard.created);
    EXPECT_TRUE(first.client.isMasterClient() && second.client.isMasterClient());
    EXPECT_NE(first.client.currentRoom()->name, second.client.currentRoom()->name);

    // A third device then joins one of them.
    ASSERT_TRUE(third.client.joinRandomRoom(tableFilter(5)));
    third.waitInRoom();
    const std::string joined = third.client.currentRoom()->name;
    // Both rooms match the filter, so the test accepts either one.
    EXPECT_TRUE(joined == "PARTIDA" + first.user.userId || joined == "PARTIDA" + second.user.userId)
        << joined;
    // Each room holds only its creator, actor 1, so the newcomer is actor 2 whichever was picked.
    EXPECT_EQ(third.client.localActor(), 2);
}

// The same call creates for the first player and joins for the second; the created flag tells the
// two apart. The third player then collects one refusal of each kind.
TEST(RoomService, JoinOrCreateCreatesOnceThenJoins) {
    RealtimeServer server;
    RoomPlayer host(server, "host"), guest(server, "guest"), third(server, "third");
    for (RoomPlayer* p : {&host, &guest, &third}) p->connect();
    auto options = matchOptions(1);
    options.visible = false;  // a friend match is not listed and not found by random joins

    ASSERT_TRUE(host.client.joinOrCreateRoom("PARTIDAfriend", options));
    host.waitInRoom();
    EXPECT_TRUE(host.heard.created);
    ASSERT_TRUE(guest.client.joinOrCreateRoom("PARTIDAfriend", options));
    guest.waitInRoom();
    EXPECT_FALSE(guest.heard.created);
    EXPECT_EQ(guest.client.currentRoom()->actors.size(), 2u);
    EXPECT_EQ(guest.client.currentRoom()->masterActor, 1);
    EXPECT_EQ(guest.client.actor(1)->userId, host.user.userId);

    // Invisible: random joins skip it. Full: a named join is refused.
    ASSERT_TRUE(third.client.joinRandomRoom(tableFilter(1)));
    // Failures accumulate over the four requests, so each wait expects one more and reads the
    // newest index. Waiting before the next request keeps the answers in a known order.
    ASSERT_TRUE(waitFor([&] { return third.heard.failures.size() == 1; }));
    EXPECT_EQ(third.heard.failures[0].first, static_cast<int>(RoomError::NoMatchFound));
    ASSERT_TRUE(third.client.joinRoom("PARTIDAfriend"));
    ASSERT_TRUE(waitFor([&] { return third.heard.failures.size() == 2; }));
    // The options allow two players, and host and guest fill both places.
    EXPECT_EQ(third.heard.failures[1].first, static_cast<int>(RoomError::RoomFull));
    ASSERT_TRUE(third.client.createRoom("PARTIDAfriend", options));
    ASSERT_TRUE(waitFor([&] { return third.heard.failures.size() == 3; }));
    // Being invisible does not free the name: creating a second room with it is refused.
    EXPECT_EQ(third.heard.failures[2].first, static_cast<int>(RoomError::RoomExists));
    ASSERT_TRUE(third.client.joinRoom("no-such-room"));
    ASSERT_TRUE(waitFor([&] { return third.heard.failures.size() == 4; }));
    EXPECT_EQ(third.heard.failures[3].first, static_cast<int>(RoomError::RoomNotFound));
}

// Checks that nothing is lost, doubled, reordered or leaked between rooms under load. a sends
// numbered events to b while c sends larger snapshots to d, and each receiver must end with
// exactly its own sequence.
TEST(RoomService, HundredThousandEventsArriveOnceInOrderWhileAnotherRoomStreams) {
    // The limits are raised far above the 100000 events so that rate limiting does not interfere
    // with the flood.
    RealtimeServer server(RealtimeServer::Environment{{"VERDALIS_REALTIME_MAX_RPS", "10000000"},
                                                      {"VERDALIS_REALTIME_MAX_BURST", "10000000"}});
    RoomPlayer a(server, "a"), b(server, "b"), c(server, "c"), d(server, "d");
    for (RoomPlayer* p : {&a, &b, &c, &d}) p->connect();
    ASSERT_TRUE(a.client.createRoom("one", matchOptions(0)));
    a.waitInRoom();
    ASSERT_TRUE(b.client.joinRoom("one"));
    b.waitInRoom();
    ASSERT_TRUE(c.client.createRoom("two", matchOptions(0)));
    c.waitInRoom();
    ASSERT_TRUE(d.client.joinRoom("two"));
    d.waitInRoom();

    constexpr std::int32_t kEvents = 100000;
    constexpr std::int32_t kSnapshots = 2000;
    std::vector<Vec3> snapshot(48);
    std::int32_t sent = 0, snapshotsSent = 0;
    int refused = 0;
    // Bounds the loop if a connection stalls; the check on sent below then fails instead of the
    // test hanging.
    auto deadline = std::chrono::steady_clock::now() + 120s;
    while ((sent < kEvents || snapshotsSent < kSnapshots) && std::chrono::steady_clock::now() < deadline) {
        if (sent < kEvents) {
            // The number advances only when the client accepts the event, so a refused one is
            // tried again and leaves no gap. The code wraps at 256, so event 300 has code 44, and
            // the payload carries the full number.
            if (a.client.raise(static_cast<std::uint8_t>(sent % 256), Value(sent)))
                ++sent;
            else
                ++refused;  // queue full: let the connection drain
        }
        // Spreads the snapshots over the events: 100000 / 50 gives 2000. As 100000 is itself a
        // multiple of 50, any snapshots still missing go out on the passes after the last event.
        if (sent % 50 == 0 && snapshotsSent < kSnapshots) {
            // The first element carries the snapshot's number; a float holds whole numbers of this
            // size exactly.
            snapshot[0] = Vec3(static_cast<float>(snapshotsSent), 0, 0);
            if (c.client.raise(5, Value(snapshot))) ++snapshotsSent;
        }
        if (sent % 1000 == 0) {
            a.client.flush();
            c.client.flush();
            services::pumpMainThreadUntil([] { return true; }, 0ms);
        }
    }
    a.client.flush();
    c.client.flush();
    ASSERT_EQ(sent, kEvents);
    // Waits for at least the expected counts, so that an extra event leads to the exact checks
    // below and not to a timeout.
    ASSERT_TRUE(
        waitFor([&] { return b.heard.events.size() >= kEvents && d.heard.events.size() >= kSnapshots; }, 60s))
        << b.heard.events.size() << " events, " << d.heard.events.size() << " snapshots";
    // Gives a late duplicate time to arrive before the exact count is taken.
    services::pumpMainThreadFor(200ms);
    ASSERT_EQ(b.heard.events.size(), static_cast<std::size_t>(kEvents));
    for (std::int32_t i = 0; i < kEvents; ++i) {
        const auto& e = b.heard.events[i];
        // The index is the expected number, so one comparison catches loss, repetition and wrong
        // order. The sender is 1 because a created the room.
        ASSERT_TRUE(e.code == i % 256 && e.payload == Value(i) && e.sender == 1) << "event " << i;
    }
    ASSERT_EQ(d.heard.events.size(), static_cast<std::size_t>(kSnapshots));
    for (std::int32_t i = 0; i < kSnapshots; ++i) {
        // get returns null when the payload has another type, so the pointer is tested before it
        // is used.
        const auto* v = d.heard.events[i].payload.get<std::vector<Vec3>>();
        ASSERT_TRUE(v && v->size() == 48 && (*v)[0].x == static_cast<float>(i)) << "snapshot " << i;
    }
    // Raisers hear nothing of their own events.
    EXPECT_TRUE(a.heard.events.empty());
    EXPECT_TRUE(c.heard.events.empty());
    (void)refused;
}

// Sends one event for each kind of value, with empty, nested and mixed arrays among them, and
// compares what arrives with what was sent.
TEST(RoomService, EveryPayloadTypeSurvivesTheTrip) {
    RealtimeServer server;
    RoomPlayer a(server, "a"), b(server, "b");
    a.connect();
    b.connect();
    ASSERT_TRUE(a.client.joinOrCreateRoom("types", matchOptions(0)));
    // Waiting here makes a the creator, so b's identical call joins the existing room.
    a.waitInRoom();
    ASSERT_TRUE(b.client.joinOrCreateRoom("types", matchOptions(0)));
    b.waitInRoom();

    std::vector<Value> payloads{
        Value(),
        Value(true),
        Value(std::int32_t{-7}),
        Value(0.75f),
        Value("runOutOfTime"),
        Value(Vec3{1, 2, 3}),
        Value(Quat{0, 0, 0.38268343f, 0.92387953f}),
        Value(std::vector<Vec3>{Vec3{0.1f, 0.2f, 0.3f}, Vec3{-1, -2, -3}}),
        Value(std::vector<std::int32_t>{9, 10, 11}),
        Value(MixedArray{Value(protocol::TriBool{}), Value(true), Value(std::int32_t{3}),
                         Value(std::int32_t{4}), Value(std::vector<std::int32_t>{9}),
                         Value(std::vector<std::int32_t>{}), Value(false), Value(0.5f), Value(true),
                         Value(std::int32_t{20}), Value(false)}),
        Value(MixedArray{Value(MixedArray{Value(protocol::TriBool{false})}), Value("x")}),
        Value(protocol::TriBool{true}),
    };
    // The index goes into the code, 200 to 211 for the twelve payloads, which still fits in a
    // byte.
    for (std::size_t i = 0; i < payloads.size(); ++i)
        ASSERT_TRUE(a.client.raise(static_cast<std::uint8_t>(200 + i), payloads[i]));
    a.client.flush();
    ASSERT_TRUE(waitFor([&] { return b.heard.events.size() == payloads.size(); }));
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(b.heard.events[i].code, 200 + i);
        EXPECT_TRUE(b.heard.events[i].payload == payloads[i])
            << protocol::describe(b.heard.events[i].payload);
    }

    // The server's metrics count the room, its connections and the relayed events.
    std::string metrics = server.get("/metrics");
    // The closing newline makes the match exact; without it a count of 10 would pass for 1. The
    // server is new to this test, so the totals hold nothing from others.
    EXPECT_NE(metrics.find("verdalis_rooms 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("verdalis_room_connections 2\n"), std::string::npos);
    EXPECT_NE(metrics.find("verdalis_room_events_relayed_total " + std::to_string(payloads.size()) + "\n"),
              std::string::npos);
}

// Follows one guest through both ways of becoming inactive, by leaving and by disconnecting, and
// through the end of the kept place. The host stays throughout, so the room itself never goes
// away.
TEST(RoomService, RejoinWithinThePlayerTimeToLiveKeepsTheActorNumberAndIsRefusedAfter) {
    RealtimeServer server;
    RoomPlayer host(server, "host"), guest(server, "guest");
    host.connect();
    guest.connect();
    // 1500 ms is long enough to rejoin at once and short enough for the removal to come within the
    // five-second wait; the default of 60000 would not.
    ASSERT_TRUE(host.client.createRoom("ttl", matchOptions(0, true, 1500)));
    host.waitInRoom();
    ASSERT_TRUE(guest.client.joinRoom("ttl"));
    guest.waitInRoom();
    ASSERT_EQ(guest.client.localActor(), 2);

    // Leaving as inactive: the host is told, the place is kept and the same actor number comes back.
    ASSERT_TRUE(guest.client.leaveRoom(/*becomeInactive=*/true));
    ASSERT_TRUE(waitFor([&] { return host.heard.left.size() == 1; }));
    EXPECT_EQ(host.heard.left[0].first.number, 2);
    EXPECT_TRUE(host.heard.left[0].second);
    EXPECT_TRUE(host.client.actor(2)->inactive);
    // The guest has to be back at the master before it can ask for the room again.
    ASSERT_TRUE(waitFor([&] { return guest.heard.connectedToMaster == 2; }));
    ASSERT_TRUE(guest.client.rejoinRoom("ttl"));
    guest.waitInRoom();
    EXPECT_EQ(guest.client.localActor(), 2);
    // The rejoin is announced like a first entry, so the host has two entries for the same actor.
    ASSERT_TRUE(waitFor([&] { return host.heard.entered.size() == 2; }));
    EXPECT_EQ(host.heard.entered[1].number, 2);
    EXPECT_FALSE(host.client.actor(2)->inactive);

    // A disconnect also leaves the player inactive; past the time-to-live it is removed and cannot rejoin.
    guest.client.disconnect();
    ASSERT_TRUE(waitFor([&] { return guest.heard.disconnects.size() == 1; }));
    EXPECT_EQ(guest.heard.disconnects[0], services::kDisconnectByClientLogic);
    ASSERT_TRUE(waitFor([&] { return host.heard.left.size() == 2; }));
    EXPECT_TRUE(host.heard.left[1].second);
    // The third notice comes without any action by the guest: the time-to-live runs out and the
    // place is given up, now with inactive false.
    ASSERT_TRUE(waitFor([&] { return host.heard.left.size() == 3; }, 5000ms));
    EXPECT_EQ(host.heard.left[2].first.number, 2);
    EXPECT_FALSE(host.heard.left[2].second);
    EXPECT_EQ(host.client.actor(2), nullptr);

    guest.connect();
    ASSERT_TRUE(guest.client.rejoinRoom("ttl"));
    ASSERT_TRUE(waitFor([&] { return !guest.heard.failures.empty(); }));
    // The room still exists with the host in it, so the refusal is about the place and not
    // RoomNotFound.
    EXPECT_EQ(guest.heard.failures[0].first, static_cast<int>(RoomError::RejoinRefused));
}

TEST(RoomService, MasterClientMovesWhenItsHolderLeaves) {
    RealtimeServer server;
    RoomPlayer host(server, "host"), guest(server, "guest"), third(server, "third");
    for (RoomPlayer* p : {&host, &guest, &third}) p->connect();
    auto options = matchOptions(0);
    // matchOptions allows two players, which would turn the third away.
    options.maxPlayers = 3;
    ASSERT_TRUE(host.client.createRoom("m", options));
    host.waitInRoom();
    ASSERT_TRUE(guest.client.joinRoom("m"));
    guest.waitInRoom();
    ASSERT_TRUE(third.client.joinRoom("m"));
    third.waitInRoom();
    EXPECT_FALSE(guest.client.isMasterClient());

    ASSERT_TRUE(host.client.leaveRoom());
    ASSERT_TRUE(waitFor([&] { return guest.heard.masters.size() == 1 && third.heard.masters.size() == 1; }));
    // The role passes to actor 2 and not to actor 3, and both remaining players are told.
    EXPECT_EQ(guest.heard.masters[0], 2);
    EXPECT_TRUE(guest.client.isMasterClient());
    EXPECT_FALSE(third.client.isMasterClient());
    // Read without another wait: the test relies on the departure being reported no later than the
    // change of master.
    ASSERT_EQ(guest.heard.left.size(), 1u);
    EXPECT_FALSE(guest.heard.left[0].second);

    // Properties and nicknames reach the others.
    third.client.setPlayerProperties({{"imageUrl", Value("http://127.0.0.1/p.png")}});
    third.client.setNickname("Tercero");
    // The nickname was set after the properties, so once it has arrived the properties are
    // expected to be there too.
    ASSERT_TRUE(waitFor([&] { return guest.client.actor(3)->nickname == "Tercero"; }));
    EXPECT_EQ(guest.client.actor(3)->properties.at("imageUrl"), Value("http://127.0.0.1/p.png"));
}

// Walks one client through its states: raise is accepted only while it is in a room, and the
// refusal is a plain false with no callback needed.
TEST(RoomService, RaiseIsRefusedOutsideARoomAndAfterDisconnect) {
    RealtimeServer server;
    RoomPlayer p(server, "p");
    EXPECT_FALSE(p.client.raise(1, Value(true)));  // not connected
    p.connect();
    EXPECT_FALSE(p.client.raise(1, Value(true)));  // not in a room
    ASSERT_TRUE(p.client.createRoom("solo", matchOptions(0)));
    p.waitInRoom();
    // Accepted even though nobody else is there to receive it.
    EXPECT_TRUE(p.client.raise(1, Value(true)));
    p.client.disconnect();
    ASSERT_TRUE(waitFor([&] { return !p.heard.disconnects.empty(); }));
    EXPECT_FALSE(p.client.raise(1, Value(true)));
    EXPECT_FALSE(p.client.inRoom());
}

// Shows that a full queue refuses new events instead of growing, and that it accepts again once it
// has been sent.
TEST(RoomService, QueueFullRefusesRaise) {
    RealtimeServer server;
    RoomPlayer p(server, "p", [](services::RoomClientSettings& s) {
        s.maxQueuedMessages = 8;
        s.sendIntervalMs = 60000;  // nothing leaves without flush()
    });
    p.connect();
    ASSERT_TRUE(p.client.createRoom("q", matchOptions(0)));
    p.waitInRoom();
    int accepted = 0;
    for (int i = 0; i < 20; ++i) accepted += p.client.raise(1, Value(i)) ? 1 : 0;
    // Of the 20 attempts the first eight, 0 to 7, fill the queue and the other twelve return
    // false.
    EXPECT_EQ(accepted, 8);
    p.client.flush();
    // The queue may not be empty the moment flush returns, so raise is retried. The condition
    // itself queues an event, but only once, as the wait ends with the first success.
    ASSERT_TRUE(waitFor([&] { return p.client.raise(1, Value(0)); }));
}

// The token has to be valid and belong to the user named in the request. Each case breaks one of
// these, and a correct login at the end shows that the server does not simply refuse everyone.
TEST(RoomService, AuthenticationNeedsAValidTokenOfTheClaimedUser) {
    RealtimeServer server;
    TestUser alice = server.newUser("alice"), mallory = server.newUser("mallory");
    struct Case {
        const char* name;
        services::AuthValues auth;
    };
    // In the first case the token is genuine but mallory's, so only the comparison with the
    // claimed userID can refuse it.
    std::vector<Case> cases{
        {"userID of another user", {mallory.idToken, {{"userID", alice.userId}, {"loggedType", "1"}}}},
        {"no userID", {alice.idToken, {{"loggedType", "1"}}}},
        {"forged token", {"forged", {{"userID", alice.userId}}}},
        {"empty token", {"", {{"userID", alice.userId}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder and client for each case, so the counts start at zero and no earlier
        // refusal is mistaken for this one.
        RoomRecorder heard;
        services::RoomClient client(server.roomSettings());
        client.addListener(&heard);
        // connect succeeds even with bad credentials, since it only starts the attempt; the
        // refusal arrives later as a disconnect with its cause.
        ASSERT_TRUE(client.connect(c.auth));
        ASSERT_TRUE(waitFor([&] { return !heard.disconnects.empty(); }));
        EXPECT_EQ(heard.disconnects[0], services::kCustomAuthenticationFailed);
        EXPECT_EQ(heard.connectedToMaster, 0);
        client.removeListener(&heard);
    }
    RoomRecorder heard;
    services::RoomClient client(server.roomSettings());
    client.addListener(&heard);
    ASSERT_TRUE(client.connect(alice.auth("5")));
    ASSERT_TRUE(waitFor([&] { return heard.connectedToMaster == 1; }));
    // The client takes on the identity that was authenticated.
    EXPECT_EQ(client.userId(), alice.userId);
    client.removeListener(&heard);
}
