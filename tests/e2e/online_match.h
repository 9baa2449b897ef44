#pragma once
// A paid online match between the two devices of the fixture: both meet at one table and pay its stake,
// then scripted shots at the 8 ball go back and forth until the frame ends, the tables compared bit for bit
// after every shot.

#include <chrono>
#include <cmath>
#include <optional>

#include "protocol/catalogue.h"
#include "support/shot_plan.h"
#include "two_devices.h"

namespace verdalis::e2e {

constexpr int kTable = 1;
inline const long kStake = long(*catalogue::stakeOfTable(kTable));
constexpr long kGranted = 4000;
inline const long kPrize = std::lround(double(kStake) * 1.9);

class OnlineMatchTest : public TwoDevicesTest {
protected:
    using TwoDevicesTest::runTogether;

    // Both signed in with coins, at one table, until both have paid and their tables have opened.
    void meetAndPay() {
        signInAsGuest(a);
        signInAsGuest(b);
        grantCoins(a, kGranted);
        grantCoins(b, kGranted);
        long fromA = a.logNext();
        a.chooseTable(kTable);
        ASSERT_TRUE(a.waitLog("Joined room, owner: true", fromA, 30));
        long fromB = b.logNext();
        b.chooseTable(kTable);
        ASSERT_TRUE(bothPaid(fromA, fromB)) << "both paid the stake";
        room = a.state()["RoomId"];
        // A few frames more on both, so that both tables have opened.
        exchange(4);
    }

    // Both run until each has logged the stake's payment since its log index.
    bool bothPaid(long fromA, long fromB) {
        return runTogether(Device::waitLogCommand("SUCCESSFULL ::> Bought update saldo player", fromA, 90),
                           Device::waitLogCommand("SUCCESSFULL ::> Bought update saldo player", fromB, 90));
    }

    // `runTogether` with the waits named by device: `first` waits on `waitFirst`, the other on `waitSecond`.
    bool runTogether(const Device& first, const Json& waitFirst, const Json& waitSecond) {
        return &first == &a ? TwoDevicesTest::runTogether(waitFirst, waitSecond)
                            : TwoDevicesTest::runTogether(waitSecond, waitFirst);
    }

    // Runs both in turn until the shot struck since those log indexes has closed on both tables (the
    // shooter's balls at rest, the watcher holding the shooter's rest state), or the frame is over. The
    // shooter's watchdog may close the shot instead (its count of still samples runs on from shot to shot,
    // so in a long frame it ends a wait for the watcher's report); it sends the rest state all the same.
    bool shotClosed(Device& shooter, Device& watcher, long fromShooter, long fromWatcher) {
        for (int round = 0; round < 800; ++round) {
            exchange(1);
            if (round % 8 != 7) continue;
            if ((shooter.logged("STOP - Data Sent", fromShooter) &&
                 watcher.logged("Posiciones finales del tiro aplicadas", fromWatcher)) ||
                shooter.logged("Ocurrio Fallo", fromShooter) ||
                shooter.logged("Scene loaded: WinnerScene", fromShooter) ||
                watcher.logged("Scene loaded: WinnerScene", fromWatcher))
                return true;
        }
        return false;
    }

    // Runs both games a while, each in turn, so that what one raises reaches the other and is answered.
    void exchange(int rounds = 12) {
        for (int i = 0; i < rounds; ++i) {
            a.must({{"cmd", "frames"}, {"n", 8}});
            b.must({{"cmd", "frames"}, {"n", 8}});
        }
    }

    static bool readyToShoot(const Json& t) {
        return t["scene"] == "GameScene" && t["isServer"].get<bool>() && !t["ballsInMovement"].get<bool>() &&
               t["cue"]["active"].get<bool>() && !t["game"]["stopTimer"].get<bool>();
    }
    static bool frameOver(const Json& t) {
        return t["scene"] != "GameScene" || (t.contains("banner") && t["banner"]["active"].get<bool>());
    }

    // The ball positions of a table answer, as bit patterns; a potted ball only as "potted" (where it lies
    // under the table is no part of the frame).
    static Json positions(const Json& t) {
        Json out = Json::array();
        for (const Json& ball : t["balls"])
            out.push_back(ball.is_null()           ? Json()
                          : testing::onTable(ball) ? ball["positionBits"]
                                                   : Json("potted"));
        return out;
    }

    // Whether the segment from-to passes clear of every object ball on the table.
    static bool clearOfBalls(const Json& t, testing::P from, testing::P to) {
        for (int m = 1; m <= 15; ++m)
            if (testing::onTable(t["balls"][m]) &&
                testing::segDist(from, to, testing::at(t["balls"][m]["position"])) <= 0.45)
                return false;
        return true;
    }

    // A pocket the cue ball at `from` can roll straight into.
    static std::optional<testing::P> openPocket(const Json& t, testing::P from) {
        for (const Json& pocket : t["pockets"])
            if (clearOfBalls(t, from, testing::at(pocket))) return testing::at(pocket);
        return std::nullopt;
    }

    // One shot by `shooter` at the 8 (from a planned spot when the cue ball is in hand), played until both
    // tables have settled. A `foul` shot instead sends the cue ball into a pocket.
    void shoot(Device& shooter, Device& watcher, const Json& t, bool foul = false) {
        testing::P aimAt = testing::at(t["balls"][8]["position"]);
        double power = 0.6;
        if (foul) {
            // A scratch: the cue ball rolled into a pocket, from a spot near one when the cue ball is in
            // hand.
            testing::P from = testing::at(t["balls"][0]["position"]);
            std::optional<testing::P> pocket = openPocket(t, from);
            for (const Json& p : t["pockets"]) {
                if (pocket || !t["game"]["hasCueInHand"].get<bool>()) break;
                testing::P spot{p[0].get<double>() * 0.75, p[1].get<double>() * 0.75 - 0.25};
                if (!clearOfBalls(t, spot, testing::at(p)) || !clearOfBalls(t, spot, spot)) continue;
                shooter.must({{"cmd", "hand"}, {"x", spot.x}, {"y", spot.y}});
                from = spot;
                pocket = testing::at(p);
            }
            ASSERT_TRUE(pocket.has_value()) << "a pocket the cue ball can be sent into";
            aimAt = *pocket;
            power = std::min(0.9, 0.4 + 0.05 * std::hypot(aimAt.x - from.x, aimAt.y - from.y));
        } else if (t["game"]["hasCueInHand"].get<bool>()) {
            if (auto plan = testing::planPot(t, {8})) {
                shooter.must({{"cmd", "hand"}, {"x", plan->first.x}, {"y", plan->first.y}});
                aimAt = plan->second;
                power = 0.45;
            }
        }
        long fromShooter = shooter.logNext(), fromWatcher = watcher.logNext();
        shooter.must({{"cmd", "aim"}, {"x", aimAt.x}, {"y", aimAt.y}});
        shooter.must({{"cmd", "power"}, {"fraction", power}});
        ASSERT_TRUE(shotClosed(shooter, watcher, fromShooter, fromWatcher))
            << "the shot came to rest on both tables";
        exchange();
    }

    // Shots back and forth until the frame is over on a device; after every shot both tables must hold the
    // balls bit for bit alike and exactly one device the table. The first `fouls` shots after the break
    // are scratches.
    void playFrameToItsEnd(int fouls = 0) {
        exchange(4);
        int shots = 0;
        for (; shots < 60; ++shots) {
            Json ta = a.must({{"cmd", "table"}}), tb = b.must({{"cmd", "table"}});
            if (frameOver(ta) || frameOver(tb)) break;
            bool aShoots = readyToShoot(ta), bShoots = readyToShoot(tb);
            ASSERT_FALSE(aShoots && bShoots) << "both devices hold the table";
            // The table changes hands through the room service: on a loaded machine the verdict can take
            // longer to arrive than a few frames take to run, so the wait is bounded in wall-clock time.
            const auto handOverBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            bool over = false;
            while (!aShoots && !bShoots && std::chrono::steady_clock::now() < handOverBy) {
                exchange(4);
                ta = a.must({{"cmd", "table"}});
                tb = b.must({{"cmd", "table"}});
                if ((over = frameOver(ta) || frameOver(tb))) break;
                aShoots = readyToShoot(ta);
                bShoots = readyToShoot(tb);
            }
            if (over) break;
            ASSERT_TRUE(aShoots != bShoots)
                << "exactly one device holds the table after shot " << shots << "\n"
                << ta.dump() << "\n"
                << tb.dump();
            // Compared once the table has been handed over (a cue ball re-spotted after a scratch is back
            // on the cloth by then).
            ASSERT_EQ(positions(ta), positions(tb)) << "after shot " << shots << " the tables differ";
            const Json& shooterTable = aShoots ? ta : tb;
            turns.push_back({aShoots, shooterTable["game"]["hasCueInHand"].get<bool>()});
            const bool foul = shots >= 1 && shots <= fouls;
            if (aShoots)
                shoot(a, b, ta, foul);
            else
                shoot(b, a, tb, foul);
            ASSERT_FALSE(HasFatalFailure()) << "shot " << shots;
        }
        ASSERT_LT(shots, 60) << "the frame did not end in 60 shots";
    }

    // Each turn of the frame played by playFrameToItsEnd: who shot, and whether the turn began with the cue
    // ball in hand (after the break: the other player's foul).
    struct Turn {
        bool byA = false;
        bool cueInHand = false;
    };
    std::vector<Turn> turns;

    // Both on the result scene, the winner paid and the loser's balance refreshed; true when A won.
    bool bothSettledOnResultScene() {
        EXPECT_TRUE(runTogether(Device::waitSceneCommand("WinnerScene", 60),
                                Device::waitSceneCommand("WinnerScene", 60)));
        const bool aWon = a.state()["iWon"].get<bool>() || a.logged("Pagos y Liquidaciones", 0);
        EXPECT_TRUE(runTogether(Device::waitLogCommand(aWon ? "Sonido: victoria" : "Sonido: derrota", 0, 90),
                                Device::waitLogCommand(aWon ? "Sonido: derrota" : "Sonido: victoria", 0, 90)))
            << "the winner was paid and the loser's balance refreshed";
        return aWon;
    }

    // A node as a signed-in player reads it from the server; null when absent or unreadable.
    Json readNode(const std::string& path) {
        if (!reader) reader = test::signUpGuest(server->port());
        test::HttpAnswer answer =
            test::httpRequest(server->port(), boost::beast::http::verb::get, "/db/" + path + ".json", "",
                              test::bearer(reader->idToken));
        return answer.status == 200 ? answer.json() : Json();
    }

    std::string room;
};

}  // namespace verdalis::e2e
