// An allocation of an economy: the economy with one bundle per couple type,
// in grid order (husband class outer).  It is the one form of an allocation
// that the analysis, the report and the optimum pass around; the program
// keeps the built-in economy's allocation in fixed tables instead
// (model/builtin_economy.hpp), which grid_of turns into this form.
#pragma once

#include <utility>
#include <vector>

#include "model/builtin_economy.hpp"
#include "model/bundle.hpp"
#include "model/economy.hpp"

namespace coupletax {

struct TypeGrid : Economy {
    std::vector<Bundle> bundles;

    TypeGrid() = default;
    // The economy with every bundle zero.
    TypeGrid(
        Economy economy)  // NOLINT(google-explicit-constructor): an economy is an empty allocation
        : Economy(std::move(economy)), bundles(types(), Bundle{0.0, 0.0, 0.0}) {}

    const Economy& economy() const { return *this; }
    const Bundle& bundle(int i, int j) const { return bundles[index(i, j)]; }
    Bundle& bundle(int i, int j) { return bundles[index(i, j)]; }
};

// The built-in economy with the program's allocation.
TypeGrid grid_of(const WageTables& wages, const Allocation& allocation);

// The program's fixed tables of an allocation of a 10 x 10 economy (the
// built-in one): the inverse of grid_of.
Allocation table_of(const TypeGrid& grid);

}  // namespace coupletax
