// Pooling: couple types that receive the very same bundle.  A schedule
// that pools types does not tell them apart: they consume the same and
// each spouse earns the same, whatever their wages.  In a result file of
// six decimals bundles count as the same only when all three numbers are
// exactly equal, as the file states them, since a bundle that differs in
// the sixth decimal is a different point of the schedule.  An exact
// optimum's pooled types agree only to the solver's precision: there they
// are the same within POOLING_DISTANCE in each number.
#pragma once

#include <vector>

#include "analysis/type_figures.hpp"
#include "model/bundle.hpp"
#include "model/couple_type.hpp"

namespace coupletax {

struct Pooling {
    int distinct_bundles = 0;
    // The groups of two or more types sharing one bundle, each in grid
    // order, the groups ordered by their first type.
    std::vector<std::vector<CoupleType>> shared;
    int pooled_types() const {
        int n = 0;
        for (const auto& group : shared) n += static_cast<int>(group.size());
        return n;
    }
};

// The distance below which the optimum's solver takes two bundles of types
// that value them alike for one and makes them one (optimum/no_work.hpp):
// its constraint tolerance is 1e-11, and the bundles of a pooled group
// come out within about 1e-9 of each other, those of different groups
// 1e-6 and more apart.  The one home of that tolerance, for the solver and
// for the reading of its files.
inline constexpr double POOLING_DISTANCE = 1e-8;

// Types whose bundles agree within `distance` in each of the three numbers
// (0: exactly equal) with the first bundle of a group join that group.
Pooling find_pooling(const std::vector<TypeFigures>& figures, double distance = 0.0);

// Whether two bundles are one within `distance` in each number.
bool same_bundle(const Bundle& a, const Bundle& b, double distance);

}  // namespace coupletax
