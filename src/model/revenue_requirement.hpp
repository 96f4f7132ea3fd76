// What an economy's budget must raise, and whether any allocation can.
//
// An economy file's requirement is its own: `budget.revenue` per couple
// times the economy's total mass, sum m (y1 + y2 - c) >= revenue * sum m.
// The built-in economy's optimum at the program's 10 classes is held to
// what the program's linear benchmark raises instead (linear_benchmark.hpp):
// its result is set beside the program's, whose improvement stage keeps
// the budget of that benchmark unchanged, so both solve for the same budget.
#pragma once

#include <string>

#include "model/economy.hpp"

namespace coupletax {

// revenue * total mass: exact when no revenue is required (0 * m is 0).
double required_revenue(const Economy& economy);

// What no allocation reaches: every spouse working the most hours a bundle
// may ask (MAX_HOURS) and no couple consuming anything, sum m 0.99 (w1 + w2).
// A feasible bundle consumes something, so every allocation raises less.
double revenue_ceiling(const Economy& economy);

// Empty when some allocation can raise the required revenue; otherwise why
// none can, in one clause for the tools' messages.
std::string revenue_infeasibility(const Economy& economy);

}  // namespace coupletax
