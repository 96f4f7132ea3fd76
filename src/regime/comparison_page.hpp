// The comparison of tax regimes as an HTML page of its own (inline style
// and SVG, no scripts): the table of comparison_summary and a figure of how
// much of the optimum's gain over the grid benchmark each base reaches with
// 1..K brackets (without the optimum, the consumption equivalent against
// the benchmark instead).
#pragma once

#include <string>

#include "regime/comparison.hpp"

namespace coupletax {

std::string comparison_page(const Comparison& c, const std::string& economy_name);

}  // namespace coupletax
