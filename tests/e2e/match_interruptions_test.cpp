// A paid match between two real games and a real server, interrupted: both players agree to cancel it (each
// records its refund, the match record is closed with no stake left on it), one refuses (the match goes on),
// one leaves (the other wins the frame and is paid as for any win, the house takes its commission), and one
// goes to the background and comes back (the other waits with its clock stopped, then play goes on).
#include <regex>

#include "online_match.h"
#include "protocol/catalogue.h"

namespace verdalis::e2e {
namespace {

class MatchInterruptionsTest : public OnlineMatchTest {
protected:
    // Runs both until `waiter` meets its wait, the other running frames meanwhile.
    bool runUntil(Device& waiter, const Json& wait) {
        const Json frames = {{"cmd", "frames"}, {"n", 1}};
        return &waiter == &a ? runTogether(wait, frames) : runTogether(frames, wait);
    }

    // The device that holds the table now, once both have settled; null when neither does.
    Device* shooter() {
        for (int round = 0; round < 20; ++round) {
            if (readyToShoot(a.must({{"cmd", "table"}}))) return &a;
            if (readyToShoot(b.must({{"cmd", "table"}}))) return &b;
            exchange(1);
        }
        return nullptr;
    }

    // One shot by whoever holds the table, at the 8 ball, played until it has closed on both tables.
    void shootOnce() {
        Device* s = shooter();
        ASSERT_NE(s, nullptr) << "one device holds the table";
        Device& watcher = s == &a ? b : a;
        const Json eight = s->must({{"cmd", "table"}})["balls"][8]["position"];
        long fromShooter = s->logNext(), fromWatcher = watcher.logNext();
        s->must({{"cmd", "aim"}, {"x", eight[0]}, {"y", eight[1]}});
        ASSERT_TRUE(s->must({{"cmd", "power"}, {"fraction", 0.6}})["shot"].get<bool>()) << s->label;
        ASSERT_TRUE(runTogether(
            s == &a ? Device::waitLogCommand("STOP - Data Sent", fromShooter, 120)
                    : Device::waitLogCommand("Posiciones finales del tiro aplicadas", fromWatcher, 120),
            s == &a ? Device::waitLogCommand("Posiciones finales del tiro aplicadas", fromWatcher, 120)
                    : Device::waitLogCommand("STOP - Data Sent", fromShooter, 120)))
            << "the shot closed on both tables";
    }

    // The movements the server stored for this device (its answers to the game's writes), as their fields.
    static std::vector<Json> storedMovements(Device& d) {
        static const std::string kStored = "SUCCESS ::> MOVIMIENTO REALIZADO = ";
        std::vector<Json> out;
        const Json log = d.send({{"cmd", "log"}, {"from", 0}});
        for (const Json& line : log["lines"]) {
            const std::string text = line.get<std::string>();
            const auto at = text.find(kStored);
            if (at == std::string::npos) continue;
            Json answer = Json::parse(text.substr(at + kStored.size()), nullptr, false);
            if (answer.is_object() && answer.contains("fields")) out.push_back(answer["fields"]);
        }
        return out;
    }
    // A stored field's value as text, whatever its type.
    static std::string valueOf(const Json& fields, const std::string& key) {
        if (!fields.contains(key) || !fields[key].is_object() || fields[key].empty()) return "";
        const Json& v = fields[key].begin().value();
        return v.is_string() ? v.get<std::string>() : v.dump();
    }

    // The operator's audit of the server's coins: whether every coin is accounted for, and the house's
    // profit.
    std::pair<bool, long> audit() {
        test::CommandResult r = test::runServerCommand({"audit", "--data", server->dataDir().string()});
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.out, m, std::regex("Profit (-?[0-9]+)"))) << r.out << r.err;
        return {r.status == 0, m.empty() ? -1 : std::stol(m[1])};
    }

    // A proposes to cancel through its in-match menu, until B shows the proposal; `fromA` and `fromB` are
    // where the devices' logs stood before it.
    void proposeCancel() {
        fromA = a.logNext();
        fromB = b.logNext();
        a.must({{"cmd", "press"}, {"button", "showMenu"}});
        a.pressWhenIn("CancelarPartida");
        ASSERT_TRUE(runUntil(b, Device::waitLogCommand("Notice PhotonChatListener2: " + a.name +
                                                           " te sugiere que cancelen la partida",
                                                       fromB, 30)));
    }

    long fromA = 0, fromB = 0;
};

TEST_F(MatchInterruptionsTest, ACancelBothAgreeOnRecordsARefundOnEachSideAndClosesTheMatchRecord) {
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    proposeCancel();
    ASSERT_FALSE(HasFatalFailure());
    b.pressWhenIn("ok");
    ASSERT_TRUE(runTogether(Device::waitSceneCommand("Menu", 60), Device::waitSceneCommand("Menu", 60)));
    EXPECT_TRUE(a.logged("Notice PhotonChatListener2: " + b.name + " aceptado cancelar partida", fromA));
    EXPECT_TRUE(b.logged("FINALIZA EL CICLO DE CANCELAR EL JUEGO", fromB));
    exchange(20);  // the records' writes are answered

    for (Device* d : {&a, &b}) {
        SCOPED_TRACE(d->label);
        int refunds = 0;
        for (const Json& m : storedMovements(*d)) {
            if (valueOf(m, "tipo") != "DEVOLUCION") continue;
            ++refunds;
            EXPECT_EQ(valueOf(m, "monto"), std::to_string(kStake)) << m.dump();
            EXPECT_EQ(valueOf(m, "people_id"), "admin") << m.dump();
            EXPECT_EQ(valueOf(m, "origin_id"), d->id) << m.dump();
            EXPECT_NE(valueOf(m, "descripcion").find(room), std::string::npos) << m.dump();
        }
        EXPECT_EQ(refunds, 1) << "one refund record, stored by the server";
        EXPECT_FALSE(d->state()["partidaCancelada"].get<bool>())
            << "the menu gave the stake back as it opened";
    }
    Json game = readNode("Games/" + room);
    EXPECT_EQ(game["Estado"], 2) << game.dump();
    EXPECT_EQ(game["Apuesta"], 0) << game.dump();
    EXPECT_EQ(game["PlayerOwner"], a.id) << game.dump();
    EXPECT_EQ(game["PlayerOpponnet"], b.id) << game.dump();
}

TEST_F(MatchInterruptionsTest, ARefusedCancelLeavesTheMatchGoingOn) {
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    proposeCancel();
    ASSERT_FALSE(HasFatalFailure());
    b.pressWhenIn("hideDialog");
    ASSERT_TRUE(
        runUntil(a, Device::waitLogCommand(
                        "Notice PhotonChatListener2: " + b.name + " rechazo cancelar partida", fromA, 30)));
    exchange();
    EXPECT_EQ(a.scene(), "GameScene");
    EXPECT_EQ(b.scene(), "GameScene");
    EXPECT_FALSE(b.state()["partidaCancelada"].get<bool>());
    shootOnce();
}

TEST_F(MatchInterruptionsTest, LeavingTheMatchHandsTheFrameAndThePrizeToTheOther) {
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    // While the match runs both stakes are held by no one, so the audit does not add up yet.
    const long profitBefore = audit().second;
    a.must({{"cmd", "press"}, {"button", "showMenu"}});
    a.pressWhenIn("LeaveGame");
    ASSERT_TRUE(a.waitScene("Menu", 30));

    // B, frame by frame: the winning banner shows before the result scene takes over.
    bool bannerShown = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bannerShown && std::chrono::steady_clock::now() < until) {
        Json t = b.must({{"cmd", "table"}});
        if (t["scene"] != "GameScene") break;
        bannerShown = t["banner"]["active"].get<bool>() && t["game"]["iWon"].get<bool>();
        a.must({{"cmd", "frames"}, {"n", 2}});
        b.must({{"cmd", "frames"}, {"n", 2}});
    }
    EXPECT_TRUE(bannerShown) << "B's table shows it won the frame";
    ASSERT_TRUE(runUntil(b, Device::waitSceneCommand("WinnerScene", 60)));
    ASSERT_TRUE(runUntil(b, Device::waitLogCommand("Sonido: victoria", 0, 90))) << "B was paid";

    // The prize, 1.9 × stake, and the commission, 0.1 × stake, in tenths, rounded half to even.
    auto tenthsHalfEven = [](long tenths) {
        long whole = tenths / 10, rest = tenths % 10;
        return rest > 5 || (rest == 5 && whole % 2 == 1) ? whole + 1 : whole;
    };
    const long prize = tenthsHalfEven(19 * kStake), commission = tenthsHalfEven(kStake);
    EXPECT_EQ(recordOf(b.id)["coins"], kGranted - kStake + prize);
    EXPECT_EQ(recordOf(a.id)["coins"], kGranted - kStake);
    auto [holds, profit] = audit();
    EXPECT_EQ(profit, profitBefore + commission);
    EXPECT_TRUE(holds) << "every coin is accounted for once the frame is paid";
}

TEST_F(MatchInterruptionsTest, ThePausedPlayerIsAwaitedWithTheClockStoppedAndPlayGoesOnAfterResuming) {
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    exchange();
    auto clockOfB = [&] { return b.must({{"cmd", "table"}})["clock"]; };
    const Json running = clockOfB();
    b.must({{"cmd", "frames"}, {"n", 60}});
    ASSERT_NE(clockOfB(), running) << "B's clock runs before the pause";

    a.must({{"cmd", "pause"}});
    const std::string waiting = "Esperando tu oponente 45";
    // Bounded on the wall clock: the notice comes at the network's pace, however fast B's frames run.
    bool awaited = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !awaited && std::chrono::steady_clock::now() < until;) {
        b.must({{"cmd", "frames"}, {"n", 2}});
        Json t = b.must({{"cmd", "table"}});
        awaited = t["bubble"] == waiting && t["bubbleShown"].get<bool>() &&
                  t["game"]["stopTimer"].get<bool>() && !t["game"]["opponentActive"].get<bool>();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(awaited) << b.must({{"cmd", "table"}}).dump();
    // The clock stands still while B waits (1 s of play, short of one countdown step).
    const Json stopped = clockOfB();
    b.must({{"cmd", "frames"}, {"n", 60}});
    EXPECT_EQ(clockOfB(), stopped);

    long fromA = a.logNext();
    a.must({{"cmd", "resume"}});
    ASSERT_TRUE(runUntil(a, Device::waitLogCommand("Application resume", fromA, 30)));
    // On the wall clock too, and within 2800 frames, well short of the 90 s B waits before it wins.
    bool back = false;
    for (auto [round, until] = std::pair(0, std::chrono::steady_clock::now() + std::chrono::seconds(20));
         !back && round < 350 && std::chrono::steady_clock::now() < until; ++round) {
        exchange(1);
        const Json t = b.must({{"cmd", "table"}});
        back = t["game"]["opponentActive"].get<bool>() && !t["bubbleShown"].get<bool>();
    }
    ASSERT_TRUE(back) << "B has its opponent back and the waiting bubble gone";
    shootOnce();
}

}  // namespace
}  // namespace verdalis::e2e
