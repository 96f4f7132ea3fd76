// The pass over every ordered pair: on an allocation built by hand that
// meets every neighbour condition and fails a distant one, and against the
// verifier (the household model's own utilities, pair by pair) on
// allocations with and without faults, with any number of threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "optimum/class_economy.hpp"
#include "optimum/pair_scan.hpp"
#include "optimum/planning_problem.hpp"
#include "report/verification.hpp"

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
    TypeGrid g;
    g.classes = 3;
    g.husband_wage = {0.0, 1.0, 2.0, 1.0};
    g.wife_wage = {0.0, 1.0, 1.0, 1.0};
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
    rules.all_pairs = true;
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
// fail and some bundles ask other couples for more than 0.99 hours.
std::vector<TypeGrid> allocations() {
    const TypeGrid benchmark = linear_benchmark(10).allocation;
    TypeGrid shifted = benchmark;
    for (std::size_t t = 0; t < shifted.bundles.size(); t += 7) {
        shifted.bundles[t].consumption *= 1.05;
        shifted.bundles[t].husband_income *= 1.3;
    }
    TypeGrid rich_top = benchmark;
    rich_top.bundles.back().consumption += 0.5;
    return {benchmark, shifted, rich_top};
}

TEST(PairScan, AgreesWithTheVerifierOverEveryPairWithAnyNumberOfThreads) {
    for (const TypeGrid& g : allocations()) {
        VerificationRules rules;
        rules.all_pairs = true;
        rules.lowest_budget = -100.0;
        const Verification v = verify_allocation(g, rules);
        const std::vector<double> x = variables_of(g);
        PairScanOptions options;
        options.candidate_slack = 1e-3;
        options.per_type = 3;
        options.threads = 1;
        const PairScan one = scan_all_pairs(g, x.data(), {}, options);
        EXPECT_EQ(one.pairs, static_cast<std::uint64_t>(v.conditions_checked));
        EXPECT_EQ(one.violated, static_cast<std::uint64_t>(v.conditions_violated));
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
