/*
 * Turns a stake into prize and commission through one shared rounding helper, and divides a
 * commission in integer arithmetic.
 */
#include "protocol/settlement.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace verdalis::settlement {
namespace {

// Nearest whole number with halves to even, whatever rounding mode the caller left set.
std::int64_t roundHalfEven(double value) {
    const int mode = std::fegetround();
    // nearbyint() follows the current rounding mode, so it is set here and put back below.
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(mode);
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

std::int64_t prize(std::int64_t stake) { return roundHalfEven(static_cast<double>(stake) * 1.9); }

std::int64_t commission(std::int64_t stake) { return roundHalfEven(static_cast<double>(stake) * 0.1); }

Shares split(std::int64_t base, std::int64_t clubPercent) {
    if (base <= 0) return {};
    const std::int64_t percent = std::clamp<std::int64_t>(clubPercent, 0, 100);
    // Multiplying before dividing keeps the fraction until the end: a base of 7 at 30 percent
    // gives 210 / 100 = 2 for the club and leaves 5 for the house.
    const std::int64_t club = base * percent / 100;
    return {club, base - club};
}

}  // namespace verdalis::settlement
