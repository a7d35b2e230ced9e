/*
 * Checks Dot exactly on one pair: 4 + 10 + 18 = 32.
 */
#include <gtest/gtest.h>

#include "hull/core/Vector3.h"

using namespace hullsmith;

TEST(VectorMath, Placeholder) { EXPECT_EQ(Dot({1, 2, 3}, {4, 5, 6}), 32.0); }
