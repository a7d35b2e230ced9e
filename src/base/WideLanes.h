// Whether the scans may use four-wide lanes (AVX), chosen at run time.
//
// Only on x86-64 outside Windows, where the compilers align the stack for
// spilled lanes, and not in the scalar build (HULLSMITH_SCALAR); the wide code is compiled for AVX by a target attribute and
// runs only when the processor has it. Either way every lane rounds each
// product and sum as the plain code does (no fused steps), so the results
// are the same bit for bit.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32) && !defined(HULLSMITH_SCALAR)
#define HULLSMITH_WIDE_LANES 1
#endif

namespace hullsmith {

#if defined(HULLSMITH_WIDE_LANES)
// Whether wide lanes are allowed (FastPaths::wideLanes) and the processor
// has them.
bool HasWideLanes();
#endif

}  // namespace hullsmith
