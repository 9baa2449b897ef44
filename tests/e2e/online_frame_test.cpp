// A paid online frame between two real games and a real server: both guests pay the table's stake, the
// room's creator breaks, four scripted scratches hand the cue ball in hand back and forth, then shots at the
// 8 ball go back and forth until one pots it early and loses, and after every shot the watcher's balls lie
// bit for bit where the shooter's came to rest. Both then see the result scene,
// and the coins add up: the winner has +0.9 × stake, the loser −stake, the house the 0.1 × stake commission,
// the game record is closed with its winner.
#include <regex>

#include "online_match.h"

namespace verdalis::e2e {
namespace {

class OnlineFrameTest : public OnlineMatchTest {
protected:
    // The operator's audit of the server's coins, beside the running server.
    std::string runAudit() {
        test::CommandResult r = test::runServerCommand({"audit", "--data", server->dataDir().string()});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return r.out;
    }
};

TEST_F(OnlineFrameTest, APaidFramePlayedToItsEndPaysTheWinnerAndTheHouse) {
    constexpr int kScratches = 4;
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    for (Device* d : {&a, &b}) EXPECT_EQ(recordOf(d->id)["coins"], kGranted - kStake) << d->label << " paid";
    // Four scratches after the break, each handing the other the cue ball in hand, then shots at the 8 until
    // the frame ends.
    playFrameToItsEnd(kScratches);
    ASSERT_FALSE(HasFatalFailure());
    // (A scripted scratch can miss its pocket and pot nothing, or pot a ball on its way; every one that
    // passed the turn handed the other the cue ball in hand.)
    ASSERT_GT(turns.size(), std::size_t(kScratches + 1));
    int handed = 0;
    for (int k = 1; k <= kScratches; ++k) {
        if (turns[k + 1].byA == turns[k].byA) continue;
        EXPECT_TRUE(turns[k + 1].cueInHand) << "after scratch " << k << " the other has the cue ball in hand";
        ++handed;
    }
    EXPECT_GE(handed, 2);

    const bool aWon = bothSettledOnResultScene();
    ASSERT_FALSE(HasFailure());
    Device& winner = aWon ? a : b;
    Device& loser = aWon ? b : a;

    EXPECT_TRUE(loser.logged("Poted 8 ball - game over", 0)) << "the loser potted the 8 before its group";
    const long commission = std::lround(double(kStake) * 0.1);
    EXPECT_EQ(recordOf(winner.id)["coins"], kGranted - kStake + kPrize);
    EXPECT_EQ(recordOf(loser.id)["coins"], kGranted - kStake);

    // The winner closes the game record once it has been paid; both keep running meanwhile.
    Json game = readNode("Games/" + room);
    for (int i = 0; i < 40 && game["Estado"] != 2; ++i) {
        exchange(2);
        game = readNode("Games/" + room);
    }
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
