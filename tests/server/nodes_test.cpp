// Two verdalis-server processes on loopback sharing one PostgreSQL database, as nodes serving one player
// base: the event streams of each see every node's writes in the one commit order, chat's private messages
// and presence reach users connected to the other node, and each node's lobby lists every node's rooms,
// whose players the room client follows to the room's node.

#include "tests/server/realtime/chat_recorder.h"
#include "tests/server/realtime/room_player.h"
#include "tests/server/support/event_stream_reader.h"
#include "tests/server/support/server_process.h"
#include "tests/server/support/test_http.h"

#include "protocol/chat_messages.h"
#include "protocol/room_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace verdalis::test {
namespace {

using boost::beast::http::verb;
using nlohmann::json;
using protocol::Value;
namespace chat = protocol::chat;

// The "put" events of a stream after its first, as {path, data}; stops at `count` or a quiet second.
std::vector<json> nextPuts(EventStreamReader& stream, std::size_t count) {
    std::vector<json> puts;
    while (puts.size() < count) {
        auto event = stream.next(5000);
        if (!event) break;
        if (event->name == "put") puts.push_back(event->data);
    }
    return puts;
}

int put(const ServerProcess& node, const std::string& path, const json& value, const TestUser& as) {
    return httpRequest(node.port(), verb::put, "/db/" + path + ".json", value.dump(), bearer(as.idToken))
        .status;
}

TEST(Nodes, EveryNodesStreamsSeeAllWritesInTheOneCommitOrder) {
    ServerProcess a;
    a.start();
    ServerProcess b;
    b.joinDatabaseOf(a);
    b.start();
    const TestUser ana = signUpGuest(a.port());
    const std::string record = "players/" + ana.uid;
    ASSERT_EQ(put(a, record, {{"playFabId", ana.uid}, {"loggedType", 1}, {"coins", 0}}, ana), 200);

    // A stream opened on either node starts from the value every node's earlier writes left.
    std::vector<std::unique_ptr<EventStreamReader>> streams;
    for (const ServerProcess* node : {&a, &b}) {
        streams.push_back(
            std::make_unique<EventStreamReader>(node->port(), "/db/" + record + ".json", ana.idToken));
        auto first = streams.back()->next(5000);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->data["data"].value("loggedType", 0), 1) << first->data;
    }

    // Writes through both nodes, one after the other, and an operator's grant: one transaction writing the
    // balance and its ledger entry, through A.
    ASSERT_EQ(put(b, record + "/loggedType", 2, ana), 200);
    ASSERT_EQ(put(a, record + "/loggedType", 3, ana), 200);
    // Text that SQL quoting must carry unchanged.
    const std::string name = "O'Brien \"el\\ Niño\" 🎱 ''; --";
    ASSERT_EQ(put(a, record + "/playerName", name, ana), 200);
    CommandResult granted = runServerCommand(
        {"coins", "grant", "--data", a.dataDir().string(), "--storage", a.storage(), ana.uid, "900"});
    ASSERT_EQ(granted.status, 0) << granted.out << granted.err;
    ASSERT_EQ(
        httpRequest(b.port(), verb::delete_, "/db/" + record + "/loggedType.json", "", bearer(ana.idToken))
            .status,
        200);
    const std::vector<json> expected = {{{"path", "/loggedType"}, {"data", 2}},
                                        {{"path", "/loggedType"}, {"data", 3}},
                                        {{"path", "/playerName"}, {"data", name}},
                                        {{"path", "/coins"}, {"data", 900}},
                                        {{"path", "/loggedType"}, {"data", nullptr}}};
    for (std::size_t node = 0; node < streams.size(); ++node)
        EXPECT_EQ(nextPuts(*streams[node], expected.size()), expected) << "the stream on node "
                                                                       << "AB"[node];

    // Writers on both nodes at once: both nodes' streams hear one and the same order, each writer's
    // writes in its own order, ending with the value stored.
    constexpr int kEach = 25;
    std::vector<std::thread> writers;
    std::atomic<int> refused{0};
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i)
                if (put(w == 0 ? a : b, record + "/loggedType", 1000 * (w + 1) + i, ana) != 200) ++refused;
        });
    }
    // A stream opened on B meanwhile starts from one of the values and hears every change after it.
    EventStreamReader late(b.port(), "/db/" + record + "/loggedType.json", ana.idToken);
    auto start = late.next(5000);
    for (auto& writer : writers) writer.join();
    ASSERT_EQ(refused, 0);
    const std::vector<json> onA = nextPuts(*streams[0], 2 * kEach);
    const std::vector<json> onB = nextPuts(*streams[1], 2 * kEach);
    ASSERT_EQ(onA.size(), 2u * kEach);
    EXPECT_EQ(onA, onB);
    ASSERT_TRUE(start);
    auto from = std::find_if(onA.begin(), onA.end(),
                             [&](const json& change) { return change["data"] == start->data["data"]; });
    const auto after = from == onA.end() ? 2 * kEach : std::distance(from, onA.end()) - 1;
    std::vector<json> heardLate;
    for (const json& change : nextPuts(late, static_cast<std::size_t>(after)))
        heardLate.push_back(change["data"]);
    std::vector<json> expectedLate;
    for (auto it = from == onA.end() ? onA.begin() : std::next(from); it != onA.end(); ++it)
        expectedLate.push_back((*it)["data"]);
    EXPECT_EQ(heardLate, expectedLate) << "the late stream started from " << start->data;
    int last[2] = {-1, -1};
    for (const json& change : onA) {
        const int value = change["data"].get<int>();
        const int writer = value / 1000 - 1;
        EXPECT_GT(value % 1000, last[writer]) << change;
        last[writer] = value % 1000;
    }
    HttpAnswer stored =
        httpRequest(b.port(), verb::get, "/db/" + record + "/loggedType.json", "", bearer(ana.idToken));
    EXPECT_EQ(stored.json(), onA.back()["data"]);

    // A change a node cannot have read any more (pruned before it looked): every stream ends, so its client
    // reads afresh, rather than going on without it.
    a.runSql(
        "INSERT INTO node_changes(seq, origin, body) SELECT max(seq) + 2, 'elsewhere', '[[\"x\"],1]'"
        " FROM node_changes; NOTIFY verdalis_nodes");
    ASSERT_EQ(put(a, record + "/loggedType", 7, ana), 200);
    for (auto* stream : {streams[0].get(), streams[1].get(), &late})
        EXPECT_FALSE(nextPuts(*stream, 1).size()) << "a stream went on past a lost change";
    EventStreamReader afresh(b.port(), "/db/" + record + "/loggedType.json", ana.idToken);
    auto now = afresh.next(5000);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->data["data"], 7);
    ASSERT_EQ(put(a, record + "/loggedType", 8, ana), 200);
    EXPECT_EQ(nextPuts(afresh, 1), std::vector<json>{json({{"path", "/"}, {"data", 8}})});
}

using testing::ChatRecorder;

struct NodePlayer {
    NodePlayer(const ServerProcess& node) : user(signUpGuest(node.port())), client(settings(node)) {
        client.addListener(&heard);
    }
    ~NodePlayer() { client.removeListener(&heard); }
    static services::ChatClientSettings settings(const ServerProcess& node) {
        services::ChatClientSettings s;
        s.port = node.port();
        return s;
    }
    void connect() {
        ASSERT_TRUE(client.connect({user.idToken, {{"userID", user.uid}, {"username", user.uid}}}));
        ASSERT_TRUE(testing::waitFor([&] { return heard.connected; })) << user.uid;
    }
    int lastStatusOf(const NodePlayer& other) const {
        for (auto it = heard.statuses.rbegin(); it != heard.statuses.rend(); ++it)
            if (it->user == other.user.uid) return it->status;
        return -1;
    }
    TestUser user;
    ChatRecorder heard;
    services::ChatClient client;
};

// Both friend lists hold the other as accepted, written as the game does it, each write through `node`.
void befriend(const ServerProcess& node, const TestUser& x, const TestUser& y) {
    auto entry = [](const TestUser& u, int state) {
        return json{{"friendId", u.uid}, {"friendName", u.uid}, {"imageUrl", ""}, {"state", state}};
    };
    ASSERT_EQ(put(node, "gamefriends/" + x.uid + "/" + y.uid, entry(y, 1), y), 200);
    ASSERT_EQ(put(node, "gamefriends/" + x.uid + "/" + y.uid, entry(y, 2), x), 200);
    ASSERT_EQ(put(node, "gamefriends/" + y.uid + "/" + x.uid, entry(x, 2), x), 200);
}

TEST(Nodes, PrivateMessagesAndPresenceReachUsersOnTheOtherNode) {
    ServerProcess a;
    a.start();
    NodePlayer ana(a), caro(a);
    ana.connect();
    caro.connect();
    ASSERT_TRUE(ana.client.setOnlineStatus(chat::kPlaying));
    // A note to herself comes back once A has handled the status before it.
    ASSERT_TRUE(ana.client.sendPrivateMessage(ana.user.uid, Value("note")));
    ASSERT_TRUE(testing::waitFor([&] { return ana.heard.privateMessages.size() == 1; }));

    // B starts after ana went online on A: it asks A who is online there.
    ServerProcess b;
    b.joinDatabaseOf(a);
    b.start();
    NodePlayer bea(b);
    befriend(b, ana.user, bea.user);
    bea.connect();
    // Friendship is checked as on one node: caro is no friend of bea's and is not followed.
    ASSERT_TRUE(bea.client.setFriends({ana.user.uid, caro.user.uid}));
    ASSERT_TRUE(testing::waitFor([&] { return bea.lastStatusOf(ana) == chat::kPlaying; }));
    ASSERT_TRUE(testing::waitFor([&] { return bea.heard.failures.size() == 1; }));
    ASSERT_TRUE(ana.client.setFriends({bea.user.uid}));
    ASSERT_TRUE(testing::waitFor([&] { return ana.lastStatusOf(bea) == chat::kOnline; }));

    // Each way: the receiver on the other node gets it with the sender its own node verified.
    ASSERT_TRUE(ana.client.sendPrivateMessage(bea.user.uid, Value("INVITE_SEND;x;Ana;500;3")));
    ASSERT_TRUE(bea.client.sendPrivateMessage(ana.user.uid, Value("INVITE_START;x;Bea")));
    ASSERT_TRUE(testing::waitFor(
        [&] { return bea.heard.privateMessages.size() == 2 && ana.heard.privateMessages.size() == 3; }));
    struct Crossing {
        const NodePlayer& to;
        const NodePlayer& from;
        Value message;
    };
    for (const Crossing& c : {Crossing{bea, ana, Value("INVITE_SEND;x;Ana;500;3")},
                              Crossing{ana, bea, Value("INVITE_START;x;Bea")}}) {
        const auto& heard = c.to.heard.privateMessages;
        auto found = std::find_if(heard.begin(), heard.end(),
                                  [&](const testing::HeardMessage& m) { return m.sender != c.to.user.uid; });
        ASSERT_NE(found, heard.end()) << c.to.user.uid;
        EXPECT_EQ(found->sender, c.from.user.uid);
        EXPECT_EQ(found->message, c.message);
        EXPECT_EQ(found->channel, chat::privateChannelName(ana.user.uid, bea.user.uid));
    }

    // Presence as it changes, invisibility shown as offline, and leaving.
    for (int status : {chat::kLookingForGame, chat::kInvisible, chat::kOnline}) {
        ASSERT_TRUE(ana.client.setOnlineStatus(status));
        const int shown = status == chat::kInvisible ? chat::kOffline : status;
        ASSERT_TRUE(testing::waitFor([&] { return bea.lastStatusOf(ana) == shown; })) << status;
    }
    ASSERT_TRUE(caro.client.setOnlineStatus(chat::kPlaying));
    ana.client.disconnect();
    ASSERT_TRUE(testing::waitFor([&] { return bea.lastStatusOf(ana) == chat::kOffline; }));
    EXPECT_EQ(bea.lastStatusOf(caro), -1);
    EXPECT_TRUE(caro.heard.privateMessages.empty());
}

// A room client of a fresh guest on `node`.
struct NodeRoomPlayer {
    NodeRoomPlayer(const ServerProcess& node, const std::string& name)
        : user(signUpGuest(node.port())), client(settings(node)) {
        client.addListener(&heard);
        client.setNickname(name);
    }
    ~NodeRoomPlayer() { client.removeListener(&heard); }
    static services::RoomClientSettings settings(const ServerProcess& node) {
        services::RoomClientSettings s;
        s.port = node.port();
        return s;
    }
    void connect() {
        const int before = heard.connectedToMaster;
        ASSERT_TRUE(client.connect({user.idToken, {{"userID", user.uid}, {"loggedType", "1"}}}));
        ASSERT_TRUE(testing::waitFor([&] { return heard.connectedToMaster > before; })) << user.uid;
    }
    void waitInRoom(const std::string& name) {
        ASSERT_TRUE(testing::waitFor([&] { return client.inRoom(); })) << user.uid << " not in " << name;
        EXPECT_EQ(client.currentRoom()->name, name);
    }
    const services::RoomListEntry* listed(const std::string& name) const {
        for (const services::RoomListEntry& e : client.roomList())
            if (e.name == name) return &e;
        return nullptr;
    }
    TestUser user;
    testing::RoomRecorder heard;
    services::RoomClient client;
};

TEST(Nodes, EveryNodesLobbyListsTheRoomsOfAllAndSendsPlayersToTheRoomsNode) {
    namespace room = protocol::room;
    ServerProcess a;
    a.start();
    ServerProcess b;
    b.joinDatabaseOf(a);
    b.start();
    NodeRoomPlayer ana(a, "Ana"), dani(a, "Dani"), bea(b, "Bea"), caro(b, "Caro"), edu(b, "Edu");
    for (NodeRoomPlayer* p : {&ana, &dani, &bea, &caro, &edu}) ASSERT_NO_FATAL_FAILURE(p->connect());
    ASSERT_TRUE(ana.client.createRoom("MESA-A", testing::matchOptions(2)));
    ASSERT_TRUE(dani.client.createRoom("MESA-X", testing::matchOptions(9)));
    ASSERT_NO_FATAL_FAILURE(ana.waitInRoom("MESA-A"));
    ASSERT_NO_FATAL_FAILURE(dani.waitInRoom("MESA-X"));

    // A node's rooms in another node's lobby, with their listed properties, players and open state.
    ASSERT_NO_FATAL_FAILURE(caro.client.joinLobby());
    ASSERT_TRUE(testing::waitFor([&] { return caro.listed("MESA-A") && caro.listed("MESA-X"); }));
    EXPECT_EQ(
        *caro.listed("MESA-A"),
        (room::RoomListEntry{
            "MESA-A", {{"tbl", Value(std::int32_t{2})}, {"isAvailable", Value(true)}}, 1, 2, true, false}));
    // A room of a node not heard from lately is neither listed nor joined: its players would go nowhere.
    // Beside it, one of a node heard from just now, to show the rows were read.
    a.runSql(
        "INSERT INTO room_nodes(node, address, seen) VALUES('gone', 'ws://127.0.0.1:9', now() - interval '1 "
        "minute'), ('alive', 'ws://127.0.0.1:9', now());"
        "INSERT INTO room_directory(name, node, entry, updated_ms) SELECT v.name, v.node,"
        " replace(entry, '\"name\":\"MESA-X\"', '\"name\":\"' || v.name || '\"'), updated_ms"
        " FROM room_directory, (VALUES('GHOST-OLD', 'gone'), ('GHOST-NEW', 'alive')) AS v(name, node)"
        " WHERE room_directory.name = 'MESA-X'");
    ASSERT_TRUE(testing::waitFor([&] { return caro.listed("GHOST-NEW"); }));
    EXPECT_FALSE(caro.listed("GHOST-OLD"));
    ASSERT_TRUE(edu.client.joinRoom("GHOST-OLD"));
    ASSERT_TRUE(testing::waitFor([&] { return edu.heard.failures.size() == 1; }));
    EXPECT_EQ(edu.heard.failures[0].first, static_cast<int>(room::RoomError::RoomNotFound));

    // A name another node holds is not made twice.
    ASSERT_TRUE(caro.client.createRoom("MESA-A", testing::matchOptions(2)));
    ASSERT_TRUE(testing::waitFor([&] { return caro.heard.failures.size() == 1; }));
    EXPECT_EQ(caro.heard.failures[0].first, static_cast<int>(room::RoomError::RoomExists));
    EXPECT_FALSE(caro.client.inRoom());

    // A random join on B that only A's room matches, and a join-or-create of a name A holds: both players
    // end in the room on A, as after any join, and play there.
    ASSERT_TRUE(bea.client.joinRandomRoom(testing::tableFilter(2)));
    ASSERT_TRUE(edu.client.joinOrCreateRoom("MESA-X", testing::matchOptions(9)));
    ASSERT_NO_FATAL_FAILURE(bea.waitInRoom("MESA-A"));
    ASSERT_NO_FATAL_FAILURE(edu.waitInRoom("MESA-X"));
    EXPECT_EQ(bea.client.localActor(), 2);
    EXPECT_FALSE(bea.heard.created);
    EXPECT_EQ(bea.heard.joined, 1);
    EXPECT_TRUE(bea.heard.disconnects.empty());
    EXPECT_EQ(bea.heard.connectedToMaster, 1) << "the move to the room's node is the client's own affair";
    ASSERT_TRUE(testing::waitFor([&] { return ana.heard.entered.size() == 1; }));
    EXPECT_EQ(ana.heard.entered[0].userId, bea.user.uid);
    ASSERT_TRUE(bea.client.raise(7, Value("hola")));
    bea.client.flush();
    ASSERT_TRUE(testing::waitFor([&] { return ana.heard.events.size() == 1; }));
    EXPECT_EQ(ana.heard.events[0].sender, 2);
    EXPECT_EQ(ana.heard.events[0].payload, Value("hola"));
    ASSERT_TRUE(ana.client.raise(8, Value("buenas")));
    ana.client.flush();
    ASSERT_TRUE(testing::waitFor([&] { return bea.heard.events.size() == 1; }));
    EXPECT_EQ(bea.heard.events[0].sender, 1);

    // B's lobby follows: A's room filled, and the room left on A gone.
    ASSERT_TRUE(dani.client.leaveRoom());
    ASSERT_TRUE(edu.client.leaveRoom());
    ASSERT_TRUE(testing::waitFor([&] {
        const services::RoomListEntry* full = caro.listed("MESA-A");
        return full && full->playerCount == 2 && !caro.listed("MESA-X");
    }));

    // The match's reconnection goes to the room's node, even with the node the player first reached gone.
    b.stop();
    bea.client.disconnect();
    ASSERT_TRUE(testing::waitFor([&] { return !bea.heard.disconnects.empty(); }));
    ASSERT_NO_FATAL_FAILURE(bea.connect());
    ASSERT_TRUE(bea.client.rejoinRoom("MESA-A"));
    ASSERT_NO_FATAL_FAILURE(bea.waitInRoom("MESA-A"));
    EXPECT_EQ(bea.client.localActor(), 2);
    ASSERT_TRUE(bea.client.raise(7, Value("otra vez")));
    bea.client.flush();
    ASSERT_TRUE(testing::waitFor([&] { return ana.heard.events.size() == 2; }));
    EXPECT_EQ(ana.heard.events[1].payload, Value("otra vez"));
}

}  // namespace
}  // namespace verdalis::test
