// Participation: in how many couple types each spouse works.  A spouse
// works when the bundle gives him or her a positive income; the extensive
// margin is where a tax on couples bites hardest (a second earner's
// decision to work at all).
#pragma once

#include <vector>

#include "analysis/type_figures.hpp"

namespace coupletax {

struct Participation {
    int both = 0;
    int husband_only = 0;
    int wife_only = 0;
    int neither = 0;
};

Participation count_participation(const std::vector<TypeFigures>& figures);

}  // namespace coupletax
