// The couples' choice under a piecewise-linear schedule: the global maximum
// against a brute-force search over a fine grid of hours, for random
// schedules of every base in every preference family, and the allocation of
// an economy held to every incentive condition between all pairs.
#include "model/schedule_choice.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "analysis/verification.hpp"
#include "model/household.hpp"
#include "model/preferences.hpp"

namespace coupletax {
namespace {

Brackets random_brackets(std::mt19937& rng, double top_income) {
    std::uniform_int_distribution<int> count(1, 4);
    std::uniform_real_distribution<double> rate(0.0, 0.8);
    std::uniform_real_distribution<double> share(0.05, 1.0);
    Brackets b;
    const int k = count(rng);
    double z = 0.0;
    for (int p = 0; p + 1 < k; ++p) {
        z += share(rng) * top_income / k;
        b.thresholds.push_back(z);
    }
    for (int p = 0; p < k; ++p) b.rates.push_back(rate(rng));
    return b;
}

TaxSchedule random_schedule(std::mt19937& rng, TaxBase base) {
    std::uniform_real_distribution<double> transfer(0.0, 0.3);
    TaxSchedule s;
    s.base = base;
    s.husband = random_brackets(rng, base == TaxBase::individual ? 1.5 : 2.0);
    if (base == TaxBase::individual) s.wife = random_brackets(rng, 0.8);
    s.transfer = transfer(rng);
    return s;
}

Preferences random_preferences(std::mt19937& rng, PreferenceFamily family) {
    std::uniform_real_distribution<double> weight(0.4, 2.0);
    std::uniform_real_distribution<double> elasticity(0.2, 2.0);
    Preferences p;
    p.family = family;
    p.husband = {weight(rng), elasticity(rng), weight(rng)};
    p.wife = {weight(rng), elasticity(rng), weight(rng)};
    return p;
}

// The best utility on a grid of hours, valued as the choice values its own.
double grid_maximum(const Preferences& prefs, double w1, double w2, const TaxSchedule& s,
                    int steps) {
    double best = INFEASIBLE;
    for (int a = 0; a <= steps; ++a) {
        const double y1 = w1 * (MAX_HOURS * a / steps);
        for (int b = 0; b <= steps; ++b) {
            const double y2 = w2 * (MAX_HOURS * b / steps);
            const Bundle bundle{schedule_consumption(s, y1, y2), y1, y2};
            const double u = bundle_utility(prefs, w1, w2, bundle);
            if (u > best) best = u;
        }
    }
    return best;
}

TEST(ScheduleChoice, GlobalMaximumAgainstAFineGridOfHours) {
    std::mt19937 rng(20261219);
    std::uniform_real_distribution<double> husband_wage(0.2, 2.0);
    std::uniform_real_distribution<double> wife_wage(0.1, 1.0);
    int cases = 0;
    for (const PreferenceFamily family : {PreferenceFamily::log, PreferenceFamily::elastic}) {
        for (const TaxBase base : {TaxBase::individual, TaxBase::joint, TaxBase::splitting}) {
            for (int trial = 0; trial < 8; ++trial) {
                const Preferences prefs = random_preferences(rng, family);
                const TaxSchedule s = random_schedule(rng, base);
                const double w1 = husband_wage(rng);
                const double w2 = wife_wage(rng);
                const ScheduleChoice c = choose_under_schedule(prefs, w1, w2, s);
                const double grid = grid_maximum(prefs, w1, w2, s, 400);
                SCOPED_TRACE(std::string(base_name(base)) + " trial " + std::to_string(trial));
                // No point of the grid is better (the choice is a point of
                // the same menu, so it can be no better than the true maximum).
                EXPECT_GE(c.utility, grid - 1e-12);
                EXPECT_LE(c.utility, grid + 1e-3);
                // The bundle is the schedule's own at the chosen incomes.
                EXPECT_EQ(c.bundle.consumption,
                          schedule_consumption(s, c.bundle.husband_income, c.bundle.wife_income));
                ++cases;
            }
        }
    }
    EXPECT_EQ(cases, 48);
}

// Falling marginal rates make the budget set non-convex: on the joint base
// with a rate that falls from 70 % to 10 % at 0.6, couples either stay well
// below the threshold or jump well above it, and the choice must find the
// better of the two local maxima.
TEST(ScheduleChoice, NonConvexBudgetPicksTheGlobalOfTwoLocalMaxima) {
    TaxSchedule s;
    s.base = TaxBase::joint;
    s.husband = {{0.6}, {0.7, 0.1}};
    s.transfer = 0.1;
    const Preferences prefs;  // log, unit weights
    double lowest = 1.0;
    double highest = 0.0;
    for (int k = 1; k <= 40; ++k) {
        const double w = 0.05 * k;
        const ScheduleChoice c = choose_under_schedule(prefs, w, 0.5 * w, s);
        EXPECT_GE(c.utility, grid_maximum(prefs, w, 0.5 * w, s, 300) - 1e-12);
        const double y = c.bundle.husband_income + c.bundle.wife_income;
        if (y > 0.0 && y < 0.6) highest = std::max(highest, y);
        if (y > 0.6) lowest = std::min(lowest, y);
    }
    // Incomes just above the threshold are never chosen: the couples jump.
    EXPECT_GT(lowest - highest, 0.05);
}

TEST(ScheduleChoice, AllocationMeetsEveryIncentiveConditionBetweenAllPairs) {
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        for (const PreferenceFamily family : {PreferenceFamily::log, PreferenceFamily::elastic}) {
            for (const TaxBase base : {TaxBase::individual, TaxBase::joint, TaxBase::splitting}) {
                Economy e = economy_with_classes(8);
                e.preferences = random_preferences(rng, family);
                const TaxSchedule s = random_schedule(rng, base);
                const TypeGrid g = schedule_allocation(e, s);
                // Each type's choice is the same bundle without its neighbour's
                // hint (which only skips pieces).
                for (int i = 1; i <= 8; ++i) {
                    for (int j = 1; j <= 8; ++j) {
                        const Bundle alone = choose_under_schedule(e.preferences, e.husband_wage[i],
                                                                   e.wife_wage[j], s)
                                                 .bundle;
                        EXPECT_EQ(alone.consumption, g.bundle(i, j).consumption);
                        EXPECT_EQ(alone.husband_income, g.bundle(i, j).husband_income);
                        EXPECT_EQ(alone.wife_income, g.bundle(i, j).wife_income);
                    }
                }
                VerificationRules rules;
                rules.scope = IncentiveScope::all_pairs;
                rules.envy_tolerance = 1e-12;
                rules.lowest_budget = -HUGE_VAL;
                const Verification v = verify_allocation(g, rules);
                SCOPED_TRACE(base_name(base));
                EXPECT_EQ(v.conditions_checked, 64 * 63);
                EXPECT_TRUE(v.verified())
                    << (v.violations.empty() ? "" : v.violations[0].description);
            }
        }
    }
}

TEST(TaxSchedule, SplittingIsJointFilingWithThresholdsDoubled) {
    TaxSchedule split;
    split.base = TaxBase::splitting;
    split.husband = {{0.3, 0.7}, {0.1, 0.3, 0.45}};
    TaxSchedule joint = split;
    joint.base = TaxBase::joint;
    joint.husband.thresholds = {0.6, 1.4};
    for (const double y : {0.0, 0.2, 0.6, 0.9, 1.4, 2.5}) {
        EXPECT_NEAR(schedule_tax(split, 0.25 * y, 0.75 * y), schedule_tax(joint, y, 0.0), 1e-15);
    }
    // 0.1 * 0.6 + 0.3 * 0.8 + 0.45 * 1.1 by hand.
    EXPECT_NEAR(schedule_tax(joint, 1.5, 1.0), 0.06 + 0.24 + 0.495, 1e-15);
    EXPECT_EQ(marginal_rate(joint.husband, 0.6), 0.3);
    EXPECT_EQ(marginal_rate(joint.husband, 0.59), 0.1);
}

TEST(TaxSchedule, BracketProblems) {
    EXPECT_EQ(brackets_problem({{0.5}, {0.1, 0.2}}), "");
    EXPECT_NE(brackets_problem({{0.5}, {0.1}}), "");
    EXPECT_NE(brackets_problem({{0.5, 0.4}, {0.1, 0.2, 0.3}}), "");
    EXPECT_NE(brackets_problem({{}, {1.0}}), "");
    EXPECT_NE(brackets_problem({{0.0}, {0.1, 0.2}}), "");
    EXPECT_NE(brackets_problem({{}, {-0.1}}), "");
}

}  // namespace
}  // namespace coupletax
