/*
 * Checks one improvement run on the built-in economy from two sides: the counters in its summary
 * (sweeps, step halvings, line rounds) and the allocation it ends with, measured against the
 * starting allocation at the same wages.
 */
#include "improvement.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support.hpp"

namespace coupletax {
namespace {

using testing::builtin_improved_run;
using testing::builtin_starting_allocation;
using testing::builtin_wages;

TEST(ImprovementRun, StepScheduleOfTheBuiltInEconomy) {
    const ImprovementSummary& s = builtin_improved_run().summary;
    EXPECT_EQ(s.sweeps_run, 36);
    // Fatal on mismatch, because the loop below uses this count to index the halving sweeps.
    ASSERT_EQ(s.halvings, 10);
    const std::array<int, MAX_HALVINGS> expected{5, 8, 12, 15, 19, 22, 26, 29, 33, 36};
    EXPECT_EQ(s.halving_sweeps, expected);
    for (int h = 0; h < s.halvings; ++h) {
        // Sweeps are numbered from 1 but stored from 0: the halving at sweep 5 reads entry 4,
        // which must show no moves.
        EXPECT_EQ(s.sweep_moves[static_cast<std::size_t>(s.halving_sweeps[h] - 1)], 0);
    }
    // Ten halvings divide the step by 2^10 = 1024, which binary floating point does exactly.
    EXPECT_EQ(s.final_step, START_STEP / 1024.0);
}

TEST(ImprovementRun, EveryRoundHasAWinnerAndKeepsTheStatusQuoAvailable) {
    const ImprovementSummary& s = builtin_improved_run().summary;
    // Without any rounds, the two zero counts below would hold trivially.
    EXPECT_GT(s.line_rounds, 0);
    EXPECT_EQ(s.rounds_without_winner, 0);
    EXPECT_EQ(s.rounds_status_quo_inadmissible, 0);
    // First sweep, wife pass, husband class 10 uses every round it may.
    EXPECT_EQ(s.rounds_per_line[0][1][10], MAX_LINE_ROUNDS);
}

TEST(ImprovementRun, RaisesWelfareKeepsTheBudgetAndTheIncentiveConditions) {
    const WageTables& w = builtin_wages();
    const Allocation& before = builtin_starting_allocation();
    const Allocation& after = builtin_improved_run().allocation;
    const double welfare_before = testing::total_utility(w, before);
    const double welfare_after = testing::total_utility(w, after);
    EXPECT_NEAR(welfare_before, -128.0, 0.5);
    EXPECT_NEAR(welfare_after, -126.0, 0.5);
    // The bounds on the two levels alone would admit gains from 1.0 to 3.0.
    EXPECT_NEAR(welfare_after - welfare_before, 1.7, 0.05);
    EXPECT_NEAR(testing::budget_total(after), testing::budget_total(before), 1e-12);
    EXPECT_EQ(testing::equilibrium_violations(w, before), 0);
    EXPECT_EQ(testing::equilibrium_violations(w, after), 0);
}

}  // namespace
}  // namespace coupletax
