/*
 * Converts allocations between the fixed tables and the grid form, one bundle per pair of classes.
 * Both directions run over classes 1 to CLASS_COUNT, so table_of needs a grid with at least that
 * many on each side.
 */
#include "model/type_grid.hpp"

namespace coupletax {

TypeGrid grid_of(const WageTables& wages, const Allocation& allocation) {
    Economy economy = builtin_economy();
    // The wages go in before the move, because the TypeGrid constructor sizes its bundles from the
    // economy it receives.
    economy.husband_wage.assign(wages.husband_wage.begin(), wages.husband_wage.end());
    economy.wife_wage.assign(wages.wife_wage.begin(), wages.wife_wage.end());
    TypeGrid grid(std::move(economy));
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) grid.bundle(i, j) = bundle_of(allocation, i, j);
    }
    return grid;
}

Allocation table_of(const TypeGrid& grid) {
    Allocation allocation;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const Bundle& b = grid.bundle(i, j);
            allocation.consumption[i][j] = b.consumption;
            allocation.husband_income[i][j] = b.husband_income;
            allocation.wife_income[i][j] = b.wife_income;
        }
    }
    return allocation;
}

}  // namespace coupletax
