#pragma once
// Elementary functions built from IEEE basic operations only, so that every platform computes the same bits
// (libm's exp differs between libraries and architectures). Accuracy is a few ulp, which is ample for
// fitted friction curves; bit-identity, not correct rounding, is the point.

namespace verdalis::physics {

// e^x for x in [-700, 700]; values outside are clamped to that range.
double detExp(double x);

}  // namespace verdalis::physics

namespace verdalis::physics {

// sin and cos of x for |x| <= 2 (Taylor series, a few ulp); larger |x| is reduced by halving and the
// double-angle formulas, which stays deterministic but loses a little accuracy per halving.
void detSinCos(double x, double& s, double& c);

}  // namespace verdalis::physics
