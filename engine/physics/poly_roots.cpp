#include "engine/physics/poly_roots.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace verdalis::physics {

double evalPoly(const double* c, int degree, double t) {
    double v = c[degree];
    for (int i = degree - 1; i >= 0; --i) v = v * t + c[i];
    return v;
}

namespace {

double evalDerivative(const double* c, int degree, double t) {
    double v = degree * c[degree];
    for (int i = degree - 1; i >= 1; --i) v = v * t + i * c[i];
    return v;
}

// Root of a polynomial monotone on [a, b] with f(a) and f(b) of opposite signs.
double polishBracketed(const double* c, int degree, double a, double b, double fa) {
    double x = 0.5 * (a + b);
    for (int iter = 0; iter < 200; ++iter) {
        double f = evalPoly(c, degree, x);
        if (f == 0.0) return x;
        if ((f < 0) == (fa < 0)) {
            a = x;
            fa = f;
        } else {
            b = x;
        }
        double width = b - a;
        if (!(width > 4.0 * 2.220446049250313e-16 * std::max(std::fabs(a), std::fabs(b))) || width < 1e-300)
            break;
        double df = evalDerivative(c, degree, x);
        double next = df != 0.0 ? x - f / df : 0.5 * (a + b);
        if (!(next > a && next < b)) next = 0.5 * (a + b);
        // Newton that barely moves is converged; one more bisection-safe step confirms the bracket.
        if (next == x) break;
        x = next;
    }
    return x;
}

int quadraticRoots(double c0, double c1, double c2, double lo, double hi, double* out) {
    double r[2];
    int n = 0;
    if (c2 == 0.0) {
        if (c1 == 0.0) return 0;
        r[n++] = -c0 / c1;
    } else {
        double disc = c1 * c1 - 4.0 * c2 * c0;
        if (disc < 0.0) return 0;
        double s = std::sqrt(disc);
        double q = -0.5 * (c1 + (c1 < 0 ? -s : s));
        if (q == 0.0) {
            r[n++] = 0.0;  // c1 == c0 == 0: double root at zero
        } else {
            r[n++] = q / c2;
            double other = c0 / q;
            if (other != r[0]) r[n++] = other;
        }
        if (n == 2 && r[1] < r[0]) std::swap(r[0], r[1]);
    }
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (r[i] >= lo && r[i] <= hi) out[count++] = r[i];
    return count;
}

}  // namespace

int realRootsInRange(const double* cIn, int degree, double lo, double hi, double* roots) {
    while (degree > 0 && cIn[degree] == 0.0) --degree;
    if (degree <= 0 || !(lo <= hi)) return 0;
    if (degree <= 2) return quadraticRoots(cIn[0], cIn[1], degree == 2 ? cIn[2] : 0.0, lo, hi, roots);

    double deriv[4];
    for (int i = 0; i < degree; ++i) deriv[i] = (i + 1) * cIn[i + 1];
    double points[6];
    int np = 0;
    points[np++] = lo;
    double crit[4];
    int nc = realRootsInRange(deriv, degree - 1, lo, hi, crit);
    for (int i = 0; i < nc; ++i)
        if (crit[i] > points[np - 1]) points[np++] = crit[i];
    if (hi > points[np - 1]) points[np++] = hi;

    int count = 0;
    auto push = [&](double r) {
        if (count == 0 || r > roots[count - 1]) roots[count++] = r;
    };
    double fa = evalPoly(cIn, degree, points[0]);
    for (int i = 0; i + 1 < np; ++i) {
        double a = points[i], b = points[i + 1];
        double fb = evalPoly(cIn, degree, b);
        if (fa == 0.0) {
            push(a);
        } else if (fb != 0.0 && ((fa < 0) != (fb < 0))) {
            push(polishBracketed(cIn, degree, a, b, fa));
        }
        fa = fb;
    }
    if (fa == 0.0) push(points[np - 1]);
    return count;
}

double firstSignChange(const double* cIn, int degree, double lo, double hi, bool downwards) {
    const double never = std::numeric_limits<double>::infinity();
    while (degree > 0 && cIn[degree] == 0.0) --degree;
    if (degree <= 0 || !(lo <= hi)) return never;
    // Bernstein coefficients on [lo, hi] bound the polynomial there: all of one sign and no crossing can
    // start from that side. Most pairs of balls whose paths come near but never touch end here.
    if (degree == 4 && lo == 0.0 && std::isfinite(hi)) {
        double h = hi, a0 = cIn[0], a1 = cIn[1] * h, a2 = cIn[2] * h * h, a3 = cIn[3] * h * h * h,
               a4 = cIn[4] * h * h * h * h;
        double b[5] = {a0, a0 + a1 / 4, a0 + a1 / 2 + a2 / 6, a0 + 3 * a1 / 4 + a2 / 2 + a3 / 4,
                       a0 + a1 + a2 + a3 + a4};
        double lowest = b[0], highest = b[0];
        for (double v : b) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        if (downwards ? lowest > 0 : highest < 0) return never;
    }
    double crit[4];
    int nc = 0;
    if (degree >= 2) {
        double deriv[4];
        for (int i = 0; i < degree; ++i) deriv[i] = (i + 1) * cIn[i + 1];
        nc = realRootsInRange(deriv, degree - 1, lo, hi, crit);
    }
    double a = lo, fa = evalPoly(cIn, degree, lo);
    for (int k = 0; k <= nc; ++k) {
        double b = k < nc ? crit[k] : hi;
        if (!(b > a)) continue;
        double fb = evalPoly(cIn, degree, b);
        bool change = downwards ? (fa > 0 && (fb < 0 || (fb == 0 && k == nc)))
                                : (fa < 0 && (fb > 0 || (fb == 0 && k == nc)));
        if (change) return fb == 0 ? b : polishBracketed(cIn, degree, a, b, fa);
        a = b;
        fa = fb;
    }
    return never;
}

int solveQuartic(double a, double b, double c, double d, double e, double roots[4]) {
    double coeffs[5] = {e, d, c, b, a};
    int degree = 4;
    while (degree > 0 && coeffs[degree] == 0.0) --degree;
    if (degree == 0) return 0;
    // Cauchy's bound: every root lies within 1 + max |c_i / c_n|.
    double bound = 0.0;
    for (int i = 0; i < degree; ++i) bound = std::max(bound, std::fabs(coeffs[i] / coeffs[degree]));
    bound += 1.0;
    return realRootsInRange(coeffs, degree, -bound, bound, roots);
}

}  // namespace verdalis::physics
