// A couple type made by hand for the tests of the schedule's structure:
// its bundle and its gain over the benchmark, everything else zero.
#pragma once

#include "analysis/type_figures.hpp"

namespace coupletax::testing {

inline TypeFigures type(int i, int j, double c, double y1, double y2, double gain = 0.0) {
    TypeFigures f;
    f.husband_class = i;
    f.wife_class = j;
    f.consumption = c;
    f.husband_income = y1;
    f.wife_income = y2;
    f.utility_gain = gain;
    return f;
}

}  // namespace coupletax::testing
