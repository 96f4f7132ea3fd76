#include "core/linear_tax.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/household.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

using testing::builtin_linear_tax;
using testing::builtin_starting_allocation;
using testing::builtin_wages;

WageTables uniform_wages(double wage) {
    WageTables w;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        w.husband_wage[k] = wage;
        w.wife_wage[k] = wage;
    }
    return w;
}

TEST(LinearTaxSearch, BestRatesOfTheBuiltInEconomy) {
    const LinearTax& best = builtin_linear_tax();
    EXPECT_TRUE(best.found);
    EXPECT_EQ(best.husband_rate, rate_of_percent(28));
    EXPECT_EQ(best.wife_rate, rate_of_percent(12));
    EXPECT_NEAR(best.transfer, 0.13, 0.005);
    EXPECT_NEAR(best.welfare, -128.0, 0.5);
}

// Every pair balances its budget in two or three secant steps, and the
// welfare values of the 961 pairs are all different, so the winner does not
// depend on how ties are broken.
TEST(LinearTaxSearch, EveryPairConvergesQuicklyAndNoWelfareTies) {
    const WageTables& w = builtin_wages();
    std::vector<double> welfare;
    for (int hp = MIN_RATE_PERCENT; hp <= MAX_RATE_PERCENT; ++hp) {
        for (int wp = MIN_RATE_PERCENT; wp <= MAX_RATE_PERCENT; ++wp) {
            const BalancedBudget balanced =
                balance_budget(w, rate_of_percent(hp), rate_of_percent(wp));
            EXPECT_TRUE(balanced.steps == 2 || balanced.steps == 3)
                << "rates " << hp << "% / " << wp << "%: " << balanced.steps << " steps";
            welfare.push_back(
                social_welfare(w, rate_of_percent(hp), rate_of_percent(wp), balanced.transfer));
        }
    }
    ASSERT_EQ(welfare.size(), 961u);
    std::sort(welfare.begin(), welfare.end());
    EXPECT_EQ(std::adjacent_find(welfare.begin(), welfare.end()), welfare.end());
    EXPECT_EQ(welfare.back(), builtin_linear_tax().welfare);
    EXPECT_LT(welfare[welfare.size() - 2], welfare.back());
}

// The search balances the budget for two wife rates side by side; every
// result must be the one-pair-at-a-time result to the bit, also in the
// degenerate economies below.
TEST(LinearTaxSearch, SideBySideBalancingMatchesOnePairAtATime) {
    const std::vector<WageTables> economies{builtin_wages(), uniform_wages(1e20),
                                            uniform_wages(1e-10)};
    for (std::size_t e = 0; e < economies.size(); ++e) {
        const WageTables& w = economies[e];
        for (int hp = MIN_RATE_PERCENT; hp <= MAX_RATE_PERCENT; ++hp) {
            for (int wp = MIN_RATE_PERCENT; wp <= MAX_RATE_PERCENT; ++wp) {
                const int other = wp < MAX_RATE_PERCENT ? wp + 1 : MIN_RATE_PERCENT;
                const double hr = rate_of_percent(hp);
                const auto pair =
                    balance_budget_pair(w, hr, rate_of_percent(wp), rate_of_percent(other));
                const BalancedBudget a = balance_budget(w, hr, rate_of_percent(wp));
                const BalancedBudget b = balance_budget(w, hr, rate_of_percent(other));
                ASSERT_EQ(std::bit_cast<std::uint64_t>(pair[0].transfer),
                          std::bit_cast<std::uint64_t>(a.transfer))
                    << "economy " << e << ", rates " << hp << "% / " << wp << "%";
                ASSERT_EQ(std::bit_cast<std::uint64_t>(pair[1].transfer),
                          std::bit_cast<std::uint64_t>(b.transfer))
                    << "economy " << e << ", rates " << hp << "% / " << other << "%";
                ASSERT_EQ(pair[0].steps, a.steps);
                ASSERT_EQ(pair[1].steps, b.steps);
            }
        }
    }
}

// Which spouses work under the best linear tax, and whether the bundles the
// couples choose are sound starting points for the improvement.
TEST(StartingAllocation, WhoWorksFeasibilityAndBudget) {
    const WageTables& w = builtin_wages();
    const Allocation& a = builtin_starting_allocation();
    int both = 0;
    int husband_only = 0;
    int wife_only = 0;
    int neither = 0;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            SCOPED_TRACE(::testing::Message() << "type (" << i << ", " << j << ")");
            const double y1 = a.husband_income[i][j];
            const double y2 = a.wife_income[i][j];
            // An idle spouse has an income of exactly nothing, a working one a
            // noticeable amount: no negative or vanishing income.
            EXPECT_TRUE(y1 == 0.0 || y1 > 1e-3) << y1;
            EXPECT_TRUE(y2 == 0.0 || y2 > 1e-3) << y2;
            const bool husband_works = y1 > 0.0;
            const bool wife_works = y2 > 0.0;
            both += husband_works && wife_works;
            husband_only += husband_works && !wife_works;
            wife_only += !husband_works && wife_works;
            neither += !husband_works && !wife_works;
            if (i == 1) {
                EXPECT_EQ(husband_works, j == 1);
            }

            const double h1 = y1 / w.husband_wage[i];
            const double h2 = y2 / w.wife_wage[j];
            EXPECT_NE(household_utility(a.consumption[i][j], h1, h2), INFEASIBLE);
            EXPECT_LT(h1, 0.5);
            EXPECT_LT(h2, 0.5);
            EXPECT_GT(a.consumption[i][j], 0.1);
        }
    }
    EXPECT_EQ(both, 36);
    EXPECT_EQ(husband_only, 48);
    EXPECT_EQ(wife_only, 16);
    EXPECT_EQ(neither, 0);
    // The kept transfer is one secant step past the last tested one, which
    // leaves a surplus of about 1e-6; the tested transfer would leave about
    // 2e-3.
    EXPECT_LT(std::fabs(testing::budget_total(a)), 1e-5);
}

// With wages so large that a change of the transfer is lost in the rounding
// of the surplus, the secant through the two starting guesses is flat; the
// iteration must stop at the current guess instead of dividing by zero.
TEST(LinearTaxDegenerate, FlatSecantStopsAtTheCurrentTransfer) {
    const WageTables w = uniform_wages(1e20);
    ASSERT_EQ(budget_surplus(w, 0.1, 0.1, FIRST_TRANSFER_GUESS),
              budget_surplus(w, 0.1, 0.1, SECOND_TRANSFER_GUESS));
    const BalancedBudget balanced = balance_budget(w, 0.1, 0.1);
    EXPECT_EQ(balanced.transfer, SECOND_TRANSFER_GUESS);
    EXPECT_EQ(balanced.steps, 1);
    EXPECT_TRUE(std::isfinite(social_welfare(w, 0.1, 0.1, balanced.transfer)));
}

// With wages so small that consumption is near zero everywhere, no pair's
// welfare rises above INFEASIBLE; the search then reports the lowest grid
// point without a transfer instead of leaving its result undefined.
TEST(LinearTaxDegenerate, NoPairAboveInfeasibleGivesTheDefinedDefault) {
    const WageTables w = uniform_wages(1e-10);
    for (int hp = MIN_RATE_PERCENT; hp <= MAX_RATE_PERCENT; ++hp) {
        for (int wp = MIN_RATE_PERCENT; wp <= MAX_RATE_PERCENT; ++wp) {
            const double hr = rate_of_percent(hp);
            const double wr = rate_of_percent(wp);
            ASSERT_LE(social_welfare(w, hr, wr, balance_budget(w, hr, wr).transfer), INFEASIBLE);
        }
    }
    const LinearTax best = search_linear_tax(w);
    EXPECT_FALSE(best.found);
    EXPECT_EQ(best.husband_rate, 0.10);
    EXPECT_EQ(best.wife_rate, 0.10);
    EXPECT_EQ(best.transfer, 0.0);
    EXPECT_EQ(best.welfare, INFEASIBLE);
}

}  // namespace
}  // namespace coupletax
