// The verifier on economies of any size: the wage grid, the conditions it
// counts, and what it reports for bundles broken on purpose.

#include "analysis/verification.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model/household.hpp"
#include "model/preferences.hpp"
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

// The same binding conditions, in the same order.
void expect_same_binding(const std::vector<BindingCondition>& found,
                         const std::vector<BindingCondition>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
        const BindingCondition& a = found[k];
        const BindingCondition& b = expected[k];
        EXPECT_TRUE(a.i == b.i && a.j == b.j && a.p == b.p && a.q == b.q &&
                    a.same_bundle == b.same_bundle)
            << k;
    }
}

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
            expect_same_binding(many.binding, one.binding);
        }
    }
}

}  // namespace
}  // namespace coupletax

namespace coupletax {
namespace {

// The all-pairs check taken the plain way: every ordered pair valued one at
// a time with the model's utility, in grid order.
struct PairByPair {
    int feasible_bundles = 0;
    int checked = 0;
    int violated = 0;
    double largest_envy = std::numeric_limits<double>::quiet_NaN();
    std::vector<IncentiveCondition> infeasible;  // (i, j) only
    std::vector<IncentiveCondition> envy;
    std::vector<BindingCondition> binding;
};

PairByPair pair_by_pair(const TypeGrid& g, const VerificationRules& rules) {
    PairByPair plain;
    double largest = -std::numeric_limits<double>::infinity();
    for (int i = 1; i <= g.husband_classes(); ++i) {
        for (int j = 1; j <= g.wife_classes(); ++j) {
            const double w1 = g.husband_wage[static_cast<std::size_t>(i)];
            const double w2 = g.wife_wage[static_cast<std::size_t>(j)];
            const double own = bundle_utility(g.preferences, w1, w2, g.bundle(i, j));
            if (own == INFEASIBLE) {
                plain.infeasible.push_back({i, j, 0, 0});
                continue;
            }
            ++plain.feasible_bundles;
            for (int p = 1; p <= g.husband_classes(); ++p) {
                for (int q = 1; q <= g.wife_classes(); ++q) {
                    if (p == i && q == j) continue;
                    const double gain = bundle_utility(g.preferences, w1, w2, g.bundle(p, q)) - own;
                    ++plain.checked;
                    if (gain > largest) largest = gain;
                    if (gain > rules.envy_tolerance) {
                        ++plain.violated;
                        plain.envy.push_back({i, j, p, q});
                    } else if (std::fabs(gain) <= rules.binding_tolerance) {
                        const Bundle& a = g.bundle(i, j);
                        const Bundle& b = g.bundle(p, q);
                        const bool same = a.consumption == b.consumption &&
                                          a.husband_income == b.husband_income &&
                                          a.wife_income == b.wife_income;
                        plain.binding.push_back({{i, j, p, q}, same});
                    }
                }
            }
        }
    }
    if (plain.checked > 0) plain.largest_envy = largest;
    return plain;
}

// Seven husband and five wife classes of either family with random
// bundles: some types cannot live on their own bundle (too little
// consumption, more than 0.99 hours), many bundles ask the lower classes
// for more than 0.99 hours, some spouses earn nothing, two types hold the
// same bundle.  And a grid where the one feasible type can take no other
// bundle: its largest envy is INFEASIBLE minus its own utility.
std::vector<TypeGrid> all_pairs_fixtures() {
    std::vector<TypeGrid> grids;
    std::uint64_t state = 987654321;
    const auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (const PreferenceFamily family : {PreferenceFamily::log, PreferenceFamily::elastic}) {
        Economy economy;
        economy.husband_wage = {0.0, 0.3, 0.5, 0.8, 1.0, 1.3, 1.6, 2.0};
        economy.wife_wage = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
        economy.preferences.family = family;
        economy.preferences.wife.leisure_weight = 1.4;
        economy.preferences.husband.elasticity = 0.5;
        TypeGrid g(economy);
        for (int i = 1; i <= 7; ++i) {
            for (int j = 1; j <= 5; ++j) {
                const double w1 = g.husband_wage[static_cast<std::size_t>(i)];
                const double w2 = g.wife_wage[static_cast<std::size_t>(j)];
                const double wife = (i + j) % 4 == 0 ? 0.0 : 1.1 * uniform() * w2;
                g.bundle(i, j) = {0.003 + uniform(), 1.05 * uniform() * w1, wife};
            }
        }
        g.bundle(4, 2) = g.bundle(4, 3) = {0.5, 0.2, 0.1};
        grids.push_back(g);
    }
    TypeGrid lonely = economy_with_classes(1);
    lonely.wife_wage = {0.0, 0.5, 1.0, 1.5};
    lonely.bundles = {{0.4, 0.5, 0.2}, {0.005, 0.0, 0.0}, {0.6, 0.5, 1.6}};
    grids.push_back(lonely);
    return grids;
}

TEST(Verification, AllPairsIsThePairByPairCheckFieldByField) {
    for (const TypeGrid& g : all_pairs_fixtures()) {
        SCOPED_TRACE(std::to_string(g.husband_classes()) + " x " +
                     std::to_string(g.wife_classes()));
        for (const double tolerance : {0.0, 0.05}) {
            VerificationRules rules;
            rules.scope = IncentiveScope::all_pairs;
            rules.envy_tolerance = tolerance;
            rules.binding_tolerance = tolerance == 0.0 ? 1e-12 : tolerance;
            rules.lowest_budget = -100.0;
            const PairByPair plain = pair_by_pair(g, rules);
            if (g.types() > 3) {
                ASSERT_GT(plain.violated, 10);
                ASSERT_FALSE(plain.binding.empty());
                ASSERT_FALSE(plain.infeasible.empty());
            } else {
                const double own =
                    bundle_utility(g.preferences, g.husband_wage[1], g.wife_wage[1], g.bundles[0]);
                ASSERT_EQ(plain.largest_envy, INFEASIBLE - own);
            }
            VerificationRules near = rules;
            near.scope = IncentiveScope::neighbours;
            const Verification neighbours = verify_allocation(g, near);
            for (const unsigned threads : {1U, 3U}) {
                rules.threads = threads;
                const Verification r = verify_allocation(g, rules);
                EXPECT_EQ(r.feasible_bundles, plain.feasible_bundles);
                EXPECT_EQ(r.conditions_checked, plain.checked);
                EXPECT_EQ(r.conditions_violated, plain.violated);
                EXPECT_EQ(std::memcmp(&r.largest_envy, &plain.largest_envy, sizeof(double)), 0)
                    << r.largest_envy << " against " << plain.largest_envy;
                EXPECT_EQ(r.budget, neighbours.budget);
                // Infeasible bundles, then envy, in grid order; the budget
                // holds.
                ASSERT_EQ(r.violations.size(), plain.infeasible.size() + plain.envy.size());
                for (std::size_t k = 0; k < r.violations.size(); ++k) {
                    const Violation& v = r.violations[k];
                    const bool infeasible = k < plain.infeasible.size();
                    const IncentiveCondition& c =
                        infeasible ? plain.infeasible[k] : plain.envy[k - plain.infeasible.size()];
                    EXPECT_EQ(v.kind,
                              infeasible ? Violation::Kind::infeasible : Violation::Kind::envy);
                    EXPECT_TRUE(v.i == c.i && v.j == c.j && v.p == c.p && v.q == c.q) << k;
                    // The same words as the pair by pair check of the
                    // neighbours gives the same violation.
                    for (const Violation& n : neighbours.violations) {
                        if (n.kind == v.kind && n.i == v.i && n.j == v.j && n.p == v.p &&
                            n.q == v.q) {
                            EXPECT_EQ(n.description, v.description);
                        }
                    }
                }
                ASSERT_EQ(r.conditions_binding, static_cast<int>(plain.binding.size()));
                expect_same_binding(r.binding, plain.binding);
            }
        }
    }
}

}  // namespace
}  // namespace coupletax
