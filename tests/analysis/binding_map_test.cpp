// The directions of binding incentive conditions.

#include "analysis/binding_map.hpp"

#include <gtest/gtest.h>

#include <string>

namespace coupletax {
namespace {

TEST(ReportBindingMap, DirectionOfEachNeighbour) {
    // Type (2, 2) against each of its eight neighbours.
    const struct {
        int p, q;
        Temptation expected;
    } cases[] = {
        {1, 1, Temptation::lower},  {1, 2, Temptation::lower},  {2, 1, Temptation::lower},
        {3, 3, Temptation::higher}, {3, 2, Temptation::higher}, {2, 3, Temptation::higher},
        {1, 3, Temptation::mixed},  {3, 1, Temptation::mixed},
    };
    std::vector<BindingCondition> all;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.p) + "," + std::to_string(c.q));
        EXPECT_EQ(temptation_of({2, 2, c.p, c.q}), c.expected);
        all.push_back({{2, 2, c.p, c.q}});
    }
    all.push_back({{1, 1, 1, 2}});
    const BindingMap map = map_binding(all, 3);
    EXPECT_EQ(map.lower, 3);
    EXPECT_EQ(map.higher, 4);
    EXPECT_EQ(map.mixed, 2);
    EXPECT_EQ(map.at(2, 2), temptation_bit(Temptation::lower) | temptation_bit(Temptation::higher) |
                                temptation_bit(Temptation::mixed));
    EXPECT_EQ(map.at(1, 1), temptation_bit(Temptation::higher));
    EXPECT_EQ(map.at(3, 3), 0u);
}

// A 2 x 2 economy (husband's wages 1 and 2, wife's 0.5 and 1) in which
// (1,1) and (1,2) hold the same bundle, and (2,1) is given just the
// consumption that makes it indifferent to that bundle.  The pooled pair
// binds both ways by construction and must not count as binding between
// bundles; (2,1)'s two conditions do.
TEST(ReportBindingMap, PooledPairsAreCountedApartFromConditionsBetweenBundles) {
    TypeGrid grid = economy_with_classes(2);
    grid.bundle(1, 1) = {0.3, 0.2, 0.1};
    grid.bundle(1, 2) = {0.3, 0.2, 0.1};
    // ln c + ln(1 - 0.6 / 2) = ln 0.3 + ln(1 - 0.2 / 2), the wife's terms equal.
    grid.bundle(2, 1) = {0.3 * 0.9 / 0.7, 0.6, 0.1};
    grid.bundle(2, 2) = {0.85, 0.8, 0.5};
    VerificationRules rules;
    rules.envy_tolerance = 1e-9;
    rules.binding_tolerance = 1e-9;
    rules.lowest_budget = -10.0;
    const Verification v = verify_allocation(grid, rules);
    ASSERT_TRUE(v.verified());
    EXPECT_EQ(v.conditions_binding, 4);
    const BindingMap map = map_binding(v.binding, 2);
    EXPECT_EQ(map.pooled, 2) << "(1,1) with (1,2), both ways";
    EXPECT_EQ(map.lower, 1) << "(2,1) against (1,1)";
    EXPECT_EQ(map.mixed, 1) << "(2,1) against (1,2), a different bundle from its own";
    EXPECT_EQ(map.higher, 0) << "the pooled (1,1) -> (1,2) is not an upward binding";
    EXPECT_EQ(map.distinct(), 2);
    EXPECT_EQ(map.at(1, 1), POOLED_BIT);
    EXPECT_EQ(map.at(1, 2), POOLED_BIT);
    EXPECT_EQ(map.at(2, 1), temptation_bit(Temptation::lower) | temptation_bit(Temptation::mixed));
    EXPECT_EQ(map.at(2, 2), 0u);
}

}  // namespace
}  // namespace coupletax
