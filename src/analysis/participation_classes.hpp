// The participation margin's figures per husband class, as data for the
// optimum's summary, the sweep's rows and the report.
#pragma once

#include <vector>

#include "model/participation_grid.hpp"

namespace coupletax {

// A working bundle whose wife's income is below this is one in which she
// works no hours, to the solver's tolerance (its iterates keep incomes off
// their bound of 0 by about 1e-9); the rates below leave such wives out.
inline constexpr double EARNING_FLOOR = 1e-6;

// Per husband class (slot i - 1): the share of couples whose wife works,
// and the mean participation tax rate of working wives who earn (at least
// EARNING_FLOOR), weighted by mass x share; NaN where no such wife.
struct ClassParticipation {
    double share;
    double tax_rate;
    double wedge;  // working_wife_wedge, the same wives and weights
};
std::vector<ClassParticipation> participation_by_class(const ParticipationGrid& grid);
std::vector<double> working_wives_tax_by_class(const ParticipationGrid& grid);

}  // namespace coupletax
