// The wife's cost of working: the closed forms of the share and the
// expected gain held to a quadrature of the law's density, their
// derivatives to finite differences, and the terms far in both tails; the
// linear benchmark's sums with a margin that every wife crosses held to the
// sums without it.
#include "model/participation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "model/linear_benchmark.hpp"
#include "model/participation_grid.hpp"

namespace coupletax {
namespace {

// The law's density, written from its textbook form.
double density(const CostDistribution& cost, double q) {
    const double u = (q - cost.mean) / cost.scale;
    if (cost.law == CostLaw::normal) {
        return std::exp(-0.5 * u * u) / (cost.scale * std::sqrt(2.0 * M_PI));
    }
    const double e = std::exp(-std::fabs(u));
    return e / (cost.scale * (1.0 + e) * (1.0 + e));
}

// Simpson's rule for P(q <= D) and E (D - q)^+ from 60 scales below the mean.
struct Quadrature {
    double share;
    double gain;
};
Quadrature integrate(const CostDistribution& cost, double d) {
    const double low = cost.mean - 60.0 * cost.scale;
    const int n = 200000;
    const double h = (d - low) / n;
    double share = 0.0;
    double gain = 0.0;
    for (int k = 0; k <= n; ++k) {
        const double q = low + k * h;
        const double weight = (k == 0 || k == n) ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0);
        share += weight * density(cost, q);
        gain += weight * (d - q) * density(cost, q);
    }
    return {share * h / 3.0, gain * h / 3.0};
}

TEST(ParticipationLaw, ClosedFormsAgreeWithQuadratureAndTheirDerivatives) {
    const CostDistribution laws[] = {{CostLaw::logistic, 0.3, 0.5}, {CostLaw::normal, -0.2, 0.8}};
    for (const CostDistribution& cost : laws) {
        for (const double d : {-2.0, -0.4, 0.0, 0.3, 1.1, 3.0}) {
            const ParticipationTerms t = participation_terms(cost, d);
            const Quadrature q = integrate(cost, d);
            EXPECT_NEAR(t.share, q.share, 1e-10) << cost_law_name(cost.law) << " D " << d;
            EXPECT_NEAR(t.gain, q.gain, 1e-10) << cost_law_name(cost.law) << " D " << d;
            EXPECT_NEAR(t.share + t.non_share, 1.0, 1e-15);
            EXPECT_NEAR(t.density, density(cost, d), 1e-14);
            // G' = F, F' = f, f' by central differences.
            const double h = 1e-5;
            const ParticipationTerms up = participation_terms(cost, d + h);
            const ParticipationTerms down = participation_terms(cost, d - h);
            EXPECT_NEAR((up.gain - down.gain) / (2 * h), t.share, 1e-9);
            EXPECT_NEAR((up.share - down.share) / (2 * h), t.density, 1e-9);
            EXPECT_NEAR((up.density - down.density) / (2 * h), t.density_slope, 1e-8);
        }
    }
}

// The planner's expected term E Phi(max(U_w - q, U_n)) against a
// quadrature over the normal law, with its derivatives against central
// differences; as the aversion vanishes, the utilitarian term.
TEST(ParticipationLaw, AverseExpectedWelfareAgreesWithQuadrature) {
    const CostDistribution cost{CostLaw::normal, 0.2, 0.4};
    for (const double rho : {0.5, 2.0}) {
        for (const auto& utilities :
             {std::pair{-1.0, -1.3}, std::pair{0.4, 0.9}, std::pair{-2.5, -1.0}}) {
            // Named copies: the lambdas below capture them (clang 14 cannot
            // capture a structured binding).
            const double uw = utilities.first;
            const double un = utilities.second;
            const ExpectedWelfare e = expected_welfare(cost, rho, uw, un);
            // Simpson's rule over q on each side of the threshold D.
            const double d = uw - un;
            const auto simpson = [&](double a, double b, auto&& g) {
                const int n = 20000;
                const double h = (b - a) / n;
                double sum = 0.0;
                for (int k = 0; k <= n; ++k) {
                    const double weight = (k == 0 || k == n) ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0);
                    sum += weight * g(a + k * h);
                }
                return sum * h / 3.0;
            };
            const double quadrature =
                simpson(
                    cost.mean - 40 * cost.scale, d,
                    [&](double q) { return planner_transform(rho, uw - q) * density(cost, q); }) +
                simpson(d, cost.mean + 40 * cost.scale,
                        [&](double q) { return planner_transform(rho, un) * density(cost, q); });
            EXPECT_NEAR(e.value, quadrature, 1e-10) << rho << " " << uw << " " << un;
            const double h = 1e-5;
            const auto at = [&](double a, double b) { return expected_welfare(cost, rho, a, b); };
            EXPECT_NEAR(e.d_working, (at(uw + h, un).value - at(uw - h, un).value) / (2 * h), 1e-8);
            EXPECT_NEAR(e.d_idle, (at(uw, un + h).value - at(uw, un - h).value) / (2 * h), 1e-8);
            EXPECT_NEAR(e.dd_working,
                        (at(uw + h, un).d_working - at(uw - h, un).d_working) / (2 * h), 1e-7);
            EXPECT_NEAR(e.dd_idle, (at(uw, un + h).d_idle - at(uw, un - h).d_idle) / (2 * h), 1e-7);
            EXPECT_NEAR(e.dd_cross, (at(uw, un + h).d_working - at(uw, un - h).d_working) / (2 * h),
                        1e-7);
        }
    }
    const ExpectedWelfare utilitarian = expected_welfare(cost, 0.0, -1.0, -1.3);
    const ExpectedWelfare slight = expected_welfare(cost, 1e-7, -1.0, -1.3);
    EXPECT_NEAR(slight.value, utilitarian.value, 1e-6);
    EXPECT_NEAR(slight.d_working, utilitarian.d_working, 1e-6);
    EXPECT_NEAR(slight.dd_cross, utilitarian.dd_cross, 1e-6);
    // Nobody works far above the threshold: the term is Phi(U_n), and its
    // bits are planner_transform's.
    EXPECT_EQ(expected_welfare(cost, 2.0, -50.0, -1.0).value, planner_transform(2.0, -1.0));
}

// Far in the tails every term stays finite and in its range: the share 0
// or 1, the gain 0 or D - m, no NaN from exp overflowing.
TEST(ParticipationLaw, TailsAreFiniteAndExact) {
    for (const CostLaw law : {CostLaw::logistic, CostLaw::normal}) {
        const CostDistribution cost{law, 1.0, 0.01};
        const ParticipationTerms high = participation_terms(cost, 1e4);
        EXPECT_EQ(high.share, 1.0);
        EXPECT_EQ(high.non_share, 0.0);
        EXPECT_DOUBLE_EQ(high.gain, 1e4 - 1.0);
        EXPECT_EQ(high.density, 0.0);
        const ParticipationTerms low = participation_terms(cost, -1e4);
        EXPECT_EQ(low.share, 0.0);
        EXPECT_EQ(low.gain, 0.0);
        EXPECT_TRUE(std::isfinite(low.density_slope));
        // Moderately far below: tiny but positive, not rounded to 0.
        const ParticipationTerms below = participation_terms(cost, 1.0 - 0.3);
        EXPECT_GT(below.share, 0.0);
        EXPECT_LT(below.share, 1e-12);
        EXPECT_GT(below.gain, 0.0);
        EXPECT_LT(below.gain, 1e-14);
        EXPECT_NEAR(below.non_share, 1.0, 1e-12);
    }
    EXPECT_EQ(cost_law_of("normal"), CostLaw::normal);
    EXPECT_FALSE(cost_law_of("uniform").has_value());
}

// A cost far below any utility difference: every wife works, the budget
// is the economy's without the margin and the welfare that sum less the
// mean cost for each couple.
TEST(ParticipationGridSums, EveryWifeWorkingIsTheEconomyWithoutTheMargin) {
    Economy economy = economy_with_classes(4);
    economy.mass = {1, 2, 1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 0.5, 1, 1, 2};
    economy.wife_cost = CostDistribution{CostLaw::logistic, -40.0, 0.1};
    const ParticipationGrid grid = linear_participation_allocation(economy, 0.3, 0.2, 0.12);
    const TypeGrid plain = linear_tax_allocation(economy, 0.3, 0.2, 0.12);
    EXPECT_EQ(working_share_overall(grid), 1.0);
    EXPECT_NEAR(participation_budget(grid), budget_of(plain), 1e-13);
    EXPECT_NEAR(participation_welfare(grid), welfare_of(plain) + 40.0 * economy.total_mass(),
                1e-10);
    for (std::size_t t = 0; t < grid.working.size(); ++t) {
        EXPECT_EQ(grid.working[t].consumption, plain.bundles[t].consumption);
        EXPECT_EQ(grid.idle[grid.husband_slot(t)].wife_income, 0.0);
    }
    // The participation tax rate under a linear tax: the wife's income is
    // taxed at 0.2, and her husband, working less once she works, pays 0.3
    // of the income d >= 0 he gives up less: (0.2 y2 - 0.3 d) / y2 <= 0.2.
    // Where she works no hours at the rates the bundles are one and the
    // rate is undefined.
    int defined = 0;
    for (std::size_t t = 0; t < grid.working.size(); ++t) {
        const double rate = participation_tax_rate(grid, t);
        if (grid.working[t].wife_income == 0.0) {
            EXPECT_TRUE(std::isnan(rate)) << t;
            continue;
        }
        ++defined;
        EXPECT_LE(grid.working[t].husband_income, grid.idle[grid.husband_slot(t)].husband_income);
        const double fall =
            grid.idle[grid.husband_slot(t)].husband_income - grid.working[t].husband_income;
        EXPECT_NEAR(rate,
                    (0.2 * grid.working[t].wife_income - 0.3 * fall) / grid.working[t].wife_income,
                    1e-12)
            << t;
        EXPECT_LE(rate, 0.2 + 1e-15) << t;
        // Her hours meet the first-order condition at the net wage: the
        // marginal wedge is her rate.
        EXPECT_NEAR(working_wife_wedge(grid, t), 0.2, 1e-12) << t;
    }
    EXPECT_GE(defined, 4);
}

// The share's elasticity with respect to the consumption gain of working,
// against the shares of the grid with the working consumption raised a
// little: (dF / F) / (dc / (c_w - c_n)).
TEST(ParticipationGridSums, ElasticityIsTheShareResponseToTheGainOfWorking) {
    for (const CostLaw law : {CostLaw::logistic, CostLaw::normal}) {
        Economy economy = economy_with_classes(3);
        economy.wife_cost = CostDistribution{law, 0.3, 0.2};
        const ParticipationGrid grid = linear_participation_allocation(economy, 0.3, 0.2, 0.12);
        for (std::size_t t = 0; t < grid.working.size(); ++t) {
            const double gain =
                grid.working[t].consumption - grid.idle[grid.husband_slot(t)].consumption;
            const double dc = 1e-7;
            ParticipationGrid up = grid;
            ParticipationGrid down = grid;
            up.working[t].consumption += dc;
            down.working[t].consumption -= dc;
            const double slope = (working_share(up, t) - working_share(down, t)) / (2 * dc);
            EXPECT_NEAR(participation_elasticity(grid, t), slope * gain / working_share(grid, t),
                        1e-6)
                << cost_law_name(law) << " type " << t;
        }
    }
}

// The benchmark with the margin raises the economy's requirement, to the
// last bits of the transfer: no less, and no more than a rounding.
TEST(ParticipationGridSums, BenchmarkRaisesTheRequirement) {
    Economy economy = economy_with_classes(3);
    economy.mass = {1, 2, 1, 1, 1, 3, 1, 0.5, 1};
    economy.revenue = 0.05;
    economy.wife_cost = CostDistribution{CostLaw::normal, 0.2, 0.1};
    const ParticipationBenchmark b = linear_participation_benchmark(economy);
    const double required = 0.05 * economy.total_mass();
    EXPECT_GE(participation_budget(b.allocation), required);
    EXPECT_NEAR(participation_budget(b.allocation), required, 1e-12);
    EXPECT_EQ(b.welfare, participation_welfare(b.allocation));
    EXPECT_GT(working_share_overall(b.allocation), 0.0);
    EXPECT_LT(working_share_overall(b.allocation), 1.0);
}

}  // namespace
}  // namespace coupletax
