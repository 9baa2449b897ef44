// Matchmaking between two real games and a real server: two guests with coins at the same table meet and
// both enter the match, the room's creator breaking; a guest without the stake is refused; an opponent that
// goes away during the match-making screen makes the other's screen give up, with nothing charged.
#include "online_match.h"  // the table and its stake, from the price list the game and the server share

namespace verdalis::e2e {
namespace {

class MatchmakingTest : public TwoDevicesTest {
protected:
    // Both signed in with coins; A has created the table's room and waits in it, B is pressing the same
    // table.
    void meetAtTheTable() {
        signInAsGuest(a);
        signInAsGuest(b);
        grantCoins(a, 4 * kStake);
        grantCoins(b, 4 * kStake);
        long fromA = a.logNext();
        a.chooseTable(kTable);
        ASSERT_TRUE(a.waitLog("Joined room, owner: true", fromA, 30)) << "A found no room and made one";
        EXPECT_TRUE(a.active("matchPlayersCanvas")) << "A's match-making screen shows while it waits";
        fromB = b.logNext();
        b.chooseTable(kTable);
        ASSERT_TRUE(b.waitLog("Joined room, owner: false", fromB, 30)) << "B joined A's room";
    }
    long fromB = 0;
};

TEST_F(MatchmakingTest, TwoGuestsAtOneTableMeetAndBothEnterTheMatchWithTheCreatorBreaking) {
    meetAtTheTable();
    ASSERT_TRUE(
        runTogether(Device::waitSceneCommand("GameScene", 90), Device::waitSceneCommand("GameScene", 90)));
    Json sa = a.state(), sb = b.state();
    EXPECT_EQ(sa["nameOpponent"], b.name);
    EXPECT_EQ(sb["nameOpponent"], a.name);
    // The table gives the break to the room's owner: the creator.
    EXPECT_EQ(sa["roomOwner"], true);
    EXPECT_EQ(sb["roomOwner"], false);
    std::string room = sa["RoomId"];
    EXPECT_EQ(sb["RoomId"], room) << "the joiner took the room's name from the announcement";
    EXPECT_EQ(room.rfind("PARTIDA" + a.id + "-", 0), 0u) << room;
    EXPECT_EQ(room.size(), ("PARTIDA" + a.id + "-").size() + 18) << room;
    for (const Json* s : {&sa, &sb}) {
        EXPECT_EQ((*s)["tableNumber"], kTable);
        EXPECT_EQ((*s)["payoutCoins"], kStake);
    }
    // The rack the creator sent is the joiner's.
    EXPECT_TRUE(b.logged("not null pos", fromB));
}

TEST_F(MatchmakingTest, AGuestWithoutTheStakeIsRefusedAndNoSearchStarts) {
    signInAsGuest(a);
    long from = a.logNext();
    a.chooseTable(kTable);
    ASSERT_TRUE(a.waitLog("Notice dialogText: No hay monedas!", from, 30));
    EXPECT_TRUE(a.logged("Apuesta: " + std::to_string(kStake) + "  Coins: 0", from));
    a.must({{"cmd", "frames"}, {"n", 30}});
    EXPECT_FALSE(a.logged("Bien JoinRoomAndStartGame..", from));
    EXPECT_FALSE(a.active("matchPlayersCanvas"));
    EXPECT_EQ(a.scene(), "Menu");
}

TEST_F(MatchmakingTest, AnOpponentGoneDuringTheStakeAnimationEndsTheOtherScreenWithNothingCharged) {
    meetAtTheTable();
    // B identifies A from the room alone, so its reel stops and the stakes start to move while A, whose
    // frames do not run, has not announced itself.
    ASSERT_TRUE(b.waitLog("CONTANDO", fromB, 30));
    long coinsBefore = recordOf(b.id)["coins"].get<long>();
    EXPECT_EQ(a.game->quit(), 0);
    a.game.reset();
    ASSERT_TRUE(b.waitLog("Notice cantPlayNowOppo: Tu oponente no puede jugar ahora", fromB, 30));
    ASSERT_TRUE(b.waitLog("Timeout 1", fromB, 30)) << "the screen closes after its notice";
    EXPECT_FALSE(b.active("matchPlayersCanvas"));
    EXPECT_EQ(b.scene(), "Menu");
    EXPECT_FALSE(b.logged("Scene loaded: GameScene", fromB));
    EXPECT_EQ(recordOf(b.id)["coins"].get<long>(), coinsBefore) << "nothing was charged";
}

// A device sent to the background while both wait on the screen tells the other, which shows the wait in
// its bubble until the first comes back.
TEST_F(MatchmakingTest, APauseOnTheScreenShowsInTheOthersBubbleUntilTheResume) {
    meetAtTheTable();
    long fromA = a.logNext();
    a.must({{"cmd", "pause"}});
    ASSERT_TRUE(a.logged("Application pause", fromA));
    ASSERT_TRUE(b.waitLog("Notice messageBubble: Esperando tu oponente 45", fromB, 30));
    EXPECT_EQ(b.state()["controlAvatars"], "ControlAvatars");
    long fromResume = b.logNext();
    a.must({{"cmd", "resume"}});
    EXPECT_TRUE(a.logged("Application resume", fromA));
    ASSERT_TRUE(b.waitLog("The opponent is back on the match-making screen", fromResume, 30));
}

}  // namespace
}  // namespace verdalis::e2e
