// The diagnosis build option (OVRA_FORCE_CR) as a constant, for vector kernels that hand
// every call to their reference twin when it is set.
#pragma once

#ifdef OVRA_FORCE_CR
constexpr bool kForceCR = true;
#else
constexpr bool kForceCR = false;
#endif
