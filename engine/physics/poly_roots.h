#pragma once
// Real roots of polynomials up to degree 4, as the event solver needs them: contact times of two balls
// (quartic), of a ball and a cushion line (quadratic), of a ball and a cushion end or pocket (quartic).
//
// Quadratics use the cancellation-free closed form. Cubics and quartics are isolated by the roots of their
// derivative (found the same way, down to the quadratic), so every root sits alone in an interval where the
// polynomial is monotone, and is then polished by Newton steps that fall back to bisection whenever a step
// leaves the bracket. No trigonometric or cube-root calls: the result is bit-identical across platforms, and
// a bracketed root is accurate to a few ulp of its size even when the closed forms (Ferrari, Cardano) lose
// digits (clustered roots, roots of very different magnitude, tiny leading coefficients).

namespace verdalis::physics {

// Coefficients lowest power first: c[0] + c[1] t + ... + c[degree] t^degree. Leading zeros are allowed
// (the degree drops). Writes the real roots lying in [lo, hi] to `roots` in ascending order and returns how
// many (at most `degree`). A root of even multiplicity is reported only when the polynomial reaches exactly
// zero there or changes sign through rounding; grazing contacts are judged by the caller.
int realRootsInRange(const double* c, int degree, double lo, double hi, double* roots);

// The first t in [lo, hi] where the polynomial changes sign downwards (from positive to negative) or
// upwards, or infinity. Cheaper than all roots: it stops at the first such change and polishes only that
// root. A touch without a change of sign (an even root) is not a crossing.
double firstSignChange(const double* c, int degree, double lo, double hi, bool downwards);

// Every real root of a t^4 + b t^3 + c t^2 + d t + e, ascending; returns the count.
int solveQuartic(double a, double b, double c, double d, double e, double roots[4]);

// Polynomial value and derivative at t (Horner).
double evalPoly(const double* c, int degree, double t);

}  // namespace verdalis::physics
