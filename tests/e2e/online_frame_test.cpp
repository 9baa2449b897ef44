// A paid online frame between two real games and a real server: both guests pay the table's stake, the
// room's creator breaks, scripted shots at the 8 ball go back and forth until the frame ends, and after every
// shot the watcher's balls lie bit for bit where the shooter's came to rest. Both then see the result scene,
// and the coins add up: the winner has +0.9 × stake, the loser −stake, the house the 0.1 × stake commission,
// the game record is closed with its winner.
#include <regex>

#include "protocol/catalogue.h"
#include "support/shot_plan.h"
#include "two_devices.h"

namespace verdalis::e2e {
namespace {

using testing::at;
using testing::P;
using testing::planPot;

constexpr int kTable = 1;
const long kStake = long(*catalogue::stakeOfTable(kTable));
constexpr long kGranted = 4000;

class OnlineFrameTest : public TwoDevicesTest {
protected:
    // Both signed in with coins, at one table, until both tables are open and the creator may break.
    void meetAndPay() {
        signInAsGuest(a);
        signInAsGuest(b);
        grantCoins(a, kGranted);
        grantCoins(b, kGranted);
        long fromA = a.logNext();
        a.must({{"cmd", "press"}, {"button", "SelectedTabluButtonClicked"}, {"n", kTable}});
        ASSERT_TRUE(a.waitLog("Joined room, owner: true", fromA, 30));
        long fromB = b.logNext();
        b.must({{"cmd", "press"}, {"button", "SelectedTabluButtonClicked"}, {"n", kTable}});
        ASSERT_TRUE(
            runTogether(Device::waitLogCommand("SUCCESSFULL ::> Bought update saldo player", fromA, 90),
                        Device::waitLogCommand("SUCCESSFULL ::> Bought update saldo player", fromB, 90)))
            << "both paid the stake";
        room = a.state()["RoomId"];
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

    // The ball positions of a table answer, as bit patterns.
    static Json positions(const Json& t) {
        Json out = Json::array();
        for (const Json& ball : t["balls"]) out.push_back(ball.is_null() ? Json() : ball["positionBits"]);
        return out;
    }

    // One shot by `shooter` at the 8 (from a planned spot when the cue ball is in hand), played until both
    // tables have settled.
    void shoot(Device& shooter, Device& watcher, const Json& t) {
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
        shooter.must({{"cmd", "power"}, {"fraction", power}});
        // Both run in turn until the shot has closed on both tables (the shooter's balls at rest, the
        // watcher holding the shooter's rest state), or the frame is over.
        bool closed = false;
        for (int round = 0; round < 800 && !closed; ++round) {
            exchange(1);
            if (round % 8 != 7) continue;
            closed = (shooter.logged("STOP - Data Sent", fromShooter) &&
                      watcher.logged("Posiciones finales del tiro aplicadas", fromWatcher)) ||
                     shooter.logged("Scene loaded: WinnerScene", fromShooter) ||
                     watcher.logged("Scene loaded: WinnerScene", fromWatcher);
        }
        ASSERT_TRUE(closed) << "the shot came to rest on both tables";
        exchange();
    }

    // A node as a signed-in player reads it from the server; null when absent or unreadable.
    Json readNode(const std::string& path) {
        if (!reader) reader = test::signUpGuest(server->port());
        test::HttpAnswer answer =
            test::httpRequest(server->port(), boost::beast::http::verb::get, "/db/" + path + ".json", "",
                              test::bearer(reader->idToken));
        return answer.status == 200 ? answer.json() : Json();
    }
    // The operator's audit of the server's coins, beside the running server.
    std::string runAudit() {
        test::CommandResult r = test::runServerCommand({"audit", "--data", server->dataDir().string()});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return r.out;
    }

    std::string room;
};

TEST_F(OnlineFrameTest, APaidFramePlayedToItsEndPaysTheWinnerAndTheHouse) {
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    for (Device* d : {&a, &b}) EXPECT_EQ(recordOf(d->id)["coins"], kGranted - kStake) << d->label << " paid";
    exchange(4);

    int shots = 0;
    for (; shots < 60; ++shots) {
        Json ta = a.must({{"cmd", "table"}}), tb = b.must({{"cmd", "table"}});
        if (frameOver(ta) || frameOver(tb)) break;
        ASSERT_EQ(positions(ta), positions(tb)) << "after shot " << shots << " the tables differ";
        bool aShoots = readyToShoot(ta), bShoots = readyToShoot(tb);
        ASSERT_FALSE(aShoots && bShoots) << "both devices hold the table";
        if (!aShoots && !bShoots) {
            exchange(4);
            ta = a.must({{"cmd", "table"}});
            tb = b.must({{"cmd", "table"}});
            if (frameOver(ta) || frameOver(tb)) break;
            aShoots = readyToShoot(ta);
            bShoots = readyToShoot(tb);
            ASSERT_TRUE(aShoots != bShoots)
                << "exactly one device holds the table after shot " << shots << "\n"
                << ta.dump() << "\n"
                << tb.dump();
        }
        if (aShoots)
            shoot(a, b, ta);
        else
            shoot(b, a, tb);
        ASSERT_FALSE(HasFatalFailure()) << "shot " << shots;
    }
    ASSERT_LT(shots, 60) << "the frame did not end in 60 shots";

    ASSERT_TRUE(runTogether(Device::waitSceneCommand("WinnerScene", 60),
                            Device::waitSceneCommand("WinnerScene", 60)));
    Json sa = a.state(), sb = b.state();
    const bool aWon = sa["iWon"].get<bool>() || a.logged("Pagos y Liquidaciones", 0);
    Device& winner = aWon ? a : b;
    Device& loser = aWon ? b : a;
    ASSERT_TRUE(runTogether(Device::waitLogCommand(aWon ? "Sonido: victoria" : "Sonido: derrota", 0, 90),
                            Device::waitLogCommand(aWon ? "Sonido: derrota" : "Sonido: victoria", 0, 90)))
        << "the winner was paid and the loser's balance refreshed";

    const long prize = std::lround(double(kStake) * 1.9), commission = std::lround(double(kStake) * 0.1);
    EXPECT_EQ(recordOf(winner.id)["coins"], kGranted - kStake + prize);
    EXPECT_EQ(recordOf(loser.id)["coins"], kGranted - kStake);

    Json game = readNode("Games/" + room);
    EXPECT_EQ(game["Estado"], 2) << game.dump();
    EXPECT_EQ(game["WinnerPlayer"], winner.name) << game.dump();
    EXPECT_EQ(game["Apuesta"], 2 * kStake) << game.dump();
    EXPECT_EQ(game["PlayerOwner"], a.id);
    EXPECT_EQ(game["PlayerOpponnet"], b.id);

    // The house's share, and every coin accounted for: what the players hold and the house's totals are
    // exactly what the operator granted.
    std::string audit = runAudit();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(audit, m, std::regex("Profit (-?[0-9]+)"))) << audit;
    EXPECT_EQ(std::stol(m[1]), commission) << audit;
    EXPECT_NE(audit.find(" = " + std::to_string(2 * kGranted) + " granted"), std::string::npos) << audit;
}

}  // namespace
}  // namespace verdalis::e2e
