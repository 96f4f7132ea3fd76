// Pooling: couple types that receive the very same bundle.  A schedule
// that pools types does not tell them apart: they consume the same and
// each spouse earns the same, whatever their wages.  Bundles count as the
// same only when all three numbers are exactly equal, as the file states
// them; no tolerance, since a bundle that differs in the sixth decimal is
// a different point of the schedule.
#pragma once

#include <vector>

#include "analysis/type_figures.hpp"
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

Pooling find_pooling(const std::vector<TypeFigures>& figures);

}  // namespace coupletax
