#pragma once
// A player of the test's own, signed up on the test's server and connected to its chat service directly:
// it sends what another device could (any text, to anyone), and writes what the database lets a player
// write about itself into another player's friends list. Needs the services runtime (runtime_main).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

#include "protocol/value.h"
#include "services/chat/chat_client.h"
#include "services/room/notification_dispatch.h"
#include "tests/server/support/test_http.h"

namespace verdalis::e2e {

struct ChatStranger : services::ChatListener {
    ChatStranger(std::uint16_t port, const std::string& name)
        : port(port), user(test::signUpGuest(port)), name(name), client(settings(port)) {
        client.addListener(this);
        client.connect({user.idToken, {{"userID", user.uid}, {"username", user.uid}}});
        for (int i = 0; i < 100 && !connected; ++i)
            services::pumpMainThreadFor(std::chrono::milliseconds(50));
    }
    ~ChatStranger() override { client.removeListener(this); }
    static services::ChatClientSettings settings(std::uint16_t port) {
        services::ChatClientSettings s;
        s.port = port;
        return s;
    }
    void onConnected() override { connected = true; }
    void send(const std::string& to, const std::string& text) {
        ASSERT_TRUE(client.sendPrivateMessage(to, protocol::Value(text)));
        services::pumpMainThreadFor(std::chrono::milliseconds(20));
    }
    // The entry about this player in `owner`'s list (and, for a friend, `owner` in this player's own).
    void writeFriendEntry(const std::string& owner, int state, const std::string& imageUrl = "") {
        nlohmann::json entry = {
            {"friendId", user.uid}, {"friendName", name}, {"imageUrl", imageUrl}, {"state", state}};
        auto answer = test::httpRequest(port, boost::beast::http::verb::put,
                                        "/db/gamefriends/" + owner + "/" + user.uid + ".json", entry.dump(),
                                        test::bearer(user.idToken));
        ASSERT_EQ(answer.status, 200) << answer.body;
        if (state != 2) return;
        nlohmann::json mine = {{"friendId", owner}, {"friendName", owner}, {"imageUrl", ""}, {"state", 2}};
        answer = test::httpRequest(port, boost::beast::http::verb::put,
                                   "/db/gamefriends/" + user.uid + "/" + owner + ".json", mine.dump(),
                                   test::bearer(user.idToken));
        ASSERT_EQ(answer.status, 200) << answer.body;
    }

    std::uint16_t port;
    test::TestUser user;
    std::string name;
    services::ChatClient client;
    bool connected = false;
};

}  // namespace verdalis::e2e
