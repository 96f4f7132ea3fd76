// Hand-made inputs for the steps of a line round: allocations with chosen
// bundles, and screening tables whose chains are known in advance.
#pragma once

#include "core/moves.hpp"
#include "core/screening.hpp"
#include "model/builtin_economy.hpp"

namespace coupletax::testing {

inline void fill(Allocation& a, const Bundle& b) {
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            a.consumption[i][j] = b.consumption;
            a.husband_income[i][j] = b.husband_income;
            a.wife_income[i][j] = b.wife_income;
        }
    }
}

inline void put(Allocation& a, CoupleType t, const Bundle& b) {
    a.consumption[t.i][t.j] = b.consumption;
    a.husband_income[t.i][t.j] = b.husband_income;
    a.wife_income[t.i][t.j] = b.wife_income;
}

// Every move allowed with the same utility, and no incentive condition
// between positions (the adjacent types cannot take each other's bundles).
inline ScreeningTables open_tables(double utility) {
    ScreeningTables s;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        for (int m = 0; m < MOVE_COUNT; ++m) {
            s.move_utility[k][m] = utility;
            s.up_mimic[k][m] = INFEASIBLE;
            s.down_mimic[k][m] = INFEASIBLE;
        }
    }
    return s;
}

// Only the zero move is allowed, at every position, except where opened.
inline ScreeningTables status_quo_tables() {
    ScreeningTables s = open_tables(INFEASIBLE);
    for (int k = 1; k <= CLASS_COUNT; ++k) s.move_utility[k][ZERO_MOVE] = -1.0;
    return s;
}

}  // namespace coupletax::testing
