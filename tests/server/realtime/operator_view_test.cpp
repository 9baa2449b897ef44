// What an operator sees of the room and chat services: a log line for each connect, join, leave, refusal and
// close, naming the user (never a token), and per-operation counts and handling times in /metrics.

#include "tests/server/realtime/chat_recorder.h"
#include "tests/server/realtime/room_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace verdalis;
using namespace verdalis::testing;
using Json = nlohmann::json;

namespace {

// The log lines with message `msg` whose fields include every one of `fields`.
std::vector<Json> linesLike(const std::vector<Json>& log, const std::string& msg, const Json& fields = {}) {
    std::vector<Json> out;
    for (const Json& line : log) {
        if (line.value("msg", "") != msg) continue;
        bool all = true;
        for (const auto& [key, value] : fields.items()) all = all && line.contains(key) && line[key] == value;
        if (all) out.push_back(line);
    }
    return out;
}

}  // namespace

TEST(OperatorView, RealtimeServicesLogTheirTrafficAndCountItInMetrics) {
    RealtimeServer server;
    RoomPlayer ana(server, "ana"), bea(server, "bea");
    ana.connect();
    bea.connect();
    ASSERT_TRUE(ana.client.createRoom("mesa", matchOptions(2)));
    ana.waitInRoom();
    ASSERT_TRUE(bea.client.joinRoom("no-such-room"));
    ASSERT_TRUE(waitFor([&] { return !bea.heard.failures.empty(); }));
    ASSERT_TRUE(bea.client.joinRoom("mesa"));
    bea.waitInRoom();
    ASSERT_TRUE(bea.client.leaveRoom(true));
    ASSERT_TRUE(waitFor([&] { return !ana.heard.left.empty(); }));
    // A connection whose token names someone else is refused.
    TestUser intruder = server.newUser("intruder");
    RoomPlayer mallory(server, "mallory");
    ASSERT_TRUE(mallory.client.connect({mallory.user.idToken, {{"userID", intruder.userId}}}));
    ASSERT_TRUE(waitFor([&] { return !mallory.heard.disconnects.empty(); }));
    ChatPlayer chat(server, "chat");
    ASSERT_TRUE(chat.client.connect(chat.user.auth()));
    ASSERT_TRUE(waitFor([&] { return chat.heard.connected; }));

    std::vector<Json> log;
    ASSERT_TRUE(waitFor([&] {
        log = server.logLines();
        return !linesLike(log, "chat client authenticated").empty() &&
               !linesLike(log, "connection closed", {{"service", "room"}}).empty();
    })) << "log so far: "
        << Json(server.logLines()).dump(1);

    const std::string a = ana.user.userId, b = bea.user.userId;
    struct Expected {
        const char* msg;
        Json fields;
    };
    const std::vector<Expected> expected{
        {"connection opened", {{"service", "room"}}},
        {"connection opened", {{"service", "chat"}}},
        {"room client authenticated", {{"user", a}}},
        {"room created", {{"room", "mesa"}, {"user", a}}},
        {"room request refused", {{"user", b}, {"code", int(protocol::room::RoomError::RoomNotFound)}}},
        {"room joined", {{"room", "mesa"}, {"user", b}}},
        {"room left", {{"room", "mesa"}, {"user", b}, {"placeKept", true}}},
        {"closing connection",
         {{"service", "room"}, {"cause", "CustomAuthenticationFailed"}, {"level", "warn"}}},
        {"connection closed", {{"service", "room"}, {"by", "server"}}},
        {"chat client authenticated", {{"user", chat.user.userId}}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::string(e.msg) + " " + e.fields.dump());
        EXPECT_FALSE(linesLike(log, e.msg, e.fields).empty());
    }
    for (const Json& line : log) {
        EXPECT_TRUE(line.contains("ts") && line.contains("level")) << line.dump();
        // Tokens never reach the log.
        EXPECT_EQ(line.dump().find(ana.user.idToken), std::string::npos);
        EXPECT_EQ(line.dump().find(mallory.user.idToken), std::string::npos);
    }

    std::string metrics = server.get("/metrics");
    for (const char* series : {
             R"(verdalis_room_requests_total{op="create_room",outcome="0"} 1)",
             R"(verdalis_room_requests_total{op="join_room",outcome="0"} 1)",
             R"(verdalis_room_requests_total{op="join_room",outcome="2"} 1)",
             R"(verdalis_room_requests_total{op="authenticate",outcome="1"} 1)",
             R"(verdalis_room_request_duration_seconds_count{op="leave_room"} 1)",
             R"(verdalis_chat_requests_total{op="authenticate",outcome="0"} 1)",
             "verdalis_chat_connections 1",
         }) {
        EXPECT_NE(metrics.find(series), std::string::npos) << series << "\n" << metrics;
    }
}
