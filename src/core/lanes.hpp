// Two doubles handled as one vector (GCC and Clang vector extensions, SSE2
// on x86-64), and the all-ones / all-zeros masks that comparing two of them
// gives.  Each lane does exactly the IEEE arithmetic of the scalar code it
// replaces: the lanes add speed, never a different last bit.
#pragma once

#include <cstdint>

namespace coupletax {

using Lanes = double __attribute__((vector_size(16)));
using LaneMask = std::int64_t __attribute__((vector_size(16)));
inline constexpr int LANE_WIDTH = 2;

static_assert(sizeof(Lanes) == LANE_WIDTH * sizeof(double));
static_assert(sizeof(LaneMask) == sizeof(Lanes));

}  // namespace coupletax
