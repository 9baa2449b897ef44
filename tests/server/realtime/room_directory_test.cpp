// The room directory: a real verdalis-server killed and started again on the same data (its SQLite file,
// or with VERDALIS_TEST_STORAGE=postgresql its PostgreSQL database) brings its rooms back with every player
// absent. Players present at the kill take their places back within the player time-to-live counted from
// the restart; a place that expired meanwhile, and a room whose time-to-live ran out meanwhile, are gone.
// And the table itself: a node reads and writes only the rooms it holds.

#include "server/storage/postgres_storage.h"
#include "server/storage/sqlite_storage.h"
#include "services/room/notification_dispatch.h"
#include "services/room/room_client.h"
#include "tests/server/realtime/directory_written.h"
#include "tests/server/realtime/room_recorder.h"
#include "tests/server/support/postgres_server.h"
#include "tests/server/support/server_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace verdalis::testing {
namespace {

using namespace std::chrono_literals;
using protocol::Value;
using protocol::room::RoomError;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms) {
    return services::pumpMainThreadUntil(done, timeout);
}

// One device of a test user: a fresh room client (a new connection, as after the game's reconnect) with
// what it heard.
struct Device {
    Device(const test::ServerProcess& server, const test::TestUser& user) : user(user) {
        services::RoomClientSettings settings;
        settings.port = server.port();
        client = std::make_unique<services::RoomClient>(settings);
        client->addListener(&heard);
        client->setNickname("nick-" + user.uid.substr(0, 6));
        client->setPlayerProperties({{"playFabId", Value(user.uid)}});
        EXPECT_TRUE(client->connect({user.idToken, {{"userID", user.uid}, {"loggedType", "1"}}}));
        EXPECT_TRUE(waitFor([&] { return heard.connectedToMaster > 0; })) << "connected";
    }
    ~Device() { client->removeListener(&heard); }

    // The answer to the join or create just asked: 0 once in the room, else the refusal's code (-1 when no
    // answer came).
    int outcome() {
        waitFor([&] { return client->inRoom() || heard.failures.size() > answered; });
        if (client->inRoom()) return 0;
        if (heard.failures.size() <= answered) return -1;
        answered = heard.failures.size();
        return heard.failures.back().first;
    }

    test::TestUser user;
    RoomRecorder heard;
    std::size_t answered = 0;  // refusals already read by outcome()
    std::unique_ptr<services::RoomClient> client;
};

protocol::room::RoomOptions tableOptions(int playerTtlMs, int emptyRoomTtlMs) {
    protocol::room::RoomOptions o;
    o.maxPlayers = 2;
    o.visible = true;
    o.playerTtlMs = playerTtlMs;
    o.emptyRoomTtlMs = emptyRoomTtlMs;
    o.publishUserId = true;
    o.customProperties = {{"tbl", Value(std::int32_t{1})}, {"isAvailable", Value(true)}};
    o.lobbyProperties = {"tbl", "isAvailable"};
    return o;
}

class RoomDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        alice = test::signUpGuest(server.port());
        bob = test::signUpGuest(server.port());
        carol = test::signUpGuest(server.port());
    }

    // Both players in a room `name` that alice created and bob joined.
    void meet(const std::string& name, const protocol::room::RoomOptions& options, Device& a, Device& b) {
        ASSERT_TRUE(a.client->createRoom(name, options));
        ASSERT_EQ(a.outcome(), 0);
        ASSERT_TRUE(b.client->joinRoom(name));
        ASSERT_EQ(b.outcome(), 0);
        ASSERT_TRUE(waitFor([&] { return !a.heard.entered.empty(); }));
    }

    // Killed once the directory holds what happened, down for `downtime`, started again on the same data
    // and port.
    void restart(std::chrono::milliseconds downtime = 0ms) {
        ASSERT_TRUE(test::roomDirectoryWritten(server.port())) << "the directory caught up before the kill";
        server.killHard();
        std::this_thread::sleep_for(downtime);
        server.start();
    }

    test::ServerProcess server;
    test::TestUser alice, bob, carol;
};

TEST_F(RoomDirectoryTest, ARoomIsBackWithItsPlayersAndPropertiesAndItsEventsFlowAgain) {
    std::int32_t aliceActor = 0, bobActor = 0;
    {
        Device a(server, alice), b(server, bob);
        meet("mesa-1", tableOptions(60000, 0), a, b);
        aliceActor = a.client->localActor();
        bobActor = b.client->localActor();
        ASSERT_TRUE(
            a.client->setRoomProperties({{"turno", Value(std::int32_t{7})}, {"isAvailable", Value(false)}}));
        b.client->setPlayerProperties({{"puntos", Value(2.5f)}});
        ASSERT_TRUE(waitFor([&] {
            return a.heard.roomPropertyChanges.size() == 1 && !a.heard.playerPropertyChanges.empty();
        }));
        restart();
    }

    Device a(server, alice);
    ASSERT_TRUE(a.client->rejoinRoom("mesa-1"));
    ASSERT_EQ(a.outcome(), 0) << "the room came back with alice's place";
    const protocol::room::RoomSnapshot& room = *a.client->currentRoom();
    EXPECT_EQ(room.name, "mesa-1");
    EXPECT_EQ(room.localActor, aliceActor) << "the same actor number";
    EXPECT_EQ(room.maxPlayers, 2);
    EXPECT_EQ(room.playerTtlMs, 60000);
    EXPECT_EQ(room.lobbyProperties, (std::vector<std::string>{"tbl", "isAvailable"}));
    // Typed values keep their type: an int stays an int, a float a float.
    EXPECT_EQ(room.properties, (protocol::Properties{{"isAvailable", Value(false)},
                                                     {"tbl", Value(std::int32_t{1})},
                                                     {"turno", Value(std::int32_t{7})}}));
    ASSERT_EQ(room.actors.size(), 2u);
    const auto& absent = room.actors[1];
    EXPECT_EQ(absent.number, bobActor);
    EXPECT_EQ(absent.userId, bob.uid);
    EXPECT_TRUE(absent.inactive) << "bob has not come back yet";
    EXPECT_EQ(absent.properties.at("puntos"), Value(2.5f));
    EXPECT_EQ(absent.properties.at("playFabId"), Value(bob.uid));

    Device b(server, bob);
    ASSERT_TRUE(b.client->rejoinRoom("mesa-1"));
    ASSERT_EQ(b.outcome(), 0);
    EXPECT_EQ(b.client->localActor(), bobActor);
    ASSERT_TRUE(waitFor([&] { return !a.heard.entered.empty(); }));
    EXPECT_EQ(a.heard.entered.back().number, bobActor);
    // The frame goes on through the game's own reconnection: the one back says so, the other answers.
    ASSERT_TRUE(b.client->raise(152, Value(std::int32_t{1})));
    b.client->flush();
    ASSERT_TRUE(waitFor([&] { return !a.heard.events.empty(); }));
    EXPECT_EQ(a.heard.events.back().code, 152);
    EXPECT_EQ(a.heard.events.back().sender, bobActor);

    // A stranger finds the room full, and a room of the same name cannot be made beside it.
    Device c(server, carol);
    ASSERT_TRUE(c.client->joinRoom("mesa-1"));
    EXPECT_EQ(c.outcome(), int(RoomError::RoomFull));
    ASSERT_TRUE(c.client->createRoom("mesa-1", tableOptions(60000, 0)));
    EXPECT_EQ(c.outcome(), int(RoomError::RoomExists));
}

// What a room is after a downtime, by what happened before the kill.
struct DowntimeCase {
    const char* name;
    int playerTtlMs;
    int emptyRoomTtlMs;
    enum Before { BothStay, BobLeavesKeepingHisPlace, BothLeaveForGood, BothLeaveKeepingTheirPlaces } before;
    int downtimeMs;
    // Outcomes after the restart, in this order: alice rejoins, bob rejoins, carol joins (0: in the room).
    int alice, bob, carol;
};

void PrintTo(const DowntimeCase& c, std::ostream* out) { *out << c.name; }

constexpr int kIn = 0;
constexpr int kNoPlace = int(RoomError::RejoinRefused);
constexpr int kGone = int(RoomError::RoomNotFound);
constexpr int kFull = int(RoomError::RoomFull);

class RoomDowntimeTest : public RoomDirectoryTest, public ::testing::WithParamInterface<DowntimeCase> {};

TEST_P(RoomDowntimeTest, TheRoomKeepsWhatTheDowntimeLeft) {
    const DowntimeCase& c = GetParam();
    {
        Device a(server, alice), b(server, bob);
        meet("mesa-2", tableOptions(c.playerTtlMs, c.emptyRoomTtlMs), a, b);
        if (c.before == DowntimeCase::BobLeavesKeepingHisPlace) {
            ASSERT_TRUE(b.client->leaveRoom(true));
            ASSERT_TRUE(waitFor([&] { return !a.heard.left.empty(); }));
        }
        if (c.before == DowntimeCase::BothLeaveForGood ||
            c.before == DowntimeCase::BothLeaveKeepingTheirPlaces) {
            const bool keep = c.before == DowntimeCase::BothLeaveKeepingTheirPlaces;
            ASSERT_TRUE(b.client->leaveRoom(keep));
            ASSERT_TRUE(waitFor([&] { return !a.heard.left.empty(); }));
            ASSERT_TRUE(a.client->leaveRoom(keep));
            ASSERT_TRUE(waitFor([&] { return a.heard.leftRoom > 0; }));
        }
        restart(std::chrono::milliseconds(c.downtimeMs));
    }
    Device a(server, alice);
    ASSERT_TRUE(a.client->rejoinRoom("mesa-2"));
    EXPECT_EQ(a.outcome(), c.alice) << "alice's rejoin";
    Device b(server, bob);
    ASSERT_TRUE(b.client->rejoinRoom("mesa-2"));
    EXPECT_EQ(b.outcome(), c.bob) << "bob's rejoin";
    Device stranger(server, carol);
    ASSERT_TRUE(stranger.client->joinRoom("mesa-2"));
    EXPECT_EQ(stranger.outcome(), c.carol) << "carol's join";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoomDowntimeTest,
    ::testing::Values(
        // Places of players present at the kill count from the restart, however long the downtime was.
        DowntimeCase{"PresentPlayersCountFromTheRestart", 2000, 0, DowntimeCase::BothStay, 2500, kIn, kIn,
                     kFull},
        // A place kept for a player who left expired during the downtime: his place is free for another.
        DowntimeCase{"AnExpiredPlaceIsNotBack", 1500, 0, DowntimeCase::BobLeavesKeepingHisPlace, 2000, kIn,
                     kNoPlace, kIn},
        // An empty room waiting out its time-to-live: removed when it ran out meanwhile, back when not.
        DowntimeCase{"AnEmptyRoomPastItsTimeIsRemoved", 60000, 1000, DowntimeCase::BothLeaveForGood, 1500,
                     kNoPlace, kNoPlace, kGone},
        DowntimeCase{"AnEmptyRoomWithinItsTimeIsBack", 60000, 60000, DowntimeCase::BothLeaveForGood, 0,
                     kNoPlace, kNoPlace, kIn},
        // Every place expired meanwhile and the room keeps no empty time: nothing is left of it.
        DowntimeCase{"ARoomWhosePlacesAllExpiredIsRemoved", 1000, 0,
                     DowntimeCase::BothLeaveKeepingTheirPlaces, 1500, kNoPlace, kNoPlace, kGone}),
    [](const ::testing::TestParamInfo<DowntimeCase>& param) { return std::string(param.param.name); });

// Client text that is not UTF-8: PostgreSQL refuses it, so a room named so would fail every write it is in,
// and a nickname so could not be put in the entry's JSON. Neither may cost the other rooms their places.
TEST_F(RoomDirectoryTest, TextTheStorageCannotKeepHarmsNoOtherRoom) {
    {
        Device a(server, alice), b(server, bob);
        b.client->setNickname("jugador\xff");
        meet("mesa-3", tableOptions(60000, 0), a, b);
        Device c(server, carol);
        ASSERT_TRUE(c.client->createRoom("mesa-\xff", tableOptions(60000, 0)));
        ASSERT_EQ(c.outcome(), 0);
        restart();
    }
    Device a(server, alice);
    ASSERT_TRUE(a.client->rejoinRoom("mesa-3"));
    ASSERT_EQ(a.outcome(), 0);
    ASSERT_EQ(a.client->currentRoom()->actors.size(), 2u);
    EXPECT_EQ(a.client->currentRoom()->actors[1].nickname, "jugador\xef\xbf\xbd") << "the bad byte replaced";
    // The room of the name the storage cannot hold lived in memory only.
    Device c(server, carol);
    ASSERT_TRUE(c.client->rejoinRoom("mesa-\xff"));
    EXPECT_EQ(c.outcome(), kNoPlace);
}

// Rows this server cannot read (another version's, damaged by hand) must not keep it from starting, nor
// cost the good rooms their places; they are dropped, each said in the log.
TEST_F(RoomDirectoryTest, UnreadableRowsAreDroppedAndTheOthersComeBack) {
    {
        Device a(server, alice), b(server, bob);
        meet("mesa-4", tableOptions(60000, 0), a, b);
        ASSERT_TRUE(test::roomDirectoryWritten(server.port()));
    }
    const std::vector<std::string> bad = {
        "not json",
        R"({"version": "1"})",
        R"({"version": 2, "name": "roto-2"})",
        R"({"version": 1, "name": "roto-3"})",
        R"({"version": 1, "name": "roto-4", "creator": "x", "order": 9, "options": "zz", "players": []})",
        R"({"version": 1, "name": "otro-nombre", "creator": "x", "order": 9, "options": "", "players": []})",
    };
    std::string sql = "INSERT INTO room_directory(name, node, entry, updated_ms) VALUES ";
    for (std::size_t i = 0; i < bad.size(); ++i)
        sql += (i ? ", ('roto-" : "('roto-") + std::to_string(i) + "', 'local', '" + bad[i] + "', 0)";
    server.runSql(sql);
    restart();

    Device a(server, alice);
    ASSERT_TRUE(a.client->rejoinRoom("mesa-4"));
    EXPECT_EQ(a.outcome(), 0) << "the good room is back";
    std::ifstream log(server.root() / "server.log");
    std::string line;
    std::size_t dropped = 0;
    while (std::getline(log, line))
        dropped += line.find("room directory entry unreadable") != std::string::npos;
    EXPECT_EQ(dropped, bad.size());
}

// The table's rows as one node sees them, in-process on the back end the run uses.
class RoomTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("verdalis-room-table-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        if (test::testsUsePostgres()) {
            server::PostgresSettings settings;
            settings.connection = test::newPostgresDatabase();
            storage = std::make_unique<server::PostgresStorage>(settings);
        } else {
            storage = std::make_unique<server::SqliteStorage>(server::SqliteSettings{dir_ / "data.db"});
        }
    }
    void TearDown() override {
        storage.reset();
        std::filesystem::remove_all(dir_);
    }
    static std::vector<std::pair<std::string, std::string>> rows(
        const std::vector<server::StoredRoom>& rooms) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : rooms) out.emplace_back(r.name, r.entry);
        return out;
    }
    std::unique_ptr<server::Storage> storage;

private:
    std::filesystem::path dir_;
};

TEST_F(RoomTableTest, ANodeWritesAndRemovesOnlyTheRoomsItHolds) {
    storage->saveRooms("node-a", {{"r1", "", "a1", 1}, {"r2", "", "a2", 1}}, {});
    storage->saveRooms("node-b", {{"r3", "", "b3", 1}}, {});
    // node-b cannot take over node-a's room nor remove it; its own changes go through in the same call.
    storage->saveRooms("node-b", {{"r1", "", "b1", 2}, {"r3", "", "b3'", 2}}, {"r2"});
    EXPECT_EQ(rows(storage->loadRooms("node-a")),
              (std::vector<std::pair<std::string, std::string>>{{"r1", "a1"}, {"r2", "a2"}}));
    EXPECT_EQ(rows(storage->loadRooms("node-b")),
              (std::vector<std::pair<std::string, std::string>>{{"r3", "b3'"}}));
    // A node's own rows: replaced, removed.
    storage->saveRooms("node-a", {{"r2", "", "a2'", 3}}, {"r1"});
    EXPECT_EQ(rows(storage->loadRooms("node-a")),
              (std::vector<std::pair<std::string, std::string>>{{"r2", "a2'"}}));
    EXPECT_TRUE(storage->loadRooms("node-c").empty());
}

}  // namespace
}  // namespace verdalis::testing
