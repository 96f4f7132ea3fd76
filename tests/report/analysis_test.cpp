// The analysis of an allocation: the program's own result checked against
// independent sums, allocations broken by hand, the implied tax system
// (wedges, bounds, the secondary tax-change ratios) and the comparison of
// two files.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "report_fixtures.hpp"
#include "result_file/result_parser.hpp"

namespace coupletax {
namespace {

using testing::benchmark;
using testing::benchmark_allocation;
using testing::builtin_improved_run;
using testing::builtin_starting_allocation;
using testing::builtin_wages;
using testing::program_result_bytes;
using testing::run;
using testing::RunResult;
using testing::TemporaryDirectory;
using testing::write_allocation;
using testing::write_bytes;

// ---------------------------------------------------------------------------
// The program's own result

TEST(ReportOnProgramResult, VerifiesAndAgreesWithTheIndependentChecks) {
    const TemporaryDirectory dir;
    const std::filesystem::path path = dir.path() / "result.txt";
    write_bytes(path, program_result_bytes());

    const RunResult r = run({path.string()});
    EXPECT_EQ(r.status, REPORT_VERIFIED) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Verification: PASSED, no violations"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("684 checked, 0 violated"), std::string::npos) << r.out;

    // The parsed rows land on the right types and columns: each value is
    // the program's own, rounded to six decimals.
    const ParsedResult parsed = parse_result_text(program_result_bytes());
    ASSERT_TRUE(parsed.ok) << parsed.error.problem;
    const Allocation& exact = builtin_improved_run().allocation;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            EXPECT_NEAR(parsed.allocation.consumption[i][j], exact.consumption[i][j], 5e-7);
            EXPECT_NEAR(parsed.allocation.husband_income[i][j], exact.husband_income[i][j], 5e-7);
            EXPECT_NEAR(parsed.allocation.wife_income[i][j], exact.wife_income[i][j], 5e-7);
        }
    }

    // Every ordered pair of neighbours on the 10 x 10 grid, both ways:
    // 4 corners x 3 + 32 edge types x 5 + 64 inner types x 8.
    const Report report = make_report(builtin_wages(), parsed.allocation, benchmark());
    EXPECT_EQ(report.result.conditions_checked, 684);
    EXPECT_EQ(report.result.feasible_bundles, 100);
    EXPECT_NEAR(report.result.welfare, testing::total_utility(builtin_wages(), exact), 1e-3);
    EXPECT_NEAR(report.result.budget, testing::budget_total(exact), 1.5e-4);
    EXPECT_NEAR(benchmark().analysis.welfare,
                testing::total_utility(builtin_wages(), builtin_starting_allocation()), 1e-12);
    EXPECT_NEAR(report.welfare_gain, 1.71, 0.01);
    EXPECT_NEAR(report.consumption_equivalent, std::expm1(report.welfare_gain / 100.0), 1e-15);
}

// ---------------------------------------------------------------------------
// Allocations broken by hand

struct BrokenCase {
    const char* name;
    std::function<void(Allocation&)> damage;
    const char* expected;  // a line of the listed violations
};

TEST(ReportOnBrokenAllocation, FailsWithTheViolationNamed) {
    const BrokenCase cases[] = {
        {"neighbours swap bundles",
         [](Allocation& a) {
             std::swap(a.consumption[5][5], a.consumption[6][5]);
             std::swap(a.husband_income[5][5], a.husband_income[6][5]);
             std::swap(a.wife_income[5][5], a.wife_income[6][5]);
         },
         "  type (6,5) would mimic (5,5): "},
        {"one consumption raised", [](Allocation& a) { a.consumption[10][1] += 0.01; },
         "  budget: earnings − consumption = -0.010005, a deficit beyond ±0.001\n"},
        {"wife works more than the endowment allows",
         [](Allocation& a) { a.wife_income[3][2] = 0.2; },
         "  type (3,2) has an infeasible bundle: wife's hours 1.0000 above 0.99\n"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Allocation broken = builtin_improved_run().allocation;
        c.damage(broken);
        const TemporaryDirectory dir;
        const RunResult r = run({write_allocation(dir, broken).string()});
        EXPECT_EQ(r.status, REPORT_FAILED_VERIFICATION);
        EXPECT_NE(r.out.find("Verification: FAILED"), std::string::npos) << r.out;
        const std::size_t listed = r.out.find("First violations:\n");
        ASSERT_NE(listed, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.expected, listed), std::string::npos) << r.out;
    }
}

// ---------------------------------------------------------------------------
// The implied tax system

TEST(ReportTaxSystem, TaxChangeRatiosOfTheLinearBenchmarkAreItsRatesWhereOnlyOneSpouseMoves) {
    // Along the husband's classes, where neither wife works, the only tax
    // that changes is the husband's: the step's ratio is his statutory
    // rate.  Likewise for wives whose husbands do not work.
    const Allocation& a = benchmark_allocation();
    const AllocationAnalysis& b = benchmark().analysis;
    int husband_steps = 0;
    int wife_steps = 0;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            if (i > 1 && a.wife_income[i][j] == 0.0 && a.wife_income[i - 1][j] == 0.0) {
                ++husband_steps;
                EXPECT_NEAR(b.husband_tax_change_rate[b.index(i, j)], 0.28, 1e-9) << i << "," << j;
            }
            if (j > 1 && a.husband_income[i][j] == 0.0 && a.husband_income[i][j - 1] == 0.0) {
                ++wife_steps;
                EXPECT_NEAR(b.wife_tax_change_rate[b.index(i, j)], 0.12, 1e-9) << i << "," << j;
            }
            if (a.husband_income[i][j] + a.wife_income[i][j] > 0.0) {
                const double tax = 0.28 * a.husband_income[i][j] + 0.12 * a.wife_income[i][j] -
                                   benchmark().transfer;
                EXPECT_NEAR(b.at(i, j).average_rate,
                            tax / (a.husband_income[i][j] + a.wife_income[i][j]), 1e-9);
            }
        }
    }
    EXPECT_GT(husband_steps, 10);
    EXPECT_GT(wife_steps, 5);
}

TEST(ReportTaxSystem, NoTaxChangeRatioOverAnUnchangedEarning) {
    Allocation a = builtin_improved_run().allocation;
    a.husband_income[4][7] = a.husband_income[3][7] + 0.0005;
    a.wife_income[1][5] = a.wife_income[1][4];
    const AllocationAnalysis r = analyse_allocation(builtin_wages(), a);
    EXPECT_TRUE(std::isnan(r.husband_tax_change_rate[r.index(4, 7)]));
    EXPECT_TRUE(std::isnan(r.wife_tax_change_rate[r.index(1, 5)]));
    EXPECT_FALSE(std::isnan(r.husband_tax_change_rate[r.index(5, 7)]));
    EXPECT_FALSE(std::isnan(r.wife_tax_change_rate[r.index(1, 6)]));
}

// Under the linear benchmark every working spouse's wedge is the statutory
// rate, where the tax-change ratio of the old report showed -5.1 % for
// wives; a non-worker has a bound instead, and never both.
TEST(ReportTaxSystem, WedgesOfTheBenchmarkAreItsStatutoryRatesAndNonWorkersHaveBounds) {
    const AllocationAnalysis& b = benchmark().analysis;
    const Allocation& a = benchmark_allocation();
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            const bool husband_works = a.husband_income[i][j] > 0.0;
            const bool wife_works = a.wife_income[i][j] > 0.0;
            EXPECT_EQ(std::isnan(b.at(i, j).husband_wedge), !husband_works);
            EXPECT_EQ(std::isnan(b.at(i, j).husband_wedge_bound), husband_works);
            EXPECT_EQ(std::isnan(b.at(i, j).wife_wedge), !wife_works);
            EXPECT_EQ(std::isnan(b.at(i, j).wife_wedge_bound), wife_works);
            if (husband_works) {
                EXPECT_NEAR(b.at(i, j).husband_wedge, 0.28, 1e-12);
            }
            if (wife_works) {
                EXPECT_NEAR(b.at(i, j).wife_wedge, 0.12, 1e-12);
            }
            if (!wife_works) {
                EXPECT_DOUBLE_EQ(b.at(i, j).wife_wedge_bound,
                                 1.0 - a.consumption[i][j] / builtin_wages().wife_wage[j]);
            }
        }
    }
}

TEST(ReportTaxSystem, StructureOfTheBenchmark) {
    const AllocationAnalysis& b = benchmark().analysis;
    // The benchmark's participation as the program's first stage leaves it.
    EXPECT_EQ(b.participation.both, 36);
    EXPECT_EQ(b.participation.husband_only, 48);
    EXPECT_EQ(b.participation.wife_only, 16);
    EXPECT_EQ(b.participation.neither, 0);
    // A linear tax has no jointness: every step stays, no correlation.
    EXPECT_EQ(b.jointness.wife.steps.rise + b.jointness.wife.steps.fall, 0);
    EXPECT_EQ(b.jointness.husband.steps.rise + b.jointness.husband.steps.fall, 0);
    EXPECT_GT(b.jointness.wife.steps.stay, 0);
    EXPECT_TRUE(std::isnan(b.jointness.wife.rank_correlation));
    EXPECT_TRUE(std::isnan(b.jointness.husband.rank_correlation));
    EXPECT_EQ(b.jointness.wife.workers, 36 + 16);
    // Binding conditions by direction and the pooled pairs add up to the
    // verifier's count: of the benchmark's 92, 90 are pairs of types that
    // share a bundle and 2 bind between different bundles.
    EXPECT_EQ(b.binding_map.distinct() + b.binding_map.pooled, b.conditions_binding);
    EXPECT_EQ(b.conditions_binding, 92);
    EXPECT_EQ(b.binding_map.pooled, 90);
    EXPECT_EQ(b.binding_map.distinct(), 2);
    EXPECT_EQ(b.pooling.distinct_bundles + b.pooling.pooled_types() -
                  static_cast<int>(b.pooling.shared.size()),
              100);
}

TEST(ReportTaxSystem, GainsOfTheProgramsResultAddUpToTheWelfareGain) {
    const ParsedResult parsed = parse_result_text(program_result_bytes());
    ASSERT_TRUE(parsed.ok);
    const Report report = make_report(builtin_wages(), parsed.allocation, benchmark());
    const GainDistribution& g = report.gains;
    EXPECT_EQ(g.gainers + g.losers + g.unchanged + g.undefined, 100);
    EXPECT_GT(g.gainers, 50);
    double sum = 0.0;
    double largest = -1.0;
    for (const TypeFigures& f : report.result.figures) {
        sum += f.utility_gain;
        largest = std::max(largest, f.utility_gain);
        EXPECT_EQ(f.utility_gain, report.result.at(f.husband_class, f.wife_class).utility_gain);
    }
    EXPECT_NEAR(sum, report.welfare_gain, 1e-9);
    EXPECT_EQ(g.largest_gain, largest);
    EXPECT_EQ(report.result.at(g.gain_i, g.gain_j).utility_gain, largest);
}

TEST(ReportComparison, GainShareIsTheRatioOfTheWelfareGains) {
    const ParsedResult parsed = parse_result_text(program_result_bytes());
    ASSERT_TRUE(parsed.ok);
    const Report result = make_report(builtin_wages(), parsed.allocation, benchmark());
    const Report same = make_report(builtin_wages(), parsed.allocation, benchmark());
    EXPECT_DOUBLE_EQ(compare_reports(result, same, "same").gain_share, 1.0);

    const Report linear = make_report(builtin_wages(), benchmark_allocation(), benchmark());
    EXPECT_EQ(linear.welfare_gain, 0.0);
    EXPECT_DOUBLE_EQ(compare_reports(linear, result, "result").gain_share, 0.0);
    EXPECT_TRUE(std::isnan(compare_reports(result, linear, "linear").gain_share))
        << "no share of a gain of zero";
}

}  // namespace
}  // namespace coupletax
