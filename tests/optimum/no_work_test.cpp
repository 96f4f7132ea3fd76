// Bundles made one where the solver has left alike types (the conditions
// between them held without the margin) a hair apart.

#include "optimum/no_work.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "optimum/planning_problem.hpp"

namespace coupletax {
namespace {

// One husband class and three wife classes: the neighbours' conditions join
// types 0 and 1, and 1 and 2, not 0 and 2.  Type t's bundle is type 0's
// moved by t steps in every variable.  Within the pooling distance (1e-8)
// the three alike types form one group, through type 1, and take type 0's
// bundle; 1e-6 apart they stay as they are, and so do types whose
// conditions keep the margin, however close.
TEST(PoolAlikeBundles, MergesAlikeBundlesWithinTheDistanceOnly) {
    Economy e;
    e.husband_wage = {0.0, 1.0};
    e.wife_wage = {0.0, 0.5, 1.0, 1.5};
    struct Case {
        const char* name;
        double step;
        bool alike;
        int pooled;
    };
    const Case cases[] = {{"1e-10 apart, alike", 1e-10, true, 2},
                          {"1e-6 apart, alike", 1e-6, true, 0},
                          {"1e-10 apart, with the margin", 1e-10, false, 0}};
    for (const Case& c : cases) {
        PlanningProblem p = make_planning_problem(e, IncentiveScope::neighbours, 0.0, 1e-10);
        ASSERT_EQ(p.conditions.size(), 4U);
        p.without_margin.assign(p.conditions.size(), c.alike);
        const std::vector<double> first = {0.5, 0.2, 0.1};
        std::vector<double> x;
        for (int t = 0; t < 3; ++t) {
            for (const double v : first) x.push_back(v + t * c.step);
        }
        const std::vector<double> before = x;
        EXPECT_EQ(pool_alike_bundles(p, x), c.pooled) << c.name;
        for (std::size_t v = 0; v < x.size(); ++v) {
            EXPECT_EQ(x[v], c.pooled == 0 ? before[v] : first[v % 3]) << c.name << ", " << v;
        }
    }
}

}  // namespace
}  // namespace coupletax
