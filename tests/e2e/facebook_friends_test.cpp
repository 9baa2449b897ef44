// A Facebook player's friends screen through the real game, the stand-in provider and a real server: the
// network's friends who are not game friends yet are listed with their own button, and pressing it makes
// the friendship at once, in both players' lists. The network hands its friends out a page at a time: those
// of the later pages are listed too, and the server knows them as friends.
#include "sign_in_fixture.h"

#include "support/provider_standins.h"

#include <cstdlib>

namespace verdalis::e2e {
namespace {

using test::ProviderStandins;

class FacebookFriendsTest : public SignInTest {
protected:
    void SetUp() override {
        standins = std::make_unique<ProviderStandins>();
        standins->setProfile({.id = "10990001", .name = "Jugadora de Prueba"});
        standins->setFriends({{.id = "10990002", .name = "Amiga de Facebook"},
                              {.id = "10990003", .name = "Amiga de la Segunda"},
                              {.id = "10990004", .name = "Amiga de la Tercera"}});
        standins->setFriendsPaging(1);
        serverConfig = standins->serverConfig();
        gameKeys = standins->deploymentKeys();
        static const std::string path = ProviderStandins::fakeBrowserDir() + ":" + std::getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        SignInTest::SetUp();
    }
    void TearDown() override {
        SignInTest::TearDown();
        standins.reset();
    }
    int stateOf(const std::string& owner, const std::string& other) {
        if (!reader) reader = test::signUpGuest(server().port());
        test::HttpAnswer answer = test::httpRequest(server().port(), boost::beast::http::verb::get,
                                                    "/db/gamefriends/" + owner + "/" + other + ".json", "",
                                                    test::bearer(reader->idToken));
        Json entry = answer.status == 200 ? answer.json() : Json();
        return entry.is_object() && entry.contains("state") ? entry["state"].get<int>() : -1;
    }
    std::unique_ptr<ProviderStandins> standins;
};

TEST_F(FacebookFriendsTest, TheNetworksFriendsAreListedAndMadeGameFriendsAtOnce) {
    startGame();
    press("LoginWithFacebook");
    ASSERT_TRUE(waitScene("Menu"));
    must({{"cmd", "frames"}, {"n", 5}});
    long from = logNext();
    press("showFacebookFriends");
    ASSERT_TRUE(waitLog("Friends Count: 3 Facebook", from));
    ASSERT_TRUE(waitLog("Friends shown: 3", from));
    must({{"cmd", "frames"}, {"n", 2}});  // the list lays its entries out
    // One entry for each page's friend, in the network's order.
    for (long n = 0; n < 3; ++n)
        must({{"cmd", "wait"}, {"for", "button"}, {"value", "aceptedFriend"}, {"n", n}, {"max_frames", 1}});
    EXPECT_TRUE(active("InviteFriendButton"));
    // The third page's friend: the server read every page of the list too, so it takes the friendship.
    must({{"cmd", "press"}, {"button", "aceptedFriend"}, {"n", 2}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((stateOf("10990001", "10990004") != 2 || stateOf("10990004", "10990001") != 2) &&
           std::chrono::steady_clock::now() < deadline)
        must({{"cmd", "frames"}, {"n", 4}});
    EXPECT_EQ(stateOf("10990001", "10990004"), 2);
    EXPECT_EQ(stateOf("10990004", "10990001"), 2);
    // Read again, the friend is a game friend now and no longer offered from the network.
    ASSERT_TRUE(waitLog("Already a game friend: 10990004", from));
}

}  // namespace
}  // namespace verdalis::e2e
