#include "engine/physics/poly_roots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace verdalis::physics {
namespace {

// Expands (t - r0)(t - r1)... times `lead` into coefficients lowest power first.
std::vector<double> fromRoots(const std::vector<double>& roots, double lead = 1.0) {
    std::vector<double> c{lead};
    for (double r : roots) {
        std::vector<double> next(c.size() + 1, 0.0);
        for (std::size_t i = 0; i < c.size(); ++i) {
            next[i + 1] += c[i];
            next[i] -= r * c[i];
        }
        c = next;
    }
    return c;
}

struct QuarticCase {
    std::string name;
    double a, b, c, d, e;          // a t^4 + b t^3 + c t^2 + d t + e
    std::vector<double> expected;  // real roots, ascending
    double relTol;
};

std::vector<QuarticCase> hardCases() {
    std::vector<QuarticCase> out;
    auto add = [&](std::string name, std::vector<double> roots, std::vector<double> extraQuadratic,
                   std::vector<double> expected, double tol) {
        // extraQuadratic: coefficients {c0, c1, c2} of a factor without real roots, or empty.
        std::vector<double> c = fromRoots(roots);
        if (!extraQuadratic.empty()) {
            std::vector<double> prod(c.size() + 2, 0.0);
            for (std::size_t i = 0; i < c.size(); ++i)
                for (std::size_t j = 0; j < 3; ++j) prod[i + j] += c[i] * extraQuadratic[j];
            c = prod;
        }
        c.resize(5, 0.0);
        out.push_back({name, c[4], c[3], c[2], c[1], c[0], expected, tol});
    };
    add("four distinct", {1, 2, 3, 4}, {}, {1, 2, 3, 4}, 1e-13);
    add("spread over twelve decades", {1e-6, 1, 1e3, 1e6}, {}, {1e-6, 1, 1e3, 1e6}, 1e-9);
    // Roots 1e-6 apart are conditioned to about eps / 1e-6 by the rounded coefficients alone.
    add("two close roots", {1, 1 + 1e-6, 2, 3}, {}, {1, 1 + 1e-6, 2, 3}, 1e-8);
    add("negative and positive", {-7.5, -0.25, 0.125, 9}, {}, {-7.5, -0.25, 0.125, 9}, 1e-13);
    add("two real, two complex", {0.5, -2}, {1, 0, 1}, {-2, 0.5}, 1e-13);
    add("no real root", {}, {1, 0, 1}, {}, 0);
    add("exact double root", {2, 2, 3, -1}, {}, {-1, 2, 3}, 1e-12);
    // Roots of a contact quartic: tiny leading coefficient next to order-one terms.
    out.push_back({"tiny leading coefficient", 1e-14, 0, 1, -3, 2, {1, 2}, 1e-9});
    out.push_back({"quadratic in disguise", 0, 0, 1, -5, 6, {2, 3}, 1e-14});
    out.push_back({"linear", 0, 0, 0, 2, -1, {0.5}, 1e-15});
    return out;
}

TEST(QuarticSolver, FindsKnownRootsOfHardCases) {
    for (const QuarticCase& k : hardCases()) {
        double roots[4];
        int n = solveQuartic(k.a, k.b, k.c, k.d, k.e, roots);
        // Very large roots of the tiny-leading case lie near +-1e7; only the moderate ones are checked.
        std::vector<double> found;
        for (int i = 0; i < n; ++i)
            if (std::fabs(roots[i]) < 1e6 * 1.5) found.push_back(roots[i]);
        ASSERT_EQ(found.size(), k.expected.size()) << k.name;
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(found[i], k.expected[i], k.relTol * std::max(1.0, std::fabs(k.expected[i])))
                << k.name;
    }
}

TEST(QuarticSolver, RootsInRangeAreAscendingAndClipped) {
    std::vector<double> c = fromRoots({-1, 0.25, 0.75, 5});
    double roots[4];
    int n = realRootsInRange(c.data(), 4, 0.0, 1.0, roots);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(roots[0], 0.25, 1e-15);
    EXPECT_NEAR(roots[1], 0.75, 1e-15);
    EXPECT_EQ(realRootsInRange(c.data(), 4, 1.0, 4.0, roots), 0);
}

TEST(QuarticSolver, FirstSignChangeInEitherDirection) {
    std::vector<double> four = fromRoots({1, 2, 3, 4});  // positive before 1, negative between 1 and 2...
    std::vector<double> touch = fromRoots({2, 2}, 1.0);  // (t - 2)^2 touches zero without crossing
    touch.resize(5, 0.0);
    const double never = std::numeric_limits<double>::infinity();
    struct Case {
        const std::vector<double>* poly;
        double lo, hi;
        bool downwards;
        double expected;
    };
    const Case cases[] = {
        {&four, 0, 10, true, 1},      {&four, 0, 10, false, 2},     {&four, 1.5, 10, true, 3},
        {&four, 0, 0.5, true, never}, {&touch, 0, 10, true, never}, {&touch, 0, 10, false, never},
    };
    for (const Case& k : cases) {
        double t = firstSignChange(k.poly->data(), 4, k.lo, k.hi, k.downwards);
        if (k.expected == never)
            EXPECT_EQ(t, never);
        else
            EXPECT_NEAR(t, k.expected, 1e-14);
    }
}

TEST(QuarticSolver, ResidualIsAtRoundingLevelOnRandomContacts) {
    // Quartics shaped like two balls' squared distance minus the contact distance, many draws.
    std::uint64_t state = 88172645463325252ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    };
    for (int k = 0; k < 2000; ++k) {
        double px = 3 * next(), py = 3 * next(), vx = 30 * next(), vy = 30 * next(), ax = 13 * next(),
               ay = 13 * next();
        double c[5] = {px * px + py * py - 0.1444, 2 * (vx * px + vy * py),
                       vx * vx + vy * vy + (ax * px + ay * py), (ax * vx + ay * vy),
                       0.25 * (ax * ax + ay * ay)};
        double roots[4];
        int n = realRootsInRange(c, 4, 0.0, 10.0, roots);
        for (int i = 0; i < n; ++i) {
            double scale = std::fabs(c[0]) + std::fabs(c[1] * roots[i]) +
                           std::fabs(c[2] * roots[i] * roots[i]) +
                           std::fabs(c[3] * roots[i] * roots[i] * roots[i]) +
                           std::fabs(c[4] * roots[i] * roots[i] * roots[i] * roots[i]);
            EXPECT_LE(std::fabs(evalPoly(c, 4, roots[i])), 1e-13 * scale) << "draw " << k;
        }
    }
}

}  // namespace
}  // namespace verdalis::physics
