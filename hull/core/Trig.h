// Sine and cosine that return the correctly rounded double on every build.
//
// The platform libraries disagree in the last bits at some of the angles the
// hull uses (the cone probe and the parallel and bevel angles), which would
// let the same cloud give different hulls on different builds.
#pragma once

namespace hullsmith {

double RoundedSin(double x);
double RoundedCos(double x);

}  // namespace hullsmith
