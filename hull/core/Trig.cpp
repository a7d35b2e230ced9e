#include "hull/core/Trig.h"

#include <cmath>

namespace hullsmith {

// Placeholder until the correctly rounded routine lands.
double RoundedSin(double x) { return std::sin(x); }
double RoundedCos(double x) { return std::cos(x); }

}  // namespace hullsmith
