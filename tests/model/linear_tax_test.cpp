// The model's linear benchmark on any economy, held to the program's on the
// built-in one, and its hours choice held to the first-order conditions.
#include "model/linear_tax.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "model/economy.hpp"
#include "model/household.hpp"
#include "model/linear_benchmark.hpp"
#include "model/preferences.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(ModelEconomy, BuiltInWagesAreTheProgramsProducts) {
    const Economy e = builtin_economy();
    const WageTables& w = testing::builtin_wages();
    ASSERT_EQ(e.husband_classes(), CLASS_COUNT);
    ASSERT_EQ(e.wife_classes(), CLASS_COUNT);
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        EXPECT_EQ(bits(e.husband_wage[static_cast<std::size_t>(k)]), bits(w.husband_wage[k]));
        EXPECT_EQ(bits(e.wife_wage[static_cast<std::size_t>(k)]), bits(w.wife_wage[k]));
    }
    EXPECT_NE(bits(e.husband_wage[3]), bits(0.6));  // 3 * 0.2, not the literal
    EXPECT_TRUE(e.has_builtin_criterion());
}

// The generalised search on the built-in economy is the program's search,
// whose fast path balances two rate pairs side by side: every bit agrees.
TEST(ModelLinearTax, SearchOnTheBuiltInEconomyIsTheProgramsToTheBit) {
    const LinearTax model = search_linear_tax(builtin_economy());
    const LinearTax& program = testing::builtin_linear_tax();
    EXPECT_TRUE(model.found);
    EXPECT_EQ(bits(model.husband_rate), bits(program.husband_rate));
    EXPECT_EQ(bits(model.wife_rate), bits(program.wife_rate));
    EXPECT_EQ(bits(model.transfer), bits(program.transfer));
    EXPECT_EQ(bits(model.welfare), bits(program.welfare));

    const LinearBenchmark benchmark = linear_benchmark(CLASS_COUNT);
    EXPECT_EQ(bits(benchmark.transfer), bits(program.transfer));
    EXPECT_EQ(bits(benchmark.budget_requirement), bits(budget_of(benchmark.allocation)));
    const Allocation& start = testing::builtin_starting_allocation();
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const Bundle& b = benchmark.allocation.bundle(i, j);
            EXPECT_EQ(bits(b.consumption), bits(start.consumption[i][j]));
            EXPECT_EQ(bits(b.husband_income), bits(start.husband_income[i][j]));
            EXPECT_EQ(bits(b.wife_income), bits(start.wife_income[i][j]));
        }
    }
    EXPECT_EQ(bits(welfare_of(benchmark.allocation)),
              bits(welfare_of(grid_of(testing::builtin_wages(), start))));
}

// A revenue requirement is met by the balancing transfer, and masses and
// an averse planner still give a found optimum of the grid.
TEST(ModelLinearTax, RevenueMassesAndAversionAreBalanced) {
    Economy e = economy_with_classes(3);
    e.revenue = 0.05;
    e.mass = {3.0, 1.0, 0.5, 1.0, 2.0, 1.0, 0.5, 1.0, 3.0};
    e.planner.aversion = 2.0;
    const LinearTax best = search_linear_tax(e);
    ASSERT_TRUE(best.found);
    const double surplus = budget_surplus(e, best.husband_rate, best.wife_rate, best.transfer);
    // The secant stops one step past a surplus of 0.03; that step leaves
    // a few millionths, as in the program.
    EXPECT_LT(std::fabs(surplus), 1e-4);
    const double t = balancing_transfer(e, best.husband_rate, best.wife_rate);
    const TypeGrid a = linear_tax_allocation(e, best.husband_rate, best.wife_rate, t);
    EXPECT_NEAR(budget_of(a), e.revenue * e.total_mass(), 1e-12);
}

// An economy's benchmark keeps the rate pair of the search and balances
// its transfer to rounding, starting from the secant's: whether the
// requirement calls for a transfer to every couple or a tax on each (a
// negative transfer), with masses, an averse planner or elastic hours.
// The residue is held to rounding of the budget's sum, the scale of the
// gross earnings it adds up; the secant leaves a thousand times more.
TEST(ModelLinearBenchmark, AnEconomysTransferBalancesItsBudgetToRounding) {
    struct Case {
        const char* name;
        double revenue;
        bool masses;
        double aversion;
        bool elastic;
    };
    const Case cases[] = {{"revenue 0.05, masses, averse", 0.05, true, 2.0, false},
                          {"revenue 0.4: a tax on every couple", 0.4, false, 0.0, false},
                          {"an outside transfer of 0.1", -0.1, false, 0.5, false},
                          {"elastic hours, revenue 0.1", 0.1, true, 0.7, true}};
    for (const Case& c : cases) {
        Economy e = economy_with_classes(4);
        e.revenue = c.revenue;
        if (c.masses) {
            e.mass = {3.0, 1.0, 0.5, 0.2, 1.0, 2.0, 1.0, 0.5,
                      0.5, 1.0, 2.0, 1.0, 0.2, 0.5, 1.0, 3.0};
        }
        e.planner.aversion = c.aversion;
        if (c.elastic) {
            e.preferences.family = PreferenceFamily::elastic;
            e.preferences.husband = {1.0, 0.3, 1.0};
            e.preferences.wife = {1.0, 0.8, 1.0};
        }
        const LinearTax best = search_linear_tax(e);
        ASSERT_TRUE(best.found) << c.name;
        const LinearBenchmark benchmark = linear_benchmark(e);
        EXPECT_EQ(benchmark.husband_rate, best.husband_rate) << c.name;
        EXPECT_EQ(benchmark.wife_rate, best.wife_rate) << c.name;
        EXPECT_EQ(benchmark.budget_requirement, e.revenue * e.total_mass()) << c.name;
        if (c.revenue > 0.3) {
            EXPECT_LT(benchmark.transfer, 0.0) << c.name;
        }
        double earnings = 0.0;
        for (std::size_t t = 0; t < benchmark.allocation.bundles.size(); ++t) {
            const Bundle& b = benchmark.allocation.bundles[t];
            earnings += e.mass_of(t) * (b.husband_income + b.wife_income);
        }
        const double residue = budget_of(benchmark.allocation) - benchmark.budget_requirement;
        EXPECT_LE(std::fabs(residue), 1e-15 * earnings) << c.name << ": " << residue;
        const double secant = budget_surplus(e, best.husband_rate, best.wife_rate, best.transfer);
        EXPECT_GT(std::fabs(secant), 1e3 * std::fabs(residue)) << c.name;
        EXPECT_NEAR(benchmark.transfer, best.transfer, 1e-4) << c.name;
    }
}

// The planner's sum W = sum m w Phi(u) of the couples' choices under a
// linear tax, written out here from the economics: each couple's hours
// (the model's choice, held to its first-order conditions below), its
// consumption on the budget line, its utility from the family's formula and
// the planner's transform (1 - exp(-rho u)) / rho.
double direct_welfare(const Economy& e, double husband_rate, double wife_rate, double transfer) {
    const Preferences& p = e.preferences;
    const auto spouse_term = [&](const SpousePreferences& s, double h) {
        if (p.family == PreferenceFamily::log) return s.leisure_weight * std::log(1.0 - h);
        const double power = 1.0 + 1.0 / s.elasticity;
        return -s.disutility * std::pow(h, power) / power;
    };
    const double rho = e.planner.aversion;
    double welfare = 0.0;
    for (int i = 1; i <= e.husband_classes(); ++i) {
        for (int j = 1; j <= e.wife_classes(); ++j) {
            const double n1 = (1.0 - husband_rate) * e.husband_wage[static_cast<std::size_t>(i)];
            const double n2 = (1.0 - wife_rate) * e.wife_wage[static_cast<std::size_t>(j)];
            const HoursChoice h = choose_hours(p, n1, n2, transfer);
            const double c = n1 * h.husband + n2 * h.wife + transfer;
            const double u =
                std::log(c) + spouse_term(p.husband, h.husband) + spouse_term(p.wife, h.wife);
            const std::size_t t = e.index(i, j);
            welfare += e.mass[t] * e.planner.weights[t] *
                       (rho == 0.0 ? u : (1.0 - std::exp(-rho * u)) / rho);
        }
    }
    return welfare;
}

// Every path of the search's welfare weighs each type by its mass and its
// welfare weight: the log family at rho = 0 term by term, an averse planner
// and the elastic family through the transform.  Masses and weights are
// unequal, so a sum that loses either is far off.
TEST(ModelLinearTax, WelfareIsTheMassAndWeightWeightedSumOnEveryPath) {
    struct Case {
        const char* name;
        PreferenceFamily family;
        double aversion;
    };
    const Case cases[] = {{"log, rho 0", PreferenceFamily::log, 0.0},
                          {"log, rho 2", PreferenceFamily::log, 2.0},
                          {"elastic, rho 0", PreferenceFamily::elastic, 0.0},
                          {"elastic, rho 0.5", PreferenceFamily::elastic, 0.5}};
    for (const Case& c : cases) {
        Economy e = economy_with_classes(3);
        e.mass = {3.0, 1.0, 0.5, 1.0, 2.0, 1.0, 0.5, 1.0, 3.0};
        e.planner.weights = {1.0, 0.5, 2.0, 1.5, 1.0, 0.25, 0.75, 2.5, 1.0};
        e.planner.aversion = c.aversion;
        e.preferences.family = c.family;
        e.preferences.husband = {0.7, 0.4, 1.5};
        e.preferences.wife = {1.3, 0.9, 0.8};
        const double direct = direct_welfare(e, 0.25, 0.3, 0.1);
        EXPECT_NEAR(linear_tax_welfare(e, 0.25, 0.3, 0.1), direct, 1e-12 * std::fabs(direct))
            << c.name;
        const LinearTax best = search_linear_tax(e);
        ASSERT_TRUE(best.found) << c.name;
        const double at_best = direct_welfare(e, best.husband_rate, best.wife_rate, best.transfer);
        EXPECT_NEAR(best.welfare, at_best, 1e-12 * std::fabs(at_best)) << c.name;
    }
}

struct FamilyCase {
    const char* name;
    Preferences preferences;
};

Preferences log_weights(double a1, double a2) {
    Preferences p;
    p.husband.leisure_weight = a1;
    p.wife.leisure_weight = a2;
    return p;
}

Preferences elastic(double e1, double e2, double psi1, double psi2) {
    Preferences p;
    p.family = PreferenceFamily::elastic;
    p.husband = {1.0, e1, psi1};
    p.wife = {1.0, e2, psi2};
    return p;
}

// The hours choice is the best response: no small change of either
// spouse's hours (or of both) raises utility on the budget line.
TEST(ModelHouseholdChoice, EveryFamilysChoiceIsABestResponse) {
    const FamilyCase cases[] = {{"log 1 1", log_weights(1.0, 1.0)},
                                {"log 0.5 2", log_weights(0.5, 2.0)},
                                {"elastic 0.3 0.8", elastic(0.3, 0.8, 1.0, 1.0)},
                                {"elastic 1.5 0.5", elastic(1.5, 0.5, 2.0, 0.7)}};
    const double wages[][3] = {{0.8, 0.5, 0.1}, {1.6, 0.2, 0.05}, {0.4, 0.9, 0.2}, {1.0, 1.0, 0.0}};
    for (const FamilyCase& c : cases) {
        for (const auto& w : wages) {
            const HoursChoice h = choose_hours(c.preferences, w[0], w[1], w[2]);
            const auto u = [&](double h1, double h2) {
                return utility(c.preferences, (w[0] * h1 + w[1] * h2) + w[2], h1, h2);
            };
            const double best = u(h.husband, h.wife);
            ASSERT_NE(best, INFEASIBLE) << c.name;
            for (const double d1 : {-1e-4, 0.0, 1e-4}) {
                for (const double d2 : {-1e-4, 0.0, 1e-4}) {
                    const double h1 = h.husband + d1;
                    const double h2 = h.wife + d2;
                    if (h1 < 0.0 || h2 < 0.0) continue;
                    EXPECT_LE(u(h1, h2), best + 1e-12) << c.name << " at " << w[0] << "," << w[1];
                }
            }
        }
    }
}

TEST(ModelIncentives, ConditionCountsOfEveryScope) {
    // Neighbours of an N x M grid: each type against the types within one
    // class, i.e. sum over types of (box size - 1).
    EXPECT_EQ(incentive_conditions(3, 3, IncentiveScope::neighbours).size(), 40u);
    EXPECT_EQ(incentive_conditions(2, 4, IncentiveScope::neighbours).size(), 32u);
    EXPECT_EQ(incentive_conditions(10, 10, IncentiveScope::neighbours).size(), 684u);
    EXPECT_EQ(incentive_conditions(2, 4, IncentiveScope::all_pairs).size(), 56u);
    EXPECT_TRUE(incentive_conditions(4, 4, IncentiveScope::none).empty());
}

}  // namespace
}  // namespace coupletax
