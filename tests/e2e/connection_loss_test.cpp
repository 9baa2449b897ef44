// A paid online match between two real games and a real server, interrupted. A device loses its network for
// ten seconds of wall time while both keep running at a real device's pace: the other shows the opponent gone
// and its countdown; back up, the returning device reconnects from the connection-lost dialog, rejoins the
// room and announces itself, the other answers with its frame state, and play goes on with exactly one
// device holding the table, both tables alike bit for bit. And a shooter that does nothing runs out of time:
// the turn passes to the other device with the cue ball in hand, which places it and shoots.
#include <cstdio>

#include "online_match.h"
#include "protocol/catalogue.h"
#include "support/shot_plan.h"

namespace verdalis::e2e {
namespace {

using testing::at;
using testing::P;
using testing::planPot;
using SteadyClock = std::chrono::steady_clock;

constexpr int kFramesPerSecond = 60;

class ConnectionLossTest : public OnlineMatchTest {
protected:
    // Runs both games at a real device's pace (60 frames a second of wall time) until `done` holds, looked at
    // every two frames, or `seconds` have passed. True when `done` held.
    template <class Done>
    bool paced(double seconds, Done done) {
        const auto start = SteadyClock::now();
        long ran = 0;
        for (;;) {
            const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
            if (done()) return true;
            if (elapsed > seconds) return false;
            const long due = long(elapsed * kFramesPerSecond) + 2;
            if (due > ran) {
                const long n = std::min<long>(due - ran, kFramesPerSecond);
                a.must({{"cmd", "frames"}, {"n", n}});
                b.must({{"cmd", "frames"}, {"n", n}});
                ran += n;
            }
            std::this_thread::sleep_until(start +
                                          std::chrono::duration_cast<SteadyClock::duration>(
                                              std::chrono::duration<double>(double(ran) / kFramesPerSecond)));
        }
    }

    static std::string bubbleOf(const Json& t) { return t.value("bubble", std::string()); }

    // The device that holds the table, once exactly one does (both run a while for it); null otherwise.
    Device* holder(int rounds = 40) {
        for (int i = 0; i < rounds; ++i) {
            Json ta = a.must({{"cmd", "table"}}), tb = b.must({{"cmd", "table"}});
            const bool aShoots = readyToShoot(ta), bShoots = readyToShoot(tb);
            EXPECT_FALSE(aShoots && bShoots) << "both devices hold the table\n"
                                             << ta.dump() << "\n"
                                             << tb.dump();
            if (aShoots != bShoots) return aShoots ? &a : &b;
            exchange(2);
        }
        return nullptr;
    }

    // One shot by `shooter` at the 8 (from a planned spot when the cue ball is in hand), played until both
    // tables have settled, after which they agree bit for bit.
    void shoot(Device& shooter, Device& watcher) {
        const Json t = shooter.must({{"cmd", "table"}});
        P aimAt = at(t["balls"][8]["position"]);
        double power = 0.6;
        if (t["game"]["hasCueInHand"].get<bool>()) {
            if (auto plan = planPot(t, {8})) {
                shooter.must({{"cmd", "hand"}, {"x", plan->first.x}, {"y", plan->first.y}});
                aimAt = plan->second;
                power = 0.45;
            }
        }
        long fromShooter = shooter.logNext(), fromWatcher = watcher.logNext();
        shooter.must({{"cmd", "aim"}, {"x", aimAt.x}, {"y", aimAt.y}});
        Json struck = shooter.must({{"cmd", "power"}, {"fraction", power}});
        ASSERT_TRUE(struck.value("shot", false)) << shooter.label << " struck: " << struck.dump();
        ASSERT_TRUE(shotClosed(shooter, watcher, fromShooter, fromWatcher))
            << "the shot came to rest on both tables";
        exchange();
        EXPECT_EQ(positions(shooter.must({{"cmd", "table"}})), positions(watcher.must({{"cmd", "table"}})))
            << "the tables differ after " << shooter.label << "'s shot";
    }
};

enum class Loser { Shooter, Watcher };
void PrintTo(Loser loser, std::ostream* out) {
    *out << (loser == Loser::Shooter ? "the shooter" : "the watcher");
}

class LossAndRejoinTest : public ConnectionLossTest, public ::testing::WithParamInterface<Loser> {};

TEST_P(LossAndRejoinTest, TheDeviceRejoinsAndExactlyOneDeviceShootsOnTheSameTable) {
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    Device* shooter = holder();
    ASSERT_NE(shooter, nullptr) << "exactly one device holds the table after the stakes";
    Device& watcher = shooter == &a ? b : a;
    Device& lost = GetParam() == Loser::Shooter ? *shooter : watcher;
    Device& other = &lost == &a ? b : a;

    // Mid-turn, once the break's bubble has had its time.
    exchange(25);
    // Ten seconds without a network, both running: the lost device shows its dialog with its clock frozen,
    // the other shows its opponent gone and counts down.
    const long fromLost = lost.logNext(), fromOther = other.logNext();
    lost.must({{"cmd", "net"}, {"up", false}});
    bool otherSawAbsence = false, countdown = false;
    paced(10, [&] {
        Json t = other.must({{"cmd", "table"}});
        otherSawAbsence = otherSawAbsence || !t["opponentActive"].get<bool>();
        countdown = countdown || bubbleOf(t).find("Esperando tu oponente") != std::string::npos;
        return false;
    });
    EXPECT_TRUE(lost.active("ConnectionLostDialog"));
    EXPECT_TRUE(lost.must({{"cmd", "table"}})["game"]["stopTimer"].get<bool>()) << "the lost device's clock";
    EXPECT_TRUE(other.logged("Opponent left the room", fromOther));
    EXPECT_TRUE(otherSawAbsence) << "the other device saw its opponent gone";
    EXPECT_TRUE(countdown) << "the other device counted down: " << bubbleOf(other.must({{"cmd", "table"}}));
    EXPECT_EQ(holder(1), nullptr) << "nobody shoots while a device is away";

    // Back up: reconnect once the dialog's buttons take presses, then until play goes on.
    lost.must({{"cmd", "net"}, {"up", true}});
    const auto upAt = SteadyClock::now();
    ASSERT_TRUE(paced(30, [&] {
        return !lost.send({{"cmd", "press"}, {"button", "reconectarAplicacion"}}).contains("error");
    })) << "the reconnect button came back";
    const double pressedAfter = std::chrono::duration<double>(SteadyClock::now() - upAt).count();
    Device* resumed = nullptr;
    ASSERT_TRUE(paced(60, [&] {
        if (!other.logged("RECONECTADO ENEMIGO", fromOther) || lost.active("ConnectionLostDialog"))
            return false;
        Json tl = lost.must({{"cmd", "table"}}), to = other.must({{"cmd", "table"}});
        if (!to["opponentActive"].get<bool>() || readyToShoot(tl) == readyToShoot(to)) return false;
        resumed = readyToShoot(tl) ? &lost : &other;
        return true;
    })) << "play resumed";
    const double resumedAfter = std::chrono::duration<double>(SteadyClock::now() - upAt).count();
    std::printf(
        "[ measure  ] %s lost its network: reconnect offered %.2f s and play resumed %.2f s after it "
        "came back\n",
        GetParam() == Loser::Shooter ? "the shooter" : "the watcher", pressedAfter, resumedAfter);
    std::fflush(stdout);

    EXPECT_TRUE(lost.logged("reconectado a la room", fromLost));
    EXPECT_EQ(resumed, shooter) << "no shot was played while away: the same device shoots";
    exchange();
    EXPECT_EQ(holder(), shooter);
    ASSERT_EQ(positions(lost.must({{"cmd", "table"}})), positions(other.must({{"cmd", "table"}})))
        << "the tables agree after the rejoin";
    shoot(*shooter, shooter == &a ? b : a);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(holder(), nullptr) << "after the shot exactly one device holds the table";
}

INSTANTIATE_TEST_SUITE_P(BothRoles, LossAndRejoinTest, ::testing::Values(Loser::Shooter, Loser::Watcher),
                         [](const ::testing::TestParamInfo<Loser>& param) {
                             return param.param == Loser::Shooter ? std::string("ShooterLosesItsNetwork")
                                                                  : std::string("WatcherLosesItsNetwork");
                         });

TEST_F(ConnectionLossTest, AShooterThatRunsOutOfTimeHandsTheOtherTheCueBall) {
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    Device* shooter = holder();
    ASSERT_NE(shooter, nullptr);
    Device& other = shooter == &a ? b : a;

    // A 60 s turn plus the cue's bonus is some 3,600 frames; both run until the other holds the table.
    Device* next = nullptr;
    int frames = 0;
    for (int round = 0; round < 100 && next != &other; ++round) {
        exchange(8);
        frames += 8 * 8;
        Json ts = shooter->must({{"cmd", "table"}}), to = other.must({{"cmd", "table"}});
        if (readyToShoot(to)) next = &other;
        ASSERT_FALSE(readyToShoot(ts) && readyToShoot(to)) << "both devices hold the table";
    }
    ASSERT_EQ(next, &other) << "the turn passed on the time-out";
    EXPECT_GE(frames, 59 * kFramesPerSecond) << "the turn passed before the clock ran out";
    Json ts = shooter->must({{"cmd", "table"}}), to = other.must({{"cmd", "table"}});
    EXPECT_EQ(bubbleOf(ts), "Tu se acabó el tiempo");
    EXPECT_FALSE(ts["isServer"].get<bool>()) << "the shooter that ran out of time watches";
    EXPECT_TRUE(to["game"]["hasCueInHand"].get<bool>()) << "the cue ball is in the other's hand";
    EXPECT_EQ(positions(ts), positions(to));
    EXPECT_GE(to["clock"]["fill"].get<double>(), 0.9) << "the other's clock starts full";

    // The other picks the cue ball up and puts it down a little aside, then shoots.
    const Json before = to["balls"][0]["position"];
    Json placed = other.must({{"cmd", "hand"}, {"x", before[0]}, {"y", before[1].get<double>() + 0.3}});
    EXPECT_NE(placed["position"], before) << "the cue ball moved in hand";
    EXPECT_EQ(other.must({{"cmd", "table"}})["balls"][0]["position"], placed["position"]);
    shoot(other, *shooter);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(holder(), nullptr);
}

}  // namespace
}  // namespace verdalis::e2e
