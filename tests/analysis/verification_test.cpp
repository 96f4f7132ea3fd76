// The verifier on economies of any size: the wage grid, the conditions it
// counts, and what it reports for bundles broken on purpose.

#include "analysis/verification.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "test_support.hpp"

namespace coupletax {
namespace {

TEST(Verification, TenClassEconomyHasTheProgramsWagesToTheBit) {
    const TypeGrid grid = economy_with_classes(CLASS_COUNT);
    const WageTables& wages = testing::builtin_wages();
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        EXPECT_EQ(grid.husband_wage[static_cast<std::size_t>(k)], wages.husband_wage[k]) << k;
        EXPECT_EQ(grid.wife_wage[static_cast<std::size_t>(k)], wages.wife_wage[k]) << k;
    }
}

TEST(Verification, CountsNeighbourAndAllPairConditionsOnTheProgramsResult) {
    const TypeGrid grid =
        grid_of(testing::builtin_wages(), testing::builtin_improved_run().allocation);
    VerificationRules rules;  // exact: full-precision values, no tolerance
    rules.lowest_budget = -1e-6;
    const Verification neighbours = verify_allocation(grid, rules);
    EXPECT_TRUE(neighbours.verified()) << neighbours.violations.front().description;
    EXPECT_EQ(neighbours.feasible_bundles, 100);
    EXPECT_EQ(neighbours.conditions_checked, 684);
    EXPECT_LE(neighbours.largest_envy, 0.0);
    EXPECT_EQ(neighbours.budget, testing::budget_total(testing::builtin_improved_run().allocation));

    rules.scope = IncentiveScope::all_pairs;
    const Verification all = verify_allocation(grid, rules);
    EXPECT_EQ(all.conditions_checked, 9900);
    EXPECT_GE(all.largest_envy, neighbours.largest_envy);
}

// A 2 x 2 economy in which type (2,2) holds the bundle that type (1,1)
// wants, type (1,2) cannot live on its bundle, and the budget runs a
// deficit: each fault is reported once, in grid order, budget last.
TEST(Verification, ReportsEachFaultOfASmallEconomyInOrder) {
    TypeGrid grid = economy_with_classes(2);
    grid.bundle(1, 1) = {0.20, 0.10, 0.05};
    grid.bundle(1, 2) = {0.005, 0.0, 0.0};  // consumption below 0.01
    grid.bundle(2, 1) = {0.30, 0.40, 0.0};
    grid.bundle(2, 2) = {0.90, 0.10, 0.05};  // the same work, far more consumption
    VerificationRules rules;
    const Verification r = verify_allocation(grid, rules);
    ASSERT_FALSE(r.verified());
    ASSERT_GE(r.violations.size(), 3U);
    EXPECT_EQ(r.violations.front().kind, Violation::Kind::infeasible);
    EXPECT_EQ(r.violations.front().i, 1);
    EXPECT_EQ(r.violations.front().j, 2);
    EXPECT_EQ(r.feasible_bundles, 3);
    EXPECT_EQ(r.violations.back().kind, Violation::Kind::budget);
    bool one_one_envies_two_two = false;
    for (const Violation& v : r.violations) {
        if (v.kind == Violation::Kind::envy && v.i == 1 && v.j == 1 && v.p == 2 && v.q == 2)
            one_one_envies_two_two = true;
    }
    EXPECT_TRUE(one_one_envies_two_two);
    // A 2 x 2 grid: every type neighbours every other, so both rules count
    // the same 3 conditions for each of the 3 feasible types.
    EXPECT_EQ(r.conditions_checked, 9);
    rules.scope = IncentiveScope::all_pairs;
    EXPECT_EQ(verify_allocation(grid, rules).conditions_checked, 9);
}

TEST(Verification, BudgetLimitsAreInclusiveAndRejectNotANumber) {
    TypeGrid grid = economy_with_classes(1);
    grid.bundle(1, 1) = {0.5, 0.75, 0.25};  // surplus exactly 0.5
    VerificationRules rules;
    rules.lowest_budget = 0.5;
    EXPECT_TRUE(verify_allocation(grid, rules).verified());
    rules.lowest_budget = std::nextafter(0.5, 1.0);
    EXPECT_FALSE(verify_allocation(grid, rules).verified());
    rules.lowest_budget = -1.0;
    rules.highest_budget = 0.25;
    EXPECT_FALSE(verify_allocation(grid, rules).verified());
    grid.bundle(1, 1).husband_income = std::numeric_limits<double>::quiet_NaN();
    rules.highest_budget = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(verify_allocation(grid, rules).verified());
}

}  // namespace
}  // namespace coupletax

namespace coupletax {
namespace {

// The pass over the types shared out among threads gives the one pass's
// result field by field: counts, the largest envy to the bit, and every
// violation and binding condition in grid order.  Random bundles (some
// infeasible, many envied, some exactly alike) on a grid whose husband
// classes do not divide evenly among the threads.
TEST(Verification, AnyNumberOfThreadsGivesTheSinglePassToTheBit) {
    TypeGrid grid = economy_with_classes(11);
    std::uint64_t state = 12345;
    const auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int i = 1; i <= 11; ++i) {
        for (int j = 1; j <= 11; ++j) {
            const double w1 = grid.husband_wage[static_cast<std::size_t>(i)];
            const double w2 = grid.wife_wage[static_cast<std::size_t>(j)];
            grid.bundle(i, j) = {0.005 + uniform(), uniform() * w1, uniform() * w2};
        }
    }
    grid.bundle(3, 4) = grid.bundle(3, 5);  // alike bundles: binding, same bundle
    for (const IncentiveScope scope : {IncentiveScope::neighbours, IncentiveScope::all_pairs}) {
        VerificationRules rules;
        rules.scope = scope;
        rules.envy_tolerance = 0.05;
        rules.binding_tolerance = 0.05;
        rules.threads = 1;
        const Verification one = verify_allocation(grid, rules);
        ASSERT_GT(one.conditions_violated, 10);
        ASSERT_GT(one.conditions_binding, 10);
        ASSERT_LT(one.feasible_bundles, 121);
        for (const unsigned threads : {2U, 3U, 4U, 11U, 40U}) {
            rules.threads = threads;
            const Verification many = verify_allocation(grid, rules);
            EXPECT_EQ(many.feasible_bundles, one.feasible_bundles) << threads;
            EXPECT_EQ(many.conditions_checked, one.conditions_checked) << threads;
            EXPECT_EQ(many.conditions_violated, one.conditions_violated) << threads;
            EXPECT_EQ(many.conditions_binding, one.conditions_binding) << threads;
            EXPECT_EQ(std::memcmp(&many.largest_envy, &one.largest_envy, sizeof(double)), 0);
            EXPECT_EQ(many.budget, one.budget);
            ASSERT_EQ(many.violations.size(), one.violations.size()) << threads;
            for (std::size_t k = 0; k < one.violations.size(); ++k)
                EXPECT_EQ(many.violations[k].description, one.violations[k].description) << k;
            ASSERT_EQ(many.binding.size(), one.binding.size()) << threads;
            for (std::size_t k = 0; k < one.binding.size(); ++k) {
                const BindingCondition& a = many.binding[k];
                const BindingCondition& b = one.binding[k];
                EXPECT_TRUE(a.i == b.i && a.j == b.j && a.p == b.p && a.q == b.q &&
                            a.same_bundle == b.same_bundle)
                    << k;
            }
        }
    }
}

}  // namespace
}  // namespace coupletax
