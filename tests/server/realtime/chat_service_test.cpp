// The chat service and its client against a real server process: private messages, channels and presence.

#include "tests/server/realtime/chat_recorder.h"
#include "tests/server/realtime/room_player.h"

#include "protocol/chat_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace verdalis;
using namespace verdalis::testing;
using protocol::Value;

namespace {

void connectChat(ChatPlayer& p) {
    ASSERT_TRUE(p.client.connect({p.user.idToken, {{"userID", p.user.userId}, {"username", p.user.userId}}}));
    ASSERT_TRUE(waitFor([&] { return p.heard.connected; })) << p.user.userId;
}

int lastStatusOf(const ChatRecorder& heard, const std::string& user) {
    for (auto it = heard.statuses.rbegin(); it != heard.statuses.rend(); ++it)
        if (it->user == user) return it->status;
    return -1;
}

}  // namespace

TEST(ChatService, PrivateMessagesReachAConnectedUserAndEchoToTheSender) {
    RealtimeServer server;
    ChatPlayer ana(server, "ana"), beto(server, "beto");
    connectChat(ana);
    connectChat(beto);

    std::string invite = "INVITE_SEND;" + beto.user.userId + ana.user.userId + ";Ana;500;3";
    ASSERT_TRUE(ana.client.sendPrivateMessage(beto.user.userId, Value(invite)));
    ASSERT_TRUE(waitFor(
        [&] { return beto.heard.privateMessages.size() == 1 && ana.heard.privateMessages.size() == 1; }));
    EXPECT_EQ(beto.heard.privateMessages[0].sender, ana.user.userId);
    EXPECT_EQ(beto.heard.privateMessages[0].message, Value(invite));
    EXPECT_EQ(beto.heard.privateMessages[0].channel,
              protocol::chat::privateChannelName(ana.user.userId, beto.user.userId));
    EXPECT_EQ(ana.heard.privateMessages[0].sender, ana.user.userId);  // the game ignores its own echo

    // To a user who is not connected: nothing is kept, nothing fails, later messages still flow.
    beto.client.disconnect();
    ASSERT_TRUE(waitFor([&] { return !beto.heard.disconnects.empty(); }));
    ASSERT_TRUE(ana.client.sendPrivateMessage(beto.user.userId, Value("INVITE_STOP;x;Ana")));
    connectChat(beto);
    ASSERT_TRUE(ana.client.sendPrivateMessage(beto.user.userId, Value("INVITE_START;x;Ana")));
    ASSERT_TRUE(waitFor([&] { return beto.heard.privateMessages.size() == 2; }));
    EXPECT_EQ(beto.heard.privateMessages[1].message, Value("INVITE_START;x;Ana"));
    EXPECT_TRUE(ana.heard.failures.empty());
}

TEST(ChatService, ChannelsDeliverToSubscribersOnly) {
    RealtimeServer server;
    ChatPlayer ana(server, "ana"), beto(server, "beto"), caro(server, "caro");
    for (ChatPlayer* p : {&ana, &beto, &caro}) connectChat(*p);
    ASSERT_TRUE(ana.client.subscribe({"invitationsChannel"}));
    ASSERT_TRUE(beto.client.subscribe({"invitationsChannel"}));
    ASSERT_TRUE(
        waitFor([&] { return ana.heard.subscribed.size() == 1 && beto.heard.subscribed.size() == 1; }));

    ASSERT_TRUE(
        ana.client.publishMessage("invitationsChannel", Value("So Long, and Thanks for All the Fish!")));
    ASSERT_TRUE(waitFor(
        [&] { return beto.heard.channelMessages.size() == 1 && ana.heard.channelMessages.size() == 1; }));
    EXPECT_EQ(beto.heard.channelMessages[0].sender, ana.user.userId);
    EXPECT_EQ(beto.heard.channelMessages[0].channel, "invitationsChannel");

    ASSERT_TRUE(caro.client.publishMessage("invitationsChannel", Value("x")));  // not subscribed: refused
    ASSERT_TRUE(waitFor([&] { return caro.heard.failures.size() == 1; }));
    services::pumpMainThreadFor(100ms);
    EXPECT_EQ(beto.heard.channelMessages.size(), 1u);
    EXPECT_TRUE(caro.heard.channelMessages.empty());
}

TEST(ChatService, FollowersHearStatusChangesConnectsAndDisconnects) {
    RealtimeServer server;
    ChatPlayer ana(server, "ana"), beto(server, "beto"), caro(server, "caro");
    server.befriend(beto.user, ana.user);
    server.befriend(beto.user, caro.user);
    connectChat(beto);
    ASSERT_TRUE(beto.client.setFriends({ana.user.userId, caro.user.userId}));
    services::pumpMainThreadFor(100ms);
    EXPECT_TRUE(beto.heard.statuses.empty());  // nobody followed is online yet

    connectChat(ana);  // connecting counts as online
    ASSERT_TRUE(
        waitFor([&] { return lastStatusOf(beto.heard, ana.user.userId) == protocol::chat::kOnline; }));
    ASSERT_TRUE(ana.client.setOnlineStatus(protocol::chat::kPlaying));
    ASSERT_TRUE(
        waitFor([&] { return lastStatusOf(beto.heard, ana.user.userId) == protocol::chat::kPlaying; }));
    ASSERT_TRUE(ana.client.setOnlineStatus(protocol::chat::kInvisible));  // followers see offline
    ASSERT_TRUE(
        waitFor([&] { return lastStatusOf(beto.heard, ana.user.userId) == protocol::chat::kOffline; }));
    ASSERT_TRUE(ana.client.setOnlineStatus(protocol::chat::kOnline));
    ASSERT_TRUE(
        waitFor([&] { return lastStatusOf(beto.heard, ana.user.userId) == protocol::chat::kOnline; }));
    ASSERT_TRUE(ana.client.setOnlineStatus(7));  // outside 0..6
    ASSERT_TRUE(waitFor([&] { return ana.heard.failures.size() == 1; }));

    ana.client.disconnect();
    ASSERT_TRUE(
        waitFor([&] { return lastStatusOf(beto.heard, ana.user.userId) == protocol::chat::kOffline; }));

    // A new list replaces the old: only caro is followed now; a late follower hears the current status at
    // once.
    connectChat(caro);
    ASSERT_TRUE(
        waitFor([&] { return lastStatusOf(beto.heard, caro.user.userId) == protocol::chat::kOnline; }));
    ASSERT_TRUE(beto.client.setFriends({caro.user.userId}));
    services::pumpMainThreadFor(50ms);
    std::size_t before = beto.heard.statuses.size();
    connectChat(ana);
    ASSERT_TRUE(caro.client.setOnlineStatus(protocol::chat::kLookingForGame));
    ASSERT_TRUE(waitFor(
        [&] { return lastStatusOf(beto.heard, caro.user.userId) == protocol::chat::kLookingForGame; }));
    for (std::size_t i = before; i < beto.heard.statuses.size(); ++i)
        EXPECT_NE(beto.heard.statuses[i].user, ana.user.userId);

    ChatPlayer late(server, "late");
    server.befriend(late.user, caro.user);
    connectChat(late);
    ASSERT_TRUE(late.client.setFriends({caro.user.userId}));
    ASSERT_TRUE(waitFor(
        [&] { return lastStatusOf(late.heard, caro.user.userId) == protocol::chat::kLookingForGame; }));
}

// Presence is for friends: an id is followed only when both lists hold the other as accepted (state 2).
TEST(ChatService, OnlyAcceptedFriendsMayBeFollowed) {
    RealtimeServer server;
    ChatPlayer watcher(server, "watcher");
    struct Case {
        const char* name;
        std::function<void(const TestUser& watcher, const TestUser& other)> store;
        bool followed;
    };
    const std::vector<Case> cases = {
        {"a stranger", [](const TestUser&, const TestUser&) {}, false},
        {"a request still pending", [&](const TestUser& w, const TestUser& o) { server.befriend(w, o, 1); },
         false},
        {"accepted in the watcher's list only",
         [&](const TestUser& w, const TestUser& o) {
             ASSERT_EQ(server.putRecord(
                           "gamefriends/" + w.userId + "/" + o.userId,
                           {{"friendId", o.userId}, {"friendName", "o"}, {"imageUrl", ""}, {"state", 2}}, w),
                       200);
         },
         false},
        {"an accepted friend", [&](const TestUser& w, const TestUser& o) { server.befriend(w, o); }, true},
    };
    std::vector<std::unique_ptr<ChatPlayer>> others;
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        others.push_back(std::make_unique<ChatPlayer>(server, c.name));
        c.store(watcher.user, others.back()->user);
        connectChat(*others.back());
        ids.push_back(others.back()->user.userId);
    }
    connectChat(watcher);
    ids.push_back(watcher.user.userId);  // oneself is no friend either
    ASSERT_TRUE(watcher.client.setFriends(ids));
    ASSERT_TRUE(waitFor([&] { return !watcher.heard.failures.empty(); }));
    EXPECT_NE(watcher.heard.failures[0].second.find("4 of the users"), std::string::npos)
        << watcher.heard.failures[0].second;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].followed) {
            ASSERT_TRUE(
                waitFor([&] { return lastStatusOf(watcher.heard, ids[i]) == protocol::chat::kOnline; }));
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(others[i]->client.setOnlineStatus(protocol::chat::kPlaying));
    }
    ASSERT_TRUE(waitFor([&] { return lastStatusOf(watcher.heard, ids[3]) == protocol::chat::kPlaying; }));
    services::pumpMainThreadFor(100ms);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lastStatusOf(watcher.heard, ids[i]) != -1, cases[i].followed) << cases[i].name;
}

TEST(ChatService, AuthenticationNeedsTheTokensOwnUserId) {
    RealtimeServer server;
    ChatPlayer ana(server, "ana");
    TestUser other = server.newUser("other");
    ASSERT_TRUE(ana.client.connect({ana.user.idToken, {{"userID", other.userId}}}));
    ASSERT_TRUE(waitFor([&] { return !ana.heard.disconnects.empty(); }));
    EXPECT_EQ(ana.heard.disconnects[0], "CustomAuthenticationFailed");
    EXPECT_FALSE(ana.heard.connected);
}
