// The one reference switch. The build option OVRA_FORCE_CR (CMake -DOVRA_FORCE_CR=ON) is
// read here and nowhere else: every vector kernel entry (the *_kernels_v.cpp files) starts
// with `if (kForceCR)` and hands the whole call to its reference twin, so callers always
// call the vector name and never pick a kernel themselves.
#pragma once

#ifdef OVRA_FORCE_CR
constexpr bool kForceCR = true;
#else
constexpr bool kForceCR = false;
#endif
