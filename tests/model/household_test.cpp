#include "model/household.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "model/builtin_economy.hpp"

namespace coupletax {
namespace {

// The feasible set is closed: its bounds score like any interior choice, and
// the first double beyond any bound is ruled out.  A ruled-out choice must
// come back as exactly INFEASIBLE without a logarithm being taken, so that
// c <= 0 or hours of 1 raise no floating-point exception.
TEST(HouseholdUtility, FeasibleSetBoundsAndNoLogarithmOfAnInfeasibleChoice) {
    struct Case {
        const char* what;
        double c;
        double h1;
        double h2;
        bool feasible;
    };
    const double below_min_c = std::nextafter(MIN_CONSUMPTION, 0.0);
    const double below_zero = std::nextafter(0.0, -1.0);
    const double above_max_h = std::nextafter(MAX_HOURS, 1.0);
    const Case cases[] = {
        {"lowest consumption, husband idle, wife at most hours", 0.01, 0.0, 0.99, true},
        {"husband at most hours, wife idle", 0.01, 0.99, 0.0, true},
        {"interior choice", 1.0, 0.5, 0.25, true},
        {"consumption just below the minimum", below_min_c, 0.0, 0.0, false},
        {"husband's hours just below 0", 1.0, below_zero, 0.0, false},
        {"wife's hours just below 0", 1.0, 0.0, below_zero, false},
        {"husband's hours just above the maximum", 1.0, above_max_h, 0.0, false},
        {"wife's hours just above the maximum", 1.0, 0.0, above_max_h, false},
        {"zero consumption", 0.0, 0.0, 0.0, false},
        {"negative consumption", -1.0, 0.0, 0.0, false},
        {"husband works the whole endowment", 1.0, 1.0, 0.0, false},
        {"wife works the whole endowment", 1.0, 0.0, 1.0, false},
        {"wife works more than the endowment", 1.0, 0.0, 2.0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::feclearexcept(FE_ALL_EXCEPT);
        const double u = household_utility(k.c, k.h1, k.h2);
        EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID));
        if (k.feasible) {
            ASSERT_TRUE(std::isfinite(u));
            EXPECT_NE(u, INFEASIBLE);
            EXPECT_NEAR(u, std::log(k.c) + std::log(1.0 - k.h1) + std::log(1.0 - k.h2), 1e-12);
        } else {
            EXPECT_EQ(u, INFEASIBLE);
        }
    }
}

TEST(HouseholdUtility, IdleSpousesAddNothing) {
    for (const double c : {0.01, 0.17, 1.0, 3.5}) {
        EXPECT_EQ(household_utility(c, 0.0, 0.0), std::log(c)) << "c = " << c;
    }
}

// One row per case of the hours choice: both work, husband alone, wife
// alone, and two ways of neither working (one through an interior value of
// exactly 0 for the husband, which counts as non-negative).
TEST(HoursChoice, InteriorOneEarnerAndCornerCases) {
    struct Case {
        const char* what;
        double a1;
        double a2;
        double transfer;
        double husband;
        double wife;
    };
    const Case cases[] = {
        {"both work a third", 1.0, 1.0, 0.0, 1.0 / 3.0, 1.0 / 3.0},
        {"husband alone", 1.0, 0.1, 0.5, 0.25, 0.0},
        {"wife alone", 0.1, 1.0, 0.5, 0.0, 0.25},
        {"husband's interior hours exactly 0, then neither", 0.5, 0.25, 0.75, 0.0, 0.0},
        {"neither", 0.25, 0.5, 1.0, 0.0, 0.0},
    };
    const auto expect_hours = [](double actual, double expected) {
        if (expected == 0.0) {
            EXPECT_EQ(actual, 0.0);
        } else {
            EXPECT_NEAR(actual, expected, 1e-15);
        }
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const HoursChoice hours = choose_hours(k.a1, k.a2, k.transfer);
        expect_hours(hours.husband, k.husband);
        expect_hours(hours.wife, k.wife);
        EXPECT_EQ(husband_hours(k.a1, k.a2, k.transfer), hours.husband);
        EXPECT_EQ(wife_hours(k.a1, k.a2, k.transfer), hours.wife);
    }
}

// The wage classes are correctly rounded products of the class index, which
// a running sum of the class step is not.
TEST(WageTables, EntriesAreProductsNotRunningSums) {
    WageTables w;
    fill_wage_tables(w);
    EXPECT_EQ(w.wife_wage[10], 1.0);
    EXPECT_EQ(w.husband_wage[10], 2.0);
    EXPECT_EQ(w.husband_wage[3], 3 * 0.2);
    EXPECT_EQ(w.husband_wage[3], std::nextafter(0.6, 1.0));
    EXPECT_EQ(w.wife_wage[3], std::nextafter(0.3, 1.0));
    double running = 0.0;
    for (int j = 1; j <= CLASS_COUNT; ++j) running += 0.1;
    EXPECT_NE(running, w.wife_wage[10]);
}

}  // namespace
}  // namespace coupletax
