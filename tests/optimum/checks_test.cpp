// The checks made of a solve's allocation, on allocations built by hand:
// the conditions that rest on the continuation of the leisure term, and the
// wife's wedge pattern with its rank correlation.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "model/household.hpp"
#include "optimum/optimum_check.hpp"
#include "optimum/wedge_pattern.hpp"

namespace coupletax {
namespace {

// A 2 x 2 economy (husband wages 1 and 2, wife wages 0.5 and 1) in which
// type (2, 1)'s husband earns 1.0: all of the time of the husband of type
// (1, 1), past the model's 0.99, so the condition of (1, 1) towards (2, 1)
// rests on the continuation.  Its consumption is chosen to make that
// condition bind (slack 0) or hold with room (slack 0.01).
TEST(ContinuationCheck, FindsAConditionThatBindsOnlyThroughTheContinuation) {
    const PlanningProblem p =
        make_planning_problem(economy_with_classes(2), IncentiveScope::neighbours, 0.0, 0.0);
    for (const double slack : {0.0, 1e-8, 0.01}) {
        std::vector<double> x = {0.3, 0.3, 0.1,   // (1, 1)
                                 0.3, 0.3, 0.1,   // (1, 2): better off than (1, 1)
                                 0.0, 1.0, 0.0,   // (2, 1): consumption set below
                                 0.5, 1.0, 0.3};  // (2, 2)
        const double own = bundle_utility(1.0, 0.5, {x[0], x[1], x[2]});
        // ln c + phi(1.0) + ln(1 - 0) = own - slack, phi(1.0) = ln 0.01 - 1 - 0.5.
        x[6] = std::exp(own - slack - (std::log(0.01) - 1.5));
        const ContinuationCheck check = check_continuation(p, x.data());
        EXPECT_GE(check.conditions, 1) << slack;
        EXPECT_EQ(check.binding, slack <= BINDING_SLACK ? 1 : 0) << slack;
        // The model itself has no such condition: the verifier sees the
        // bundle as out of (1, 1)'s reach.
        EXPECT_EQ(bundle_utility(1.0, 0.5, {x[6], x[7], x[8]}), INFEASIBLE);
    }
}

// Wife class 1 of a 3 x 3 economy (wage 1/3) with her wedge falling, tied
// and rising down the column, and a wife who does not work in wife class 2.
TEST(WedgePattern, CountsStepsDownAColumnAndLeavesNonWorkersOut) {
    TypeGrid g = economy_with_classes(3);
    const double w2 = g.wife_wage[1];
    // wedge = 1 - c / (w2 - y2): with y2 = 0.1, c = (1 - wedge) * (w2 - 0.1).
    const double wedges[] = {0.30, 0.20, 0.20 + 1e-8};  // falls, then stays level
    for (int i = 1; i <= 3; ++i) {
        g.bundle(i, 1) = {(1.0 - wedges[i - 1]) * (w2 - 0.1), 0.0, 0.1};
        g.bundle(i, 2) = {0.5, 0.0, 1e-9};           // 0.000000 in the file: not working
        g.bundle(i, 3) = {0.6 - 0.1 * i, 0.0, 0.2};  // less consumption for the same work
    }
    const WedgePattern p = wife_wedge_pattern(g);
    EXPECT_EQ(p.working_wives, 6);
    EXPECT_EQ(p.column_steps, 4);   // two in class 1, two in class 3
    EXPECT_EQ(p.falling_steps, 1);  // class 1: 0.30 to 0.20
    EXPECT_EQ(p.rising_steps, 2);   // class 3: 0.375, 0.5, 0.625
    EXPECT_EQ(p.level_steps, 1);    // class 1: 0.20 to 0.20 + 1e-8
}

}  // namespace
}  // namespace coupletax
