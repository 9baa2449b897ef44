// The social screens as a person sees them, in the window at 1280×720 against a real server: the friends
// screen with a pending request, a connected friend and one away, their pictures from a web server of the
// test's own; the challenge dialog an invitation opens, on its way in, at rest, on its way out and gone;
// the clubs screen; and the in-match menu once two devices meet, sliding in and at rest, with the notice of
// the other's friend request rising and at rest. Each screenshot is kept under
// window_screenshots/ for people to look at; the checks read the pixels where the screens put their parts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "../e2e/chat_stranger.h"
#include "../e2e/two_devices.h"
#include "engine/render/bitmap.h"
#include "protocol/catalogue.h"
#include "scenes/screen_style.h"
#include "support/picture_server.h"
#include "two_devices_window.h"

namespace verdalis::testing {
namespace {

namespace palette = screens::palette;
using e2e::ChatStranger;
using e2e::Device;
using e2e::Json;
namespace fs = std::filesystem;

constexpr int kWidth = 1280, kHeight = 720;

// Pixels near `colour` in a rectangle given in canvas units from the screen's centre (720 high).
int near(const Bitmap& b, float x, float y, float w, float h, Color colour) {
    const float u = float(kHeight) / 720.0f;
    int n = 0;
    for (int py = int(kHeight / 2 + (y - h / 2) * u); py < int(kHeight / 2 + (y + h / 2) * u); ++py)
        for (int px = int(kWidth / 2 + (x - w / 2) * u); px < int(kWidth / 2 + (x + w / 2) * u); ++px)
            if (px >= 0 && py >= 0 && px < b.width() && py < b.height() &&
                distance(b.at(px, py), colour) < 0.15f)
                ++n;
    return n;
}

// The match menu's buttons (the blue cancel, the red leave and the green add-friend) in the panel's column at
// the bottom left, 18 + 320 units wide.
int menuPixels(const Bitmap& b) {
    const float left = -float(kWidth) / 2 * 720.0f / float(kHeight);
    int n = 0;
    for (Color c : {palette::kInfo, palette::kError, palette::kPrimary})
        n += near(b, left + 18 + 160, 360 - 86 - 202, 280, 400, c);
    return n;
}

// A PNG of one colour, as a picture server answers it.
std::string pngOf(Color colour, const fs::path& file) {
    std::string error;
    EXPECT_TRUE(Bitmap(64, 64, colour).savePng(file.string(), error)) << error;
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class FriendsWindowTest : public TwoDevicesWindowTest {
protected:
    FriendsWindowTest() : TwoDevicesWindowTest("friends") {}
    void signInWindowed(Device& d) {
        signInAsGuest(d, testing::GameProcess::Display::Window,
                      {"--size", std::to_string(kWidth) + "x" + std::to_string(kHeight)});
    }
    void createClub(const std::string& id, const std::string& name, const std::string& area, int commission) {
        testing::ChildProcess command(VERDALIS_SERVER_BINARY,
                                      {"clubs", "create", "--data", server->dataDir().string(), id, name,
                                       area, std::to_string(commission)},
                                      root / ("club-" + id + ".log"));
        command.closeInput();
        ASSERT_EQ(command.wait(std::chrono::seconds(30)), 0) << "clubs create " << id;
    }
    // The device's own id token, from the session the game keeps, to accept a request as the device does.
    std::string idTokenOf(Device& d) {
        std::ifstream in(d.dir / "data" / "guest-session.json");
        Json kept = Json::parse(in, nullptr, false);
        EXPECT_TRUE(kept.is_object() && kept.contains("refreshToken")) << d.label;
        Json body = {{"refreshToken", kept.is_object() ? kept.value("refreshToken", "") : ""}};
        test::HttpAnswer answer =
            test::httpRequest(server->port(), boost::beast::http::verb::post, "/v1/token", body.dump());
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.status == 200 ? answer.json().value("idToken", "") : "";
    }
};

TEST_F(FriendsWindowTest, TheFriendsScreenShowsRequestsPresenceAndTheChallengeDialog) {
    signInWindowed(a);
    ASSERT_FALSE(HasFatalFailure());
    const Color photo = Color::hex(0xc02ad0);
    test::PictureServer pictures(pngOf(photo, root / "photo.png"));
    ChatStranger ana(server->port(), "Ana"), juan(server->port(), "Juan");
    // A request waiting for A, whose picture the server does not have: the placeholder stays.
    ana.sendRequest(a.id, pictures.url("/missing/ana.png"));
    juan.befriend(a.id, idTokenOf(a), pictures.url("/juan.png"));  // a friend, connected
    ASSERT_TRUE(juan.connected);
    ana.client.disconnect();

    long from = a.logNext();
    a.must({{"cmd", "press"}, {"button", "showFacebookFriends"}});
    ASSERT_TRUE(a.waitLog("Status change for: " + juan.user.uid + " to: 2", from, 30));
    ASSERT_TRUE(a.waitLog("Friend picture shown: " + pictures.url("/juan.png"), from, 30));
    ASSERT_TRUE(a.waitLog("ERROR ::> A friend's picture: ", from, 30));
    a.must({{"cmd", "frames"}, {"n", 4}});
    Bitmap friends = screenshot(a, "friends_screen.png");
    // The pictures sit at the entries' left ends: Juan's photo in one, the grey placeholder in the other.
    EXPECT_GT(near(friends, -364, 0, 70, 440, photo), 800) << "Juan's picture";
    EXPECT_GT(near(friends, -364, 0, 70, 440, Color::hex(0xb8c4ca)), 800) << "Ana's placeholder";
    // The panel in the middle, an accept button (green) and a remove button (red) in the list, and the
    // green presence dot of the connected friend.
    EXPECT_GT(near(friends, 0, 0, 880, 600, palette::kPanel), 20000);
    EXPECT_GT(near(friends, 330, 0, 340, 440, palette::kPrimary), 500);
    EXPECT_GT(near(friends, 330, 0, 340, 440, palette::kError), 500);
    EXPECT_GT(near(friends, 0, 0, 880, 440, Color::hex(0x2fb35a)), 40);

    // The name filter: "ju" keeps Juan alone.
    a.must({{"cmd", "type"}, {"object", "FilterInputField"}, {"text", "ju"}});
    a.must({{"cmd", "frames"}, {"n", 2}});
    EXPECT_FALSE(a.active("AceptFriendButton")) << "Ana is filtered out";
    EXPECT_TRUE(a.active("InviteGameButton"));

    // An invitation from Juan while A is in the menu opens the dialog with the table's stake.
    const catalogue::Table table = catalogue::tables().at(2);
    from = a.logNext();
    juan.send(a.id, "INVITE_SEND;" + a.id + juan.user.uid + ";Juan;" + std::to_string(table.stake) + ";" +
                        std::to_string(table.number));
    ASSERT_TRUE(a.waitLog("Juan te invitó a Jugar", from, 30));
    // On its way in (a twelfth of a second of its 0.3 s) the dim and the panel fade in as the panel rises
    // into place; it takes no press yet.
    a.must({{"cmd", "frames"}, {"n", 5}});
    Bitmap rising = screenshot(a, "invitation_dialog_rising.png");
    EXPECT_TRUE(a.send({{"cmd", "press"}, {"button", "reject"}}).contains("error"))
        << "no press on the way in";
    a.must({{"cmd", "frames"}, {"n", 30}});
    Bitmap dialog = screenshot(a, "invitation_dialog.png");
    // The panel is 300 high round the centre; its buttons' tops 206 below the panel's.
    const int accept = near(dialog, -140, 87, 240, 62, palette::kPrimary);
    EXPECT_GT(accept, 8000) << "the accept button";
    EXPECT_GT(near(dialog, 140, 87, 240, 62, palette::kError), 8000) << "the reject button";
    EXPECT_EQ(near(dialog, 0, 87, 200, 62, palette::kInfo), 0) << "no ok button for an invitation";
    EXPECT_LT(near(rising, -140, 87, 240, 62, palette::kPrimary), accept / 2)
        << "on its way in the button is faded and below its place";
    a.must({{"cmd", "press"}, {"button", "reject"}});
    // On its way out it still shows, fainter, and then it is gone.
    a.must({{"cmd", "frames"}, {"n", 6}});
    Bitmap sinking = screenshot(a, "invitation_dialog_sinking.png");
    EXPECT_TRUE(a.active("InvitationDialog")) << "still there on its way out";
    a.must({{"cmd", "frames"}, {"n", 30}});
    EXPECT_FALSE(a.active("InvitationDialog"));
    Bitmap gone = screenshot(a, "invitation_dialog_gone.png");
    // Its dim goes with it: a spot of the screen's edge, dimmed once more under the dialog, is lighter on the
    // way out and as light as before once it is gone.
    auto edge = [](const Bitmap& b) {
        Color c = b.at(kWidth - 40, kHeight / 2);
        return c.r + c.g + c.b;
    };
    EXPECT_LT(edge(dialog), edge(sinking));
    EXPECT_LT(edge(sinking), edge(gone));
    EXPECT_NEAR(edge(gone), edge(friends), 0.02f) << "the friends screen as before the dialog";
}

TEST_F(FriendsWindowTest, TheClubsScreenShowsTheJoinOnceStored) {
    signInWindowed(a);
    ASSERT_FALSE(HasFatalFailure());
    createClub("norte", "Club Norte", "Quito", 40);
    createClub("sur", "Club Sur", "Cuenca", 60);
    ASSERT_FALSE(HasFatalFailure());
    long from = a.logNext();
    a.must({{"cmd", "press"}, {"button", "showgetClubs"}});
    ASSERT_TRUE(a.waitLog("clubs.documents.Count[2]", from, 30));
    a.must({{"cmd", "frames"}, {"n", 4}});
    a.must({{"cmd", "press"}, {"button", "unirAClub"}, {"n", 0}});
    ASSERT_TRUE(a.waitLog("Write succes player club", from, 30));
    a.must({{"cmd", "frames"}, {"n", 4}});
    Bitmap clubs = screenshot(a, "clubs_screen.png");
    // The joined club's status button turns blue ("Unido"); the other stays green ("Unirme").
    EXPECT_GT(near(clubs, 330, 0, 340, 440, palette::kInfo), 3000);
    EXPECT_GT(near(clubs, 330, 0, 340, 440, palette::kPrimary), 3000);
    EXPECT_FALSE(a.state()["club"].get<std::string>().empty());
}

TEST_F(FriendsWindowTest, TheInMatchMenuOffersTheFriendRequest) {
    signInWindowed(a);
    signInAsGuest(b);
    ASSERT_FALSE(HasFatalFailure());
    grantCoins(a, 2000);
    grantCoins(b, 2000);
    long fromA = a.logNext();
    a.chooseTable(1);
    ASSERT_TRUE(a.waitLog("Joined room, owner: true", fromA, 30));
    b.chooseTable(1);
    ASSERT_TRUE(
        runTogether(Device::waitSceneCommand("GameScene", 90), Device::waitSceneCommand("GameScene", 90)));
    a.must({{"cmd", "press"}, {"button", "showMenu"}});
    // The menu slides in from the left as it fades in, taking presses once in place.
    a.must({{"cmd", "frames"}, {"n", 5}});
    ASSERT_TRUE(a.active("AddFriendButton"));
    Bitmap sliding = screenshot(a, "in_match_menu_sliding.png");
    a.must({{"cmd", "wait"}, {"for", "button"}, {"value", "AddFriend"}, {"max_frames", 60}});
    Bitmap menu = screenshot(a, "in_match_menu.png");
    EXPECT_LT(menuPixels(sliding), menuPixels(menu) * 3 / 4) << "on its way in the menu is faint";
    EXPECT_GT(menuPixels(menu), 3000) << "the menu's buttons";
    a.must({{"cmd", "press"}, {"button", "AddFriend"}});
    a.must({{"cmd", "frames"}, {"n", 20}});  // the menu goes on its way out
    EXPECT_FALSE(a.active("AddFriendButton")) << "the request is sent once";
    EXPECT_TRUE(a.logged("recibirá tu solicitud de amistad", fromA));

    // B asks A in turn: once it is stored, A's match tells A, with the two answers.
    fromA = a.logNext();
    b.must({{"cmd", "press"}, {"button", "showMenu"}});
    b.pressWhenIn("AddFriend");
    ASSERT_TRUE(runTogether(Device::waitLogCommand(b.name + " want to add you to Friends", fromA, 30),
                            {{"cmd", "frames"}, {"n", 1}}));
    a.must({{"cmd", "frames"}, {"n", 5}});
    screenshot(a, "friend_request_notice_rising.png");
    a.must({{"cmd", "frames"}, {"n", 30}});
    Bitmap notice = screenshot(a, "friend_request_notice.png");
    // The dialog (600 × 230 round the centre): its accept button green, its reject button red.
    EXPECT_GT(near(notice, -130, 55, 220, 60, palette::kPrimary), 6000) << "the accept button";
    EXPECT_GT(near(notice, 130, 55, 220, 60, palette::kError), 6000) << "the reject button";
    a.must({{"cmd", "press"}, {"button", "accept"}});
    a.must({{"cmd", "frames"}, {"n", 20}});
    EXPECT_FALSE(a.active("ChatDialog")) << "answered, the notice closes";
    EXPECT_EQ(a.scene(), "GameScene") << "the match goes on";
}

}  // namespace
}  // namespace verdalis::testing
