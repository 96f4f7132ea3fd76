// Whether the grid benchmark's best rate pair lies on the edge of the
// program's 10-40 % grid: its gain over the benchmark then partly measures
// where the grid ends, not what a linear tax can do.
#pragma once

#include <string>

namespace coupletax {

// "" when neither rate lies on the grid's edge; otherwise which spouse's
// rate lies on which edge, e.g. "husband's rate at the grid's upper edge
// (40 %)".
std::string grid_edge_note(double husband_rate, double wife_rate);

}  // namespace coupletax
