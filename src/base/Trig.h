// Sine and cosine that return the correctly rounded double on every build.
//
// The platform libraries disagree in the last bits at some of the angles the
// hull uses (the cone probe and the parallel and bevel angles), which would
// let the same cloud give different hulls on different builds.
//
// Both return sin(x) or cos(x) rounded to the nearest double (ties to even)
// for every finite x, using double arithmetic only (no libm, no fused
// multiply-add), so the bits are the same wherever doubles are IEEE. The
// internal accuracy is about 2^-100, so only an argument whose exact result
// lay that close to a rounding boundary could round differently; none is known.
// Special values: sin(+-0) = +-0, cos(+-0) = 1, and NaN for NaN or infinite x.
// Arguments above 2^20 in magnitude take a slower, equally exact reduction.
#pragma once

namespace hullsmith {

// Degrees to radians as the hull's angles use it: float(pi) / 180, in double.
constexpr double kDegreesToRadians = 0.017453293005625408;

double RoundedSin(double x);
double RoundedCos(double x);

}  // namespace hullsmith
