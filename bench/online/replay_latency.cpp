// How soon the watcher sees the shooter's shot, between two real games on the real clock: a real server on
// loopback, two headless games with `--realtime` (60 frames a second of real time, as a window), both
// signed in as guests with coins, met at a table and paid. For each of several shots (the break first)
// it prints, in wall-clock milliseconds from the strike: the watcher's replay starting (it waits for 20
// snapshots of the shooter's, one every 16 physics steps), the shooter's balls at rest, and the watcher
// holding the shooter's rest state. Built on the end-to-end tests' two-device fixture; it asserts nothing
// about time.
//
//   build/bench/online/replay_latency [--gtest_repeat=N]
#include <chrono>
#include <cstdio>
#include <thread>

#include "protocol/catalogue.h"
#include "support/shot_plan.h"
#include "tests/e2e/two_devices.h"

namespace verdalis::e2e {
namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

class ReplayLatency : public TwoDevicesTest {};

TEST_F(ReplayLatency, StrikeToReplayAndRestOnBothSides) {
    constexpr int kTable = 1;
    const std::vector<std::string> realtime{"--realtime"};
    signInAsGuest(a, testing::GameProcess::Display::Headless, realtime);
    signInAsGuest(b, testing::GameProcess::Display::Headless, realtime);
    grantCoins(a, 10000);
    grantCoins(b, 10000);
    long fromA = a.logNext(), fromB = b.logNext();
    a.chooseTable(kTable);
    ASSERT_TRUE(a.waitLog("Joined room, owner: true", fromA, 30));
    b.chooseTable(kTable);
    ASSERT_TRUE(runTogether(Device::waitLogCommand("SUCCESSFULL ::> Bought update saldo player", fromA, 90),
                            Device::waitLogCommand("SUCCESSFULL ::> Bought update saldo player", fromB, 90)));
    std::printf(
        "shot, strike -> watcher's replay starts, -> shooter at rest, -> watcher holds the rest (ms)\n");
    for (int shot = 0; shot < 4; ++shot) {
        // Whoever holds the table shoots, once it may: full power at the 8 (the break first).
        auto ready = [](const Json& t) {
            return t["isServer"].get<bool>() && t["cue"]["active"].get<bool>() &&
                   !t["game"]["stopTimer"].get<bool>();
        };
        Json ta = a.must({{"cmd", "table"}}), tb = b.must({{"cmd", "table"}});
        for (int i = 0; i < 200 && !ready(ta) && !ready(tb) && ta["scene"] == "GameScene"; ++i) {
            a.must({{"cmd", "frames"}, {"n", 3}});
            b.must({{"cmd", "frames"}, {"n", 3}});
            ta = a.must({{"cmd", "table"}});
            tb = b.must({{"cmd", "table"}});
        }
        if (ta["scene"] != "GameScene" || tb["scene"] != "GameScene") break;
        Device& shooter = ready(ta) ? a : b;
        Device& watcher = &shooter == &a ? b : a;
        Json t = &shooter == &a ? ta : tb;
        if (t["banner"]["active"].get<bool>()) break;
        if (t["game"]["hasCueInHand"].get<bool>() && shot > 0) {
            if (auto plan = testing::planPot(t, {8}))
                shooter.must({{"cmd", "hand"}, {"x", plan->first.x}, {"y", plan->first.y}});
        }
        testing::P eight = testing::at(t["balls"][8]["position"]);
        shooter.must({{"cmd", "aim"}, {"x", eight.x}, {"y", eight.y}});
        long fromShooter = shooter.logNext(), fromWatcher = watcher.logNext();
        double replay = -1, watcherRest = -1, shooterRest = -1;
        Clock::time_point strike;
        std::atomic<bool> struck{false};
        std::thread watching([&] {
            // Frames run for the watcher from before the strike.
            Json w =
                watcher.send(Device::waitLogCommand("Repetición del tiro del oponente", fromWatcher, 60));
            while (!struck) std::this_thread::yield();
            if (!w.contains("error")) replay = msSince(strike);
            Json r = watcher.send(
                Device::waitLogCommand("Posiciones finales del tiro aplicadas", fromWatcher, 60));
            if (!r.contains("error")) watcherRest = msSince(strike);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shooter.must({{"cmd", "power"}, {"fraction", 1.0}});
        strike = Clock::now();
        struck = true;
        Json s = shooter.send(Device::waitLogCommand("STOP - Data Sent", fromShooter, 60));
        if (!s.contains("error")) shooterRest = msSince(strike);
        watching.join();
        // Let the verdict reach the watcher before the next shot.
        for (int i = 0; i < 10; ++i) {
            a.must({{"cmd", "frames"}, {"n", 3}});
            b.must({{"cmd", "frames"}, {"n", 3}});
        }
        std::printf("%d, %.0f, %.0f, %.0f\n", shot, replay, shooterRest, watcherRest);
    }
}

}  // namespace
}  // namespace verdalis::e2e
