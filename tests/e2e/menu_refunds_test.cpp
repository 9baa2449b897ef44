// The refunds the menu gives when it opens, between two real games and a real server after both paid a
// table's stake: a match cancelled by agreement gives each its stake back once; a match both devices lost
// (no winner, never closed) is marked by the first device to open its menu and refunded to both by the
// second, and when both open their menus at once the game record's transaction still lets exactly one of
// them mark it and the other refund it.

#include <chrono>
#include <thread>

#include "online_match.h"

namespace verdalis::e2e {
namespace {

class MenuRefundsTest : public OnlineMatchTest {
protected:
    // Both devices lose the network in the middle of the match and stop, as phones that died would: the
    // match record stays `Jugando` with no winner.
    void bothStopMidMatch() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (readNode("Games/" + room)["Estado"] != 1 && std::chrono::steady_clock::now() < until)
            exchange(2);
        Json game = readNode("Games/" + room);
        ASSERT_EQ(game["Estado"], 1) << game.dump();
        ASSERT_EQ(game["PlayersCount"], 2) << game.dump();
        ASSERT_EQ(game["Apuesta"], 2 * kStake) << game.dump();
        for (Device* d : {&a, &b}) d->must({{"cmd", "net"}, {"up", false}});
        for (Device* d : {&a, &b}) {
            d->game->quit();
            d->game.reset();
        }
    }

    // Starts the device again on its data folder; its kept guest session brings it back to the menu.
    void reopen(Device& d) {
        start(d);
        ASSERT_TRUE(d.waitScene("Menu", 60)) << d.label;
    }

    static Json settled(long from = 0) { return Device::waitLogCommand("INFO ::> the game ", from, 60); }

    bool logs(Device& d, const std::string& text) { return d.logged(text, 0); }

    int refundMovements() {
        int n = 0;
        for (Device* d : {&a, &b})
            if (logs(*d, "Devolver dinero")) ++n;
        return n;
    }
};

TEST_F(MenuRefundsTest, ACancelledMatchGivesEachPlayerItsStakeBackWhenTheMenuOpens) {
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    long fromA = a.logNext(), fromB = b.logNext();
    a.must({{"cmd", "press"}, {"button", "showMenu"}});
    a.pressWhenIn("CancelarPartida");
    // A runs on while B waits for the proposal.
    ASSERT_TRUE(runTogether(Json{{"cmd", "frames"}, {"n", 1}},
                            Device::waitLogCommand("te sugiere que cancelen la partida", fromB, 30)));
    b.pressWhenIn("ok");
    std::string line = "se devuelve True el valor de " + std::to_string(kStake);
    ASSERT_TRUE(
        runTogether(Device::waitLogCommand(line, fromA, 60), Device::waitLogCommand(line, fromB, 60)));
    ASSERT_TRUE(runTogether(Device::waitLogCommand("SUCCESSFULL ::> credited", fromA, 30),
                            Device::waitLogCommand("SUCCESSFULL ::> credited", fromB, 30)));
    for (Device* d : {&a, &b}) {
        SCOPED_TRACE(d->label);
        EXPECT_EQ(recordOf(d->id)["coins"], kGranted) << "the stake came back, once";
        EXPECT_FALSE(d->state()["partidaCancelada"].get<bool>());
        std::ifstream in(d->dir / "data" / "settings.json");
        EXPECT_FALSE(Json::parse(in, nullptr, false).contains("roomId"));
    }
    // Nothing more comes later: the flag that asked for the refund is down.
    exchange(10);
    for (Device* d : {&a, &b}) EXPECT_EQ(recordOf(d->id)["coins"], kGranted) << d->label;
}

TEST_F(MenuRefundsTest, AMatchLeftUnfinishedIsMarkedByTheFirstMenuAndRefundedByTheSecond) {
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    bothStopMidMatch();
    ASSERT_FALSE(HasFatalFailure());

    reopen(a);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(a.waitLog("marked for the other device", 0, 30));
    Json game = readNode("Games/" + room);
    EXPECT_EQ(game["PlayersCount"], 0) << game.dump();
    EXPECT_EQ(game["Estado"], 1) << "still open: the other device refunds it";
    EXPECT_EQ(recordOf(a.id)["coins"], kGranted - kStake) << "marking pays nothing";

    reopen(b);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(b.waitLog("was refunded to both players", 0, 60));
    exchange(10);
    EXPECT_TRUE(logs(b, "Devolver dinero"));
    for (Device* d : {&a, &b}) EXPECT_EQ(recordOf(d->id)["coins"], kGranted) << d->label;
    game = readNode("Games/" + room);
    EXPECT_EQ(game["Estado"], 2) << game.dump();
    EXPECT_EQ(game["PayCount"], b.id) << game.dump();
    EXPECT_EQ(a.state()["coinsCount"], kGranted) << "the first device's balance follows the refund";
}

TEST_F(MenuRefundsTest, BothMenusOpeningAtOnceStillRefundOnceThroughTheRecordsTransaction) {
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    bothStopMidMatch();
    ASSERT_FALSE(HasFatalFailure());

    std::thread other([this] { start(b); });
    start(a);
    other.join();
    ASSERT_TRUE(runTogether(Device::waitSceneCommand("Menu", 60), Device::waitSceneCommand("Menu", 60)));
    ASSERT_TRUE(runTogether(settled(), settled()));
    // Whoever finished first, the other still has to pay: both run until the record is closed.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readNode("Games/" + room)["Estado"] != 2 && std::chrono::steady_clock::now() < until) exchange(4);
    exchange(10);
    const bool aMarked = logs(a, "marked for the other device"),
               bMarked = logs(b, "marked for the other device");
    EXPECT_NE(aMarked, bMarked) << "exactly one device marks the record";
    EXPECT_EQ(refundMovements(), 1) << "exactly one device refunds";
    for (Device* d : {&a, &b}) EXPECT_EQ(recordOf(d->id)["coins"], kGranted) << d->label;
    EXPECT_EQ(readNode("Games/" + room)["Estado"], 2);
}

}  // namespace
}  // namespace verdalis::e2e
