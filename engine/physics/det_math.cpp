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
    // Taylor series to x^25 / x^24 in Horner form (remainder below 1e-17 for |x| <= 2); the coefficients
    // are the same rounded constants everywhere.
    constexpr double kSin[13] = {1.0,
                                 -1.0 / 6,
                                 1.0 / 120,
                                 -1.0 / 5040,
                                 1.0 / 362880,
                                 -1.0 / 39916800,
                                 1.0 / 6227020800,
                                 -1.0 / 1307674368000,
                                 1.0 / 355687428096000,
                                 -1.0 / 121645100408832000,
                                 1.0 / 51090942171709440000.0,
                                 -1.0 / 25852016738884976640000.0,
                                 1.0 / 15511210043330985984000000.0};
    constexpr double kCos[13] = {1.0,
                                 -1.0 / 2,
                                 1.0 / 24,
                                 -1.0 / 720,
                                 1.0 / 40320,
                                 -1.0 / 3628800,
                                 1.0 / 479001600,
                                 -1.0 / 87178291200,
                                 1.0 / 20922789888000,
                                 -1.0 / 6402373705728000,
                                 1.0 / 2432902008176640000.0,
                                 -1.0 / 1124000727777607680000.0,
                                 1.0 / 620448401733239439360000.0};
    double x2 = x * x;
    double sp = kSin[12], cp = kCos[12];
    for (int n = 11; n >= 0; --n) {
        sp = sp * x2 + kSin[n];
        cp = cp * x2 + kCos[n];
    }
    double sSum = sp * x, cSum = cp;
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
