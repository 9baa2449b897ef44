// A paid online match between two real games and a real server, and the server killed mid-frame and started
// again on the same data folder and port: its room directory brings the match's room back with both places
// kept, both devices reconnect from their connection-lost dialogs, rejoin the room and announce themselves
// (event 152, answered with the frame state), exactly one holds the table, both tables alike bit for bit,
// and the frame is played to its result, the winner paid.
#include <cstdio>

#include "online_match.h"
#include "tests/server/realtime/directory_written.h"

namespace verdalis::e2e {
namespace {

using SteadyClock = std::chrono::steady_clock;

class ServerRestartTest : public OnlineMatchTest {
protected:
    // Runs both games, each in turn, until `done` holds or `seconds` of wall time have passed.
    template <class Done>
    bool until(double seconds, Done done) {
        const auto limit = SteadyClock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (SteadyClock::now() > limit) return false;
            exchange(1);
        }
        return true;
    }
};

TEST_F(ServerRestartTest, BothDevicesComeBackToTheFrameAndPlayItToTheResult) {
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    Device* shooter = nullptr;
    ASSERT_TRUE(until(30, [&] {
        const bool aShoots = readyToShoot(a.must({{"cmd", "table"}}));
        const bool bShoots = readyToShoot(b.must({{"cmd", "table"}}));
        if (aShoots != bShoots) shooter = aShoots ? &a : &b;
        return shooter != nullptr;
    })) << "exactly one device holds the table after the stakes";
    exchange(25);

    ASSERT_TRUE(test::roomDirectoryWritten(server->port()));
    const long fromA = a.logNext(), fromB = b.logNext();
    server->killHard();
    ASSERT_TRUE(until(30, [&] {
        return a.logged("Connection lost in the match", fromA) &&
               b.logged("Connection lost in the match", fromB);
    })) << "both devices noticed the server gone";
    EXPECT_TRUE(a.active("ConnectionLostDialog"));
    EXPECT_TRUE(b.active("ConnectionLostDialog"));

    server->start();
    const auto upAt = SteadyClock::now();
    // Each reconnects once its dialog's buttons take presses (the room service answers again).
    bool pressedA = false, pressedB = false;
    auto press = [](Device& d) {
        return !d.send({{"cmd", "press"}, {"button", "reconectarAplicacion"}}).contains("error");
    };
    ASSERT_TRUE(until(60, [&] {
        pressedA = pressedA || press(a);
        pressedB = pressedB || press(b);
        return pressedA && pressedB;
    })) << "the reconnect buttons came back";
    Device* resumed = nullptr;
    ASSERT_TRUE(until(60, [&] {
        if (!a.logged("reconectado a la room", fromA) || !b.logged("reconectado a la room", fromB))
            return false;
        if (a.active("ConnectionLostDialog") || b.active("ConnectionLostDialog")) return false;
        // A device answered the other's return with its frame state.
        if (!a.logged("RECONECTADO ENEMIGO", fromA) && !b.logged("RECONECTADO ENEMIGO", fromB)) return false;
        const bool aShoots = readyToShoot(a.must({{"cmd", "table"}}));
        const bool bShoots = readyToShoot(b.must({{"cmd", "table"}}));
        if (aShoots == bShoots) return false;
        resumed = aShoots ? &a : &b;
        return true;
    })) << "play resumed on both";
    std::printf("[ measure  ] play resumed %.2f s after the server started again\n",
                std::chrono::duration<double>(SteadyClock::now() - upAt).count());
    std::fflush(stdout);
    EXPECT_EQ(resumed, shooter) << "no shot was played meanwhile: the same device shoots";
    ASSERT_EQ(positions(a.must({{"cmd", "table"}})), positions(b.must({{"cmd", "table"}})))
        << "the tables agree after the restart";

    playFrameToItsEnd();
    ASSERT_FALSE(HasFatalFailure());
    const bool aWon = bothSettledOnResultScene();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(recordOf((aWon ? a : b).id)["coins"], kGranted - kStake + kPrize) << "the winner was paid";
    EXPECT_EQ(recordOf((aWon ? b : a).id)["coins"], kGranted - kStake);
}

}  // namespace
}  // namespace verdalis::e2e
