// The amounts of a settled match: the prize and commission of a stake, and the commission's split.
#include "protocol/settlement.h"

#include <gtest/gtest.h>

namespace verdalis {
namespace {

TEST(Settlement, PrizeAndCommissionOfAStake) {
    struct Case {
        std::int64_t stake, prize, commission;
    };
    // A stake of 5 pays 9.5 and keeps 0.5: both halves go to the even neighbour.
    for (Case c : {Case{1000, 1900, 100}, Case{750, 1425, 75}, Case{5, 10, 0}, Case{15, 28, 2},
                   Case{25, 48, 2}, Case{0, 0, 0}, Case{15000000, 28500000, 1500000}}) {
        SCOPED_TRACE(c.stake);
        EXPECT_EQ(settlement::prize(c.stake), c.prize);
        EXPECT_EQ(settlement::commission(c.stake), c.commission);
    }
}

TEST(Settlement, TheCommissionSplitsBetweenTheClubAndTheHouse) {
    struct Case {
        std::int64_t base, percent, club, house;
    };
    for (Case c : {Case{7, 50, 3, 4}, Case{100, 30, 30, 70}, Case{100, 0, 0, 100}, Case{100, 100, 100, 0},
                   Case{100, 250, 100, 0}, Case{100, -20, 0, 100}, Case{0, 30, 0, 0}, Case{-5, 30, 0, 0},
                   Case{99, 33, 32, 67}}) {
        SCOPED_TRACE(testing::Message() << c.base << " at " << c.percent << " %");
        settlement::Shares s = settlement::split(c.base, c.percent);
        EXPECT_EQ(s.club, c.club);
        EXPECT_EQ(s.house, c.house);
    }
}

}  // namespace
}  // namespace verdalis
