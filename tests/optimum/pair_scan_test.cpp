// The pass over every ordered pair: on an allocation built by hand that
// meets every neighbour condition and fails a distant one, and against the
// verifier (the household model's own utilities, pair by pair) on
// allocations with and without faults, with any number of threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "analysis/verification.hpp"
#include "model/household.hpp"
#include "model/linear_benchmark.hpp"
#include "model/preferences.hpp"
#include "optimum/pair_scan.hpp"
#include "optimum/planning_problem.hpp"

namespace coupletax {
namespace {

// Three husband classes whose wages are 1, 2 and 1 (classes 1 and 3 are
// the same couple, two classes apart) and three wife classes of wage 1; no
// wife works, so each husband class is one bundle for all three wife
// classes.  Class 2 earns 1.5, which classes 1 and 3 cannot (1.5 hours);
// class 3's bundle (0.6, 0.2) is better than class 1's (0.5, 0.2) at the
// same hours.  Every neighbour condition holds (class 2 prefers its own to
// both others by 0.33 or more, classes 1 and 3 cannot mimic class 2), and
// each type of class 1 envies each of class 3: ln 0.6 - ln 0.5 = 0.18.
TypeGrid distant_envy() {
    Economy economy;
    economy.husband_wage = {0.0, 1.0, 2.0, 1.0};
    economy.wife_wage = {0.0, 1.0, 1.0, 1.0};
    TypeGrid g(economy);
    g.bundles.clear();
    const Bundle by_class[] = {{0.5, 0.2, 0.0}, {3.0, 1.5, 0.0}, {0.6, 0.2, 0.0}};
    for (const Bundle& b : by_class) g.bundles.insert(g.bundles.end(), 3, b);
    return g;
}

TEST(PairScan, FindsADistantViolationThatEveryNeighbourConditionMisses) {
    const TypeGrid g = distant_envy();
    VerificationRules rules;
    rules.lowest_budget = -100.0;
    const Verification neighbours = verify_allocation(g, rules);
    ASSERT_TRUE(neighbours.verified()) << neighbours.violations.front().description;
    rules.scope = IncentiveScope::all_pairs;
    ASSERT_EQ(verify_allocation(g, rules).conditions_violated, 9);

    const std::vector<double> x = variables_of(g);
    const PlanningProblem p = make_planning_problem(g, IncentiveScope::neighbours, 0.0, 0.0);
    const PairScan scan = scan_all_pairs(g, x.data(), p.conditions, {});
    EXPECT_EQ(scan.pairs, 72U);
    EXPECT_EQ(scan.violated, 9U);
    EXPECT_NEAR(scan.least_slack, std::log(0.5) - std::log(0.6), 1e-15);
    // The candidates are exactly the nine envious pairs: class 1 (types
    // 0..2) towards class 3 (types 6..8), in grid order.
    ASSERT_EQ(scan.candidates.size(), 9U);
    for (std::size_t k = 0; k < 9; ++k) {
        EXPECT_EQ(scan.candidates[k].type, k / 3);
        EXPECT_EQ(scan.candidates[k].other, 6 + k % 3);
    }
    // Once the problem has them, they are no longer candidates, but still
    // counted as violated.
    const PairScan again = scan_all_pairs(g, x.data(), scan.candidates, {});
    EXPECT_EQ(again.violated, 9U);
    EXPECT_TRUE(again.candidates.empty());
}

// Allocations on the 10-class grid: the benchmark (every pair met, many
// pooled), and the benchmark with bundles moved so that some conditions
// fail and some bundles ask other couples for more than 0.99 hours; and
// one of a 3 x 5 economy with the elastic family.
std::vector<TypeGrid> allocations() {
    const TypeGrid benchmark = linear_benchmark(10).allocation;
    TypeGrid shifted = benchmark;
    for (std::size_t t = 0; t < shifted.bundles.size(); t += 7) {
        shifted.bundles[t].consumption *= 1.05;
        shifted.bundles[t].husband_income *= 1.3;
    }
    TypeGrid rich_top = benchmark;
    rich_top.bundles.back().consumption += 0.5;
    // Three husband classes and five wife classes, the elastic family: a
    // grid that is not square and a spouse's term that is not a logarithm.
    Economy elastic;
    elastic.husband_wage = {0.0, 0.5, 1.0, 1.5};
    elastic.wife_wage = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    elastic.preferences.family = PreferenceFamily::elastic;
    elastic.preferences.wife.elasticity = 0.5;
    TypeGrid uneven(elastic);
    for (std::size_t t = 0; t < uneven.bundles.size(); ++t) {
        const double k = static_cast<double>(t);
        uneven.bundles[t] = {0.2 + 0.03 * k, 0.1 + 0.02 * static_cast<double>(t % 7),
                             0.05 * static_cast<double>(t % 5)};
    }
    return {benchmark, shifted, rich_top, uneven};
}

// Every ordered pair valued one at a time with the model's utility of the
// economy's preferences, as a verifier does it.
struct PlainCount {
    std::uint64_t pairs = 0;
    std::uint64_t violated = 0;
    double largest_envy = -std::numeric_limits<double>::infinity();
};

PlainCount plain_count(const TypeGrid& g) {
    PlainCount count;
    for (int i = 1; i <= g.husband_classes(); ++i) {
        for (int j = 1; j <= g.wife_classes(); ++j) {
            const double w1 = g.husband_wage[static_cast<std::size_t>(i)];
            const double w2 = g.wife_wage[static_cast<std::size_t>(j)];
            const double own = bundle_utility(g.preferences, w1, w2, g.bundle(i, j));
            if (own == INFEASIBLE) continue;
            for (std::size_t s = 0; s < g.types(); ++s) {
                if (s == g.index(i, j)) continue;
                const double gain = bundle_utility(g.preferences, w1, w2, g.bundles[s]) - own;
                ++count.pairs;
                if (gain > 0.0) ++count.violated;
                count.largest_envy = std::max(count.largest_envy, gain);
            }
        }
    }
    return count;
}

TEST(PairScan, AgreesWithTheModelsUtilitiesOverEveryPairWithAnyNumberOfThreads) {
    for (const TypeGrid& g : allocations()) {
        const PlainCount v = plain_count(g);
        if (g.has_builtin_criterion()) {
            // The built-in economy's verifier counts the same.
            VerificationRules rules;
            rules.scope = IncentiveScope::all_pairs;
            rules.lowest_budget = -100.0;
            const Verification verified = verify_allocation(g, rules);
            EXPECT_EQ(static_cast<std::uint64_t>(verified.conditions_violated), v.violated);
            EXPECT_EQ(verified.largest_envy, v.largest_envy);
        }
        const std::vector<double> x = variables_of(g);
        PairScanOptions options;
        options.candidate_slack = 1e-3;
        options.per_type = 3;
        options.threads = 1;
        const PairScan one = scan_all_pairs(g, x.data(), {}, options);
        EXPECT_EQ(one.pairs, v.pairs);
        EXPECT_EQ(one.violated, v.violated);
        // The same utilities to the bit: the least slack is the largest
        // envy with its sign turned.
        EXPECT_EQ(one.least_slack, -v.largest_envy);
        for (const unsigned threads : {2U, 3U, 7U}) {
            options.threads = threads;
            const PairScan many = scan_all_pairs(g, x.data(), {}, options);
            EXPECT_EQ(many.violated, one.violated);
            EXPECT_EQ(many.least_slack, one.least_slack);
            ASSERT_EQ(many.candidates.size(), one.candidates.size());
            for (std::size_t k = 0; k < one.candidates.size(); ++k) {
                EXPECT_EQ(many.candidates[k].type, one.candidates[k].type);
                EXPECT_EQ(many.candidates[k].other, one.candidates[k].other);
            }
        }
        // At most per_type candidates per type, all below the threshold.
        std::vector<std::size_t> per_type(g.bundles.size(), 0);
        for (const IncentivePair& c : one.candidates) ++per_type[c.type];
        EXPECT_LE(*std::max_element(per_type.begin(), per_type.end()), 3U);
    }
}

}  // namespace
}  // namespace coupletax
