// The built-in economy: a 10 x 10 grid of couple types, its wages, and the
// fixed-size tables on which the program computes without heap allocation.
//
// A couple type (i, j) pairs a husband of wage class i with a wife of wage
// class j, both 1..CLASS_COUNT.  Every table indexed by class has one spare
// slot in front so that the code can use the classes as they are written in
// the economics: slot 0 is never read or written.
#pragma once

#include <array>
#include <limits>

#include "model/bundle.hpp"

namespace coupletax {

// Every comparison of the search is exact and every sum is evaluated in one
// written order, so the result is reproducible only on IEEE doubles (the
// screening also relies on minus infinity).
static_assert(std::numeric_limits<double>::is_iec559, "the computation needs IEEE doubles");

inline constexpr int CLASS_COUNT = 10;
inline constexpr int CLASS_SLOTS = CLASS_COUNT + 1;  // slot 0 unused, classes 1..10

// Marks a utility, a candidate or a chain value as ruled out.  It is an
// ordinary finite double: it takes part in sums and comparisons like any
// other value and is the starting value of every running maximum.
inline constexpr double INFEASIBLE = -999.0;

// One value per wage class, slot 0 unused.
using ClassTable = std::array<double, CLASS_SLOTS>;
// One value per couple type, indexed [husband class][wife class].
using GridTable = std::array<ClassTable, CLASS_SLOTS>;

struct WageTables {
    ClassTable husband_wage{};
    ClassTable wife_wage{};
};

// Each couple type's consumption and its two spouses' incomes.  Hours are
// never stored: a spouse's hours are an income divided by that spouse's own
// gross wage.
struct Allocation {
    GridTable consumption{};
    GridTable husband_income{};
    GridTable wife_income{};
};

inline Bundle bundle_of(const Allocation& allocation, int i, int j) {
    return {allocation.consumption[i][j], allocation.husband_income[i][j],
            allocation.wife_income[i][j]};
}

// The built-in wage steps.  The wage of a class is the class index times the
// step, a correctly rounded product (3 * 0.2 is 0.6000000000000001, not the
// literal 0.6): a running sum of 0.1 would fall one unit in the last place
// short of 1.0 at the top class.  Every economy given as a count and a step
// forms its wages with class_wage.
inline constexpr double BUILTIN_HUSBAND_STEP = 0.2;
inline constexpr double BUILTIN_WIFE_STEP = 0.1;
constexpr double class_wage(int k, double step) { return k * step; }

inline void fill_wage_tables(WageTables& wages) {
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        wages.husband_wage[i] = class_wage(i, BUILTIN_HUSBAND_STEP);
    }
    for (int j = 1; j <= CLASS_COUNT; ++j) {
        wages.wife_wage[j] = class_wage(j, BUILTIN_WIFE_STEP);
    }
}

}  // namespace coupletax
