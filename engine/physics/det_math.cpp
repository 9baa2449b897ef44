#include "engine/physics/det_math.h"

#include <cstdint>
#include <cstring>

namespace verdalis::physics {

namespace {

// 2^k for an integer k within the normal range, built from the exponent bits (exact).
double powerOfTwo(int k) {
    std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
    double out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

}  // namespace

double detExp(double x) {
    if (x > 700.0) x = 700.0;
    if (x < -700.0) x = -700.0;
    // x = k ln2 + r with |r| <= ln2/2; ln2 split in a high part with trailing zeros so k*ln2Hi is exact.
    constexpr double kLn2Hi = 6.93147180369123816490e-01;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kInvLn2 = 1.44269504088896338700e+00;
    double kd = x * kInvLn2;
    int k = static_cast<int>(kd < 0 ? kd - 0.5 : kd + 0.5);
    double r = (x - k * kLn2Hi) - k * kLn2Lo;
    // Taylor series to r^13: the remainder is below 1e-17 for |r| <= 0.347.
    double term = 1.0, sum = 1.0;
    for (int n = 1; n <= 13; ++n) {
        term = term * r / n;
        sum += term;
    }
    return sum * powerOfTwo(k);
}

}  // namespace verdalis::physics

namespace verdalis::physics {

void detSinCos(double x, double& s, double& c) {
    int halvings = 0;
    while ((x > 2.0 || x < -2.0) && halvings < 60) {
        x *= 0.5;
        ++halvings;
    }
    double x2 = x * x;
    // Series to x^25 / x^24: remainder below 1e-17 for |x| <= 2.
    double sTerm = x, sSum = x, cTerm = 1.0, cSum = 1.0;
    for (int n = 1; n <= 12; ++n) {
        sTerm = -sTerm * x2 / ((2 * n) * (2 * n + 1));
        cTerm = -cTerm * x2 / ((2 * n - 1) * (2 * n));
        sSum += sTerm;
        cSum += cTerm;
    }
    for (int i = 0; i < halvings; ++i) {
        double s2 = 2.0 * sSum * cSum;
        double c2 = cSum * cSum - sSum * sSum;
        sSum = s2;
        cSum = c2;
    }
    s = sSum;
    c = cSum;
}

}  // namespace verdalis::physics
