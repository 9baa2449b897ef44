// Friends between two real games and a real server: a friend request sent from the in-match menu is
// announced in the other's match and accepted on the friends screen, under a busy dialog until stored (both
// lists then hold the friendship), each sees the other's presence come
// and go, and a challenge is refused, then accepted and played to the result. A third player of the test's
// own, on the chat service directly, sends what a faulty or hostile device could: those messages change
// nothing.

#include <functional>

#include "chat_stranger.h"
#include "online_match.h"

namespace verdalis::e2e {
namespace {

class FriendsTest : public OnlineMatchTest {
protected:
    // Runs both until `waiter` meets its wait, the other running frames meanwhile.
    bool runUntil(Device& waiter, const Json& wait) {
        const Json frames = {{"cmd", "frames"}, {"n", 1}};
        return &waiter == &a ? runTogether(wait, frames) : runTogether(frames, wait);
    }
    int stateOf(const std::string& owner, const std::string& other) {
        Json entry = readNode("gamefriends/" + owner + "/" + other);
        return entry.is_object() && entry.contains("state") ? entry["state"].get<int>() : -1;
    }
    // Runs both until `done` (bounded on the wall clock: frames run far faster than the network answers).
    bool until(const std::function<bool()>& done, int seconds = 30) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) exchange(1);
        return done();
    }
    bool untilState(const std::string& owner, const std::string& other, int state) {
        return until([&] { return stateOf(owner, other) == state; });
    }

    std::string textOf(Device& d, const std::string& object) {
        return d.must({{"cmd", "text"}, {"object", object}})["text"];
    }

    // A asks B from the in-match menu, leaves the match, and B accepts on its friends screen: both back in
    // the menu, friends, each with the friends screen read once.
    void becomeFriends() {
        meetAndPay();
        ASSERT_FALSE(HasFatalFailure());
        long fromB = b.logNext();
        a.must({{"cmd", "press"}, {"button", "showMenu"}});
        a.pressWhenIn("AddFriend");
        ASSERT_TRUE(untilState(b.id, a.id, 1)) << "the request waits in B's list";
        EXPECT_EQ(stateOf(a.id, b.id), -1) << "nothing in A's list until B accepts";
        // B's match tells B; closing the notice leaves the request waiting for the friends screen.
        ASSERT_TRUE(runUntil(b, Device::waitLogCommand(a.name + " want to add you to Friends", fromB, 30)));
        EXPECT_TRUE(b.active("AcceptButton"));
        b.pressWhenIn("hideDialog");
        b.must({{"cmd", "frames"}, {"n", 20}});  // on its way out
        EXPECT_FALSE(b.active("ChatDialog"));
        EXPECT_EQ(stateOf(b.id, a.id), 1);

        a.must({{"cmd", "press"}, {"button", "showMenu"}});
        a.pressWhenIn("LeaveGame");
        ASSERT_TRUE(a.waitScene("Menu", 30));
        ASSERT_TRUE(runUntil(b, Device::waitSceneCommand("WinnerScene", 60)));
        // The result settled on B's side (won, as it should be, or lost: what the leave decides is not this
        // test's concern) before B goes back to the menu.
        ASSERT_TRUE(runUntil(b, Device::waitLogCommand("Sonido: ", 0, 90))) << "B's result was settled";
        b.must({{"cmd", "press"}, {"button", "loadMenuScene"}});
        ASSERT_TRUE(runUntil(b, Device::waitSceneCommand("Menu", 30)));

        fromB = b.logNext();
        b.must({{"cmd", "press"}, {"button", "showFacebookFriends"}});
        ASSERT_TRUE(runUntil(b, Device::waitLogCommand("Friends shown: 1", fromB, 30)));
        EXPECT_TRUE(b.active("AceptFriendButton")) << "a pending request offers only the acceptance";
        EXPECT_FALSE(b.active("InviteGameButton"));
        fromB = b.logNext();
        b.must({{"cmd", "frames"}, {"n", 4}});  // the list lays its entries out
        b.must({{"cmd", "press"}, {"button", "aceptedFriend"}, {"n", 0}});
        // Busy until stored: the message dialog with its indicators and without its button.
        EXPECT_TRUE(b.active("dialog") && b.active("Ball") && b.active("Loading"));
        EXPECT_FALSE(b.active("DialogOkButton"));
        EXPECT_EQ(textOf(b, "dialogText"), "Actualizando Amigos!");
        ASSERT_TRUE(untilState(a.id, b.id, 2));
        EXPECT_EQ(stateOf(b.id, a.id), 2);
        // The screen reads the list again and follows A, who is online.
        ASSERT_TRUE(runUntil(b, Device::waitLogCommand("Status change for: " + a.id + " to: 2", fromB, 30)));
        // Closed, with its default content back for the next notice.
        EXPECT_FALSE(b.active("dialog") || b.active("Ball") || b.active("Loading"));
        EXPECT_EQ(textOf(b, "dialogText"), "No hay monedas!");
        EXPECT_TRUE(b.active("InviteGameButton")) << "a friend can be challenged";
        long fromA = a.logNext();
        a.must({{"cmd", "press"}, {"button", "showFacebookFriends"}});
        ASSERT_TRUE(runUntil(a, Device::waitLogCommand("Status change for: " + b.id + " to: 2", fromA, 30)));
    }

    // The operator's `verdalis-server clubs create --data DIR ID NAME AREA COMMISSION`.
    void createClub(const std::string& id, const std::string& name, const std::string& area, int commission) {
        fs::path errors = root / ("club-" + id + ".log");
        testing::ChildProcess command(VERDALIS_SERVER_BINARY,
                                      {"clubs", "create", "--data", server->dataDir().string(), id, name,
                                       area, std::to_string(commission)},
                                      errors);
        command.closeInput();
        ASSERT_EQ(command.wait(std::chrono::seconds(30)), 0) << "clubs create " << id;
    }

    // `d` joins the first club listed on its clubs screen; true once its record names `club`.
    bool joinClub(Device& d, const std::string& club) {
        long from = d.logNext();
        d.must({{"cmd", "press"}, {"button", "showgetClubs"}});
        if (!runUntil(d, Device::waitLogCommand("clubs.documents.Count[1]", from, 30))) return false;
        d.must({{"cmd", "frames"}, {"n", 4}});
        d.must({{"cmd", "press"}, {"button", "unirAClub"}, {"n", 0}});
        // Stored on the server first; the game takes the club once the write's answer reaches it.
        const bool joined =
            until([&] { return recordOf(d.id)["club"] == club && d.state()["club"] == club; });
        d.must({{"cmd", "press"}, {"button", "hideClubs"}});
        return joined;
    }

    // A challenges B at the test's table from A's friends screen (already open).
    void challenge() {
        a.must({{"cmd", "frames"}, {"n", 4}});
        a.must({{"cmd", "press"}, {"button", "ChallengeFriend"}, {"n", 0}});
        long fromA = a.logNext(), fromB = b.logNext();
        a.must({{"cmd", "press"}, {"button", "SelectedTabluButtonClicked"}, {"n", kTable}});
        ASSERT_TRUE(runTogether(Device::waitLogCommand("Send invitation to: " + b.id, fromA, 30),
                                Device::waitLogCommand(a.name + " te invitó a Jugar", fromB, 30)));
    }
};

TEST_F(FriendsTest, ARequestFromTheMatchIsAcceptedAndEachSeesTheOtherGoOffline) {
    becomeFriends();
    ASSERT_FALSE(HasFatalFailure());
    long fromA = a.logNext();
    b.game->quit();
    b.game.reset();
    ASSERT_TRUE(a.waitLog("Status change for: " + b.id + " to: 0", fromA, 30));
    // A challenge to the friend gone is refused at once, and the dialog says why.
    a.must({{"cmd", "frames"}, {"n", 4}});
    a.must({{"cmd", "press"}, {"button", "ChallengeFriend"}, {"n", 0}});
    a.must({{"cmd", "press"}, {"button", "SelectedTabluButtonClicked"}, {"n", kTable}});
    ASSERT_TRUE(a.waitLog("Send invitation refused: " + b.id + " is not connected", fromA, 30));
    EXPECT_TRUE(a.active("dialog") && a.active("DialogOkButton"));
    EXPECT_EQ(textOf(a, "dialogText"), "Tu amigo no está conectado.");
}

TEST_F(FriendsTest, AChallengeIsRefusedThenAcceptedAndPlayedToTheResult) {
    becomeFriends();
    ASSERT_FALSE(HasFatalFailure());
    // Both join a club first: the friend match's commission goes to it.
    a.must({{"cmd", "press"}, {"button", "hideFriends"}});
    b.must({{"cmd", "press"}, {"button", "hideFriends"}});
    createClub("club1", "Club Uno", "Centro", 50);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(joinClub(a, "club1"));
    ASSERT_TRUE(joinClub(b, "club1"));
    long fromA = a.logNext();
    a.must({{"cmd", "press"}, {"button", "showFacebookFriends"}});
    ASSERT_TRUE(a.waitLog("Friends shown: 1", fromA, 30));
    const Json before = b.state();

    challenge();
    ASSERT_FALSE(HasFatalFailure());
    // The invitation's table and stake are not the device's until accepted.
    EXPECT_EQ(b.state()["payoutCoins"], before["payoutCoins"]);
    EXPECT_EQ(b.state()["tableNumber"], before["tableNumber"]);
    fromA = a.logNext();
    b.pressWhenIn("reject");
    ASSERT_TRUE(runUntil(a, Device::waitLogCommand(b.name + " no puedo jugar ahora", fromA, 30)));
    a.pressWhenIn("ok");
    a.must({{"cmd", "frames"}, {"n", 20}});  // the dialog, on its way out, still covers the menu
    EXPECT_EQ(b.state()["payoutCoins"], before["payoutCoins"]);

    fromA = a.logNext();
    a.must({{"cmd", "press"}, {"button", "showFacebookFriends"}});
    ASSERT_TRUE(a.waitLog("Friends shown: 1", fromA, 30));
    challenge();
    ASSERT_FALSE(HasFatalFailure());
    fromA = a.logNext();
    long fromB = b.logNext();
    b.pressWhenIn("accept");
    ASSERT_TRUE(runUntil(a, Device::waitLogCommand(b.name + " aceptó su invitación", fromA, 30)));
    a.pressWhenIn("accept");
    ASSERT_TRUE(bothPaid(fromA, fromB)) << "the friends meet in B's room and both pay the table's stake";
    room = b.state()["RoomId"];
    EXPECT_EQ(a.state()["RoomId"], room);
    EXPECT_EQ(room.rfind("PARTIDA" + b.id + a.id + "-", 0), 0u) << room;

    // An invitation from someone else during the match changes nothing in it and is answered "not now".
    ChatStranger stranger(server->port(), "Intruso");
    ASSERT_TRUE(stranger.connected);
    const Json inMatch = b.state();
    fromB = b.logNext();
    stranger.send(b.id, "INVITE_SEND;" + b.id + stranger.user.uid + ";Intruso;100;0");
    ASSERT_TRUE(
        runUntil(b, Device::waitLogCommand("Invitation from " + stranger.user.uid + " refused", fromB, 30)));
    EXPECT_EQ(b.state()["payoutCoins"], inMatch["payoutCoins"]);
    EXPECT_EQ(b.state()["tableNumber"], inMatch["tableNumber"]);

    exchange(4);
    playFrameToItsEnd();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runTogether(Device::waitSceneCommand("WinnerScene", 90),
                            Device::waitSceneCommand("WinnerScene", 90)));
    // The friend match is settled as any other: its record names the winner.
    std::string winner;
    until([&] {
        Json game = readNode("Games/" + room);
        if (game.is_object() && game["WinnerPlayer"].is_string()) winner = game["WinnerPlayer"];
        return !winner.empty();
    });
    EXPECT_TRUE(winner == a.name || winner == b.name) << "winner: " << winner;
    // The commission (0.1 × stake) reached the club the players joined, half of it by its percent.
    long ganancias = 0;
    until([&] {
        Json club = readNode("clubs/club1");
        if (club.is_object() && club["ganancias"].is_number_integer()) ganancias = club["ganancias"];
        return ganancias > 0;
    });
    EXPECT_GT(ganancias, 0) << "the commission went to the new club";
}

// A second device signed in as the same player takes the chat over; the first, told "Replaced", does not
// take it back (which would start an endless exchange between the two).
TEST_F(FriendsTest, AChatTakenOverByAnotherDeviceOfTheAccountIsNotTakenBack) {
    signInAsGuest(a);
    ASSERT_FALSE(HasFatalFailure());
    // The second device keeps the same guest identity: a copy of the first one's data folder.
    a.must({{"cmd", "frames"}, {"n", 2}});
    fs::create_directories(b.dir);
    fs::copy(a.dir / "data", b.dir / "data", fs::copy_options::recursive);
    long fromA = a.logNext();
    start(b);
    ASSERT_TRUE(b.waitScene("Menu", 60));
    ASSERT_TRUE(a.waitLog("Chat disconnected (Replaced); not connecting again", fromA, 30));
    long fromB = b.logNext();
    for (int i = 0; i < 40; ++i) exchange(1);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // longer than the first reconnection pause
    exchange(4);
    EXPECT_FALSE(b.logged("Chat disconnected", fromB)) << "the device that took over keeps the chat";
    EXPECT_FALSE(a.logged("Chat connected", fromA));
}

// What another device could send: each is dropped unanswered, and a well-formed invitation afterwards still
// shows, so the drops were the messages' doing.
TEST_F(FriendsTest, MalformedOrForeignChallengeMessagesChangeNothing) {
    signInAsGuest(a);
    ChatStranger stranger(server->port(), "Intruso");
    ASSERT_TRUE(stranger.connected);
    const std::string me = stranger.user.uid;
    const Json before = a.state();
    const std::vector<std::string> texts = {
        "HOLA;" + a.id + me + ";X;100;0",
        "INVITE_SEND;" + a.id + me + ";X;100",
        "INVITE_SEND;" + a.id + me + ";X;Y;100;0",
        "INVITE_SEND;" + a.id + me + ";X;-100;0",
        "INVITE_SEND;" + a.id + me + ";X;101;0",
        "INVITE_SEND;" + a.id + me + ";X;100;99",
        "INVITE_SEND;zz" + me + ";X;100;0",
        "INVITE_ACCEPT;PARTIDA" + a.id + me + "-1;X",
        "INVITE_ACCEPT;../players/" + a.id + ";X",
        "INVITE_STOP;PARTIDA" + me + a.id + "-241226101530123456;X",
    };
    long from = a.logNext();
    for (const std::string& text : texts) stranger.send(a.id, text);
    stranger.send(a.id, "INVITE_SEND;" + a.id + me + ";Bueno;100;0");
    ASSERT_TRUE(a.waitLog("Bueno te invitó a Jugar", from, 30));
    Json lines = a.send({{"cmd", "log"}, {"from", from}})["lines"];
    int dropped = 0;
    for (const Json& line : lines)
        if (line.get<std::string>().find("Private message dropped from " + me) != std::string::npos)
            ++dropped;
    EXPECT_EQ(dropped, int(texts.size()));
    EXPECT_EQ(a.state()["payoutCoins"], before["payoutCoins"]);
    EXPECT_EQ(a.state()["tableNumber"], before["tableNumber"]);
}

}  // namespace
}  // namespace verdalis::e2e
