// The result scene between two real games and a real server, after a paid frame played to its end: a
// rematch asked by one player and accepted by the other (same room, the other player breaks, both stakes
// taken again), quick-chat phrases both ways in the match scene and on the result scene, and one player
// going back to the menu while the other waits on the result scene.
#include <regex>

#include "online_match.h"

namespace verdalis::e2e {
namespace {

class ResultSceneTest : public OnlineMatchTest {
protected:
    // A paid frame played to its end, both devices settled on the result scene.
    void frameToResultScene() {
        meetAndPay();
        ASSERT_FALSE(HasFatalFailure());
        playFrameToItsEnd();
        ASSERT_FALSE(HasFatalFailure());
        aWon = bothSettledOnResultScene();
        ASSERT_FALSE(HasFailure());
    }
    Device& winner() { return aWon ? a : b; }
    Device& loser() { return aWon ? b : a; }

    // `from` opens the phrase dialog and presses `phrase`; the other's opponent bubble shows it, and in the
    // match scene so does the sender's own bubble (the result scene shows only what the opponent says).
    void say(Device& from, Device& to, const std::string& phrase, bool inMatch) {
        long fromSender = from.logNext(), fromReceiver = to.logNext();
        from.must({{"cmd", "press"}, {"button", "sendMessageButton"}});
        from.must({{"cmd", "frames"}, {"n", 30}});  // the dialog's opening animation
        Json pressed = from.must({{"cmd", "press"}, {"label", phrase}});
        EXPECT_FALSE(pressed.contains("warning")) << from.label << ": " << pressed.dump();
        EXPECT_TRUE(
            runTogether(from, Device::waitLogCommand("Button Clicked " + phrase, fromSender, 30),
                        Device::waitLogCommand("Notice oppoMessageBubble: " + phrase, fromReceiver, 30)))
            << from.label << " says " << phrase << " to " << to.label;
        EXPECT_EQ(from.logged("Notice myMessageBubble: " + phrase, fromSender), inMatch) << from.label;
    }

    bool aWon = false;
};

TEST_F(ResultSceneTest, ARematchAskedAndAcceptedSwapsTheBreakerAndTakesBothStakesAgain) {
    frameToResultScene();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(a.state()["roomOwner"].get<bool>());
    ASSERT_FALSE(b.state()["roomOwner"].get<bool>());

    // The loser asks; the winner's screen shows the request.
    Device& asker = loser();
    Device& accepter = winner();
    long fromAsker = asker.logNext(), fromAccepter = accepter.logNext();
    asker.must({{"cmd", "press"}, {"button", "sendRematchRequest"}});
    ASSERT_TRUE(runTogether(
        asker, Device::waitLogCommand("Notice myMessageBubble: Quiero volver a jugar!", fromAsker, 30),
        Device::waitLogCommand("Notice oppoMessageBubble: Quiero volver a jugar!", fromAccepter, 30)));
    const std::string rematchId = asker.state()["RoomId"];
    EXPECT_TRUE(std::regex_match(rematchId, std::regex("REVANCHA_PARTIDA-" + room + "-[0-9]{18}")))
        << rematchId;
    EXPECT_EQ(accepter.state()["RoomId"], rematchId);
    EXPECT_FALSE(asker.active("rematchButton"));

    // The winner accepts: both open the match scene and pay the stake again.
    long fromA = a.logNext(), fromB = b.logNext();
    accepter.must({{"cmd", "press"}, {"button", "sendRematchRequest"}});
    ASSERT_TRUE(
        runTogether(Device::waitSceneCommand("GameScene", 30), Device::waitSceneCommand("GameScene", 30)));
    ASSERT_TRUE(bothPaid(fromA, fromB)) << "both paid the rematch's stake";
    EXPECT_EQ(recordOf(winner().id)["coins"], kGranted - 2 * kStake + kPrize);
    EXPECT_EQ(recordOf(loser().id)["coins"], kGranted - 2 * kStake);

    // The roles are swapped: B, who joined the room, breaks this time.
    EXPECT_FALSE(a.state()["roomOwner"].get<bool>());
    EXPECT_TRUE(b.state()["roomOwner"].get<bool>());
    Json ta, tb;
    for (int i = 0; i < 20; ++i) {
        exchange(2);
        ta = a.must({{"cmd", "table"}});
        tb = b.must({{"cmd", "table"}});
        if (readyToShoot(tb)) break;
    }
    EXPECT_TRUE(readyToShoot(tb)) << tb.dump();
    EXPECT_FALSE(readyToShoot(ta)) << ta.dump();
    // Every ball shown on both: the watcher, whose table opened before the new breaker's rack came,
    // lays it out when it comes (it used to keep the balls hidden).
    EXPECT_EQ(positions(ta), positions(tb)) << "both hold and show the same rack";
}

TEST_F(ResultSceneTest, QuickChatPhrasesReachTheOtherDeviceBothWaysInTheMatchAndOnTheResultScene) {
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    say(a, b, "Buena suerte", true);
    say(b, a, "Buen tiro", true);
    playFrameToItsEnd();
    ASSERT_FALSE(HasFatalFailure());
    aWon = bothSettledOnResultScene();
    ASSERT_FALSE(HasFailure());
    say(a, b, "Bien Jugado", false);
    say(b, a, "Gracias", false);
}

TEST_F(ResultSceneTest, OnePlayerBackToTheMenuTellsTheOtherItCannotPlay) {
    frameToResultScene();
    ASSERT_FALSE(HasFatalFailure());
    Device& leaver = winner();
    Device& stayer = loser();
    ASSERT_TRUE(stayer.active("rematchButton"));

    long fromStayer = stayer.logNext();
    leaver.must({{"cmd", "press"}, {"button", "loadMenuScene"}});
    ASSERT_TRUE(
        runTogether(leaver, Device::waitSceneCommand("Menu", 30),
                    Device::waitLogCommand("Notice oppoMessageBubble: No puedo jugar", fromStayer, 30)));
    EXPECT_FALSE(stayer.active("rematchButton"));
    EXPECT_EQ(stayer.scene(), "WinnerScene");
}

}  // namespace
}  // namespace verdalis::e2e
