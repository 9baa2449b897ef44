#pragma once
// A player of the test's own, signed up on the test's server and connected to its chat service directly:
// it sends what another device could (any text, to anyone), and writes friend requests and friendships as the
// game writes them. Needs the services runtime (runtime_main).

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
    // The entry about this player in `owner`'s list with state 1, a request, as the result scene sends it
    // (with this player's picture address).
    void sendRequest(const std::string& owner, const std::string& imageUrl = "") {
        put("/db/gamefriends/" + owner + "/" + user.uid + ".json", entryAbout(user.uid, name, 1, imageUrl),
            user.idToken);
    }
    // A friendship as the game makes it: this player's request, then `owner` accepting it with its own
    // token (`ownerIdToken`), its list first and then this player's.
    void befriend(const std::string& owner, const std::string& ownerIdToken,
                  const std::string& imageUrl = "") {
        sendRequest(owner, imageUrl);
        put("/db/gamefriends/" + owner + "/" + user.uid + ".json", entryAbout(user.uid, name, 2, imageUrl),
            ownerIdToken);
        put("/db/gamefriends/" + user.uid + "/" + owner + ".json", entryAbout(owner, owner, 2), ownerIdToken);
    }
    static nlohmann::json entryAbout(const std::string& id, const std::string& name, int state,
                                     const std::string& imageUrl = "") {
        return {{"friendId", id}, {"friendName", name}, {"imageUrl", imageUrl}, {"state", state}};
    }
    void put(const std::string& target, const nlohmann::json& value, const std::string& idToken) {
        auto answer = test::httpRequest(port, boost::beast::http::verb::put, target, value.dump(),
                                        test::bearer(idToken));
        ASSERT_EQ(answer.status, 200) << target << ": " << answer.body;
    }

    std::uint16_t port;
    test::TestUser user;
    std::string name;
    services::ChatClient client;
    bool connected = false;
};

}  // namespace verdalis::e2e
