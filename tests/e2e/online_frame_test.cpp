// A paid online frame between two real games and a real server: both guests pay the table's stake, the
// room's creator breaks, scripted shots at the 8 ball go back and forth until the frame ends, and after every
// shot the watcher's balls lie bit for bit where the shooter's came to rest. Both then see the result scene,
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
    meetAndPay();
    ASSERT_FALSE(HasFatalFailure());
    for (Device* d : {&a, &b}) EXPECT_EQ(recordOf(d->id)["coins"], kGranted - kStake) << d->label << " paid";
    playFrameToItsEnd();
    ASSERT_FALSE(HasFatalFailure());

    const bool aWon = bothSettledOnResultScene();
    ASSERT_FALSE(HasFailure());
    Device& winner = aWon ? a : b;
    Device& loser = aWon ? b : a;

    const long commission = std::lround(double(kStake) * 0.1);
    EXPECT_EQ(recordOf(winner.id)["coins"], kGranted - kStake + kPrize);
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
