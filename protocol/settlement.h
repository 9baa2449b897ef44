#pragma once
// The amounts a settled match moves, as plain arithmetic: what the winner is paid, the commission kept
// from the pot and how the commission splits between the winner's club and the house. The ledger and the
// result screen both take their figures from here, so a screen never shows a sum the ledger did not pay,
// and the server checks each rise against the same figures.

#include <cstdint>

namespace verdalis::settlement {

// The winner's prize: 1.9 times the stake, computed in double precision and rounded to the nearest whole
// coin with halves to even (a stake of 5 pays 10).
std::int64_t prize(std::int64_t stake);
// The commission kept from the pot: 0.1 times the stake, rounded the same way (a stake of 5 keeps 0).
std::int64_t commission(std::int64_t stake);

// A commission split between the winner's club and the house.
struct Shares {
    std::int64_t club = 0;
    std::int64_t house = 0;
};
// The club's share is base × percent / 100 in whole coins, truncated; a percent outside 0..100 is held to
// that range, so the house's share is never negative and the two always add up to the base. A negative
// base moves nothing.
Shares split(std::int64_t base, std::int64_t clubPercent);

}  // namespace verdalis::settlement
