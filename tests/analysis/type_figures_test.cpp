// Per-type figures: the wedges they imply and the CSV they export.

#include "analysis/type_figures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "test_support.hpp"

namespace coupletax {
namespace {

// Under a linear tax every working spouse equates the marginal rate of
// substitution with the net wage, so the wedge is the statutory rate.  A
// non-worker stays home because working would not pay: the rate he faces
// is at least his bound, so the bound lies at or below the statutory rate.
TEST(TypeFigures, WedgesUnderTheLinearBenchmarkAreTheStatutoryRates) {
    const LinearTax& tax = testing::builtin_linear_tax();
    const TypeGrid grid = grid_of(testing::builtin_wages(), testing::builtin_starting_allocation());
    int workers = 0;
    for (const TypeFigures& f : type_figures(grid)) {
        if (f.husband_income > 0.0) {
            EXPECT_NEAR(f.husband_wedge, tax.husband_rate, 1e-12);
            EXPECT_TRUE(std::isnan(f.husband_wedge_bound));
            ++workers;
        } else {
            EXPECT_TRUE(std::isnan(f.husband_wedge));
            EXPECT_LE(f.husband_wedge_bound, tax.husband_rate + 1e-12);
        }
        if (f.wife_income > 0.0) {
            EXPECT_NEAR(f.wife_wedge, tax.wife_rate, 1e-12);
            ++workers;
        } else {
            EXPECT_TRUE(std::isnan(f.wife_wedge));
            EXPECT_LE(f.wife_wedge_bound, tax.wife_rate + 1e-12);
        }
    }
    EXPECT_EQ(workers, 36 * 2 + 48 + 16);
}

TEST(TypeFigures, CsvHasOneHeaderOneRowPerTypeAndEmptyFieldsWhereUndefined) {
    TypeGrid grid = economy_with_classes(2);
    grid.bundle(1, 1) = {0.5, 0.0, 0.0};  // nobody works: no wedges, no average rate
    grid.bundle(1, 2) = {0.5, 0.1, 0.0};
    grid.bundle(2, 1) = {0.5, 0.0, 0.2};
    grid.bundle(2, 2) = {0.5, 0.3, 0.25};
    const std::string csv = figures_csv(type_figures(grid, &grid), true);
    std::istringstream lines(csv);
    std::string header;
    std::getline(lines, header);
    EXPECT_EQ(header,
              "husband_class,wife_class,husband_wage,wife_wage,consumption,husband_income,"
              "wife_income,husband_hours,wife_hours,utility,tax,average_rate,husband_wedge,"
              "wife_wedge,benchmark_utility,utility_gain");
    std::string first;
    std::getline(lines, first);
    EXPECT_EQ(first, "1,1,1,0.5,0.5,0,0,0,0,-0.6931471805599453,-0.5,,,,-0.6931471805599453,0");
    int rows = 1;
    for (std::string line; std::getline(lines, line);) ++rows;
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(csv.back(), '\n');
}

// What a solver leaves on a spouse who does not work (an income of 1e-11)
// is no work: no wedge, the bound instead; the smallest income a result
// file can hold (1e-6, at the highest wage) is work.
TEST(TypeFigures, ASolversResidueIsNoWorkTheSmallestFileIncomeIsWork) {
    TypeGrid grid = economy_with_classes(1);  // wages 2.0 and 1.0
    grid.bundle(1, 1) = {0.5, 1e-6, 1e-11};
    const TypeFigures f = type_figures(grid).front();
    EXPECT_FALSE(std::isnan(f.husband_wedge));
    EXPECT_TRUE(std::isnan(f.husband_wedge_bound));
    EXPECT_TRUE(std::isnan(f.wife_wedge));
    EXPECT_EQ(f.wife_wedge_bound, 0.5);
}

TEST(TypeFigures, RoundTripTextReadsBackAsTheSameDouble) {
    for (const double v :
         {0.1, 1.0 / 3.0, -127.74412345678901, 1e300, 2.2250738585072014e-308, 0.0}) {
        EXPECT_EQ(std::stod(round_trip_text(v)), v) << round_trip_text(v);
    }
    EXPECT_EQ(round_trip_text(std::nan("")), "");
}

}  // namespace
}  // namespace coupletax
