// Jointness: steps of a spouse's wedge along the other spouse's classes and
// the rank correlation with the other spouse's income.

#include "analysis/jointness.hpp"
#include "analysis/tied_ranks.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace coupletax {
namespace {

TEST(ReportJointness, SpearmanCorrelationOfKnownSeries) {
    const struct {
        const char* name;
        std::vector<double> x;
        std::vector<double> y;
        double expected;  // NaN: not defined
    } cases[] = {
        {"same order", {1, 2, 3, 4}, {10, 20, 35, 100}, 1.0},
        {"reversed", {1, 2, 3, 4}, {4, 3, 2, 1}, -1.0},
        // Ranks x 1..5, y 2,1,4,3,5: 1 - 6 * 4 / (5 * 24) = 0.8.
        {"two swaps", {1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}, 0.8},
        {"only the order counts", {1, 5, 2, 30}, {0.1, 0.2, 0.3, 0.4}, 0.8},
        // Ties share ranks: y ranks 1.5, 1.5, 3, 4 against 1..4.
        {"ties", {1, 2, 3, 4}, {7, 7, 8, 9}, 0.9486832980505138},
        {"constant side", {1, 2, 3}, {5, 5, 5}, std::nan("")},
        {"one pair", {1}, {1}, std::nan("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double rho = spearman_correlation(c.x, c.y);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(rho)) << rho;
        } else {
            EXPECT_NEAR(rho, c.expected, 1e-12);
        }
    }
}

// A 3 x 3 economy by hand: the wife's wedge along her column as her
// husband's class rises, the husband's along his row.
std::vector<TypeFigures> figures_of(const double (&wife)[3][3], const double (&husband)[3][3]) {
    std::vector<TypeFigures> figures;
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
            TypeFigures f;
            f.husband_class = i;
            f.wife_class = j;
            f.husband_income = 0.1 * i;  // rises with his class
            f.wife_income = 0.05 * j;
            f.wife_wedge = wife[i - 1][j - 1];
            f.husband_wedge = husband[i - 1][j - 1];
            figures.push_back(f);
        }
    }
    return figures;
}

TEST(ReportJointness, CountsStepsWithTheToleranceAndSkipsNonWorkers) {
    const double nan = std::nan("");
    // Wife's wedges, rows = husband's class.  Column 1: falls twice;
    // column 2: a step within the tolerance (stay), then a rise; column 3:
    // she does not work in the middle type, so no step is counted there.
    const double wife[3][3] = {{0.30, 0.20, 0.10}, {0.20, 0.2005, nan}, {0.10, 0.25, 0.05}};
    const double husband[3][3] = {{0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}};
    const Jointness j = measure_jointness(figures_of(wife, husband), 3);
    EXPECT_EQ(j.wife.steps.fall, 2);
    EXPECT_EQ(j.wife.steps.stay, 1);
    EXPECT_EQ(j.wife.steps.rise, 1);
    EXPECT_EQ(j.wife.workers, 8);
    // Column by column: both falls in column 1, the stay and the rise in
    // column 2, nothing in column 3.
    ASSERT_EQ(j.wife.by_line.size(), 3u);
    EXPECT_EQ(j.wife.by_line[0].fall, 2);
    EXPECT_EQ(j.wife.by_line[0].total(), 2);
    EXPECT_EQ(j.wife.by_line[1].stay, 1);
    EXPECT_EQ(j.wife.by_line[1].rise, 1);
    EXPECT_EQ(j.wife.by_line[2].total(), 0);
    EXPECT_LT(j.wife.rank_correlation, 0.0);
    // The husband's wedges do not move: all steps stay, no correlation.
    EXPECT_EQ(j.husband.steps.stay, 6);
    EXPECT_EQ(j.husband.steps.total(), 6);
    for (const WedgeSteps& row : j.husband.by_line) EXPECT_EQ(row.stay, 2);
    EXPECT_TRUE(std::isnan(j.husband.rank_correlation));
}

TEST(ReportJointness, RoundingNoiseInEqualWedgesDoesNotMakeACorrelation) {
    // Wedges equal up to the last bits, as a linear tax computed from
    // rounded numbers gives, on top of a real difference elsewhere.
    const double wife[3][3] = {
        {0.12, 0.12 + 1e-16, 0.12}, {0.12 - 1e-16, 0.12, 0.12 + 2e-16}, {0.12, 0.12 - 2e-16, 0.12}};
    const double husband[3][3] = {{0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}};
    const Jointness j = measure_jointness(figures_of(wife, husband), 3);
    EXPECT_TRUE(std::isnan(j.wife.rank_correlation));
    EXPECT_EQ(j.wife.steps.stay, 6);
    // His wedge rises with his wife's income in every step.
    EXPECT_EQ(j.husband.steps.rise, 6);
    EXPECT_NEAR(j.husband.rank_correlation, 1.0, 1e-12);
}

// The husband's wedge falls by two points with each class of his wife
// along every row, while both his wedge and his wife's income rise with
// his own class.  Pooled over the rows the two effects cancel: the rank
// correlation with her income is exactly zero (the wedge depends on i - j,
// her income on i + j).  Within each row it is -1, and the verdict must
// follow the rows.
TEST(ReportJointness, DirectionIsDecidedWithinLinesNotFromThePooledCorrelation) {
    std::vector<TypeFigures> figures;
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
            TypeFigures f;
            f.husband_class = i;
            f.wife_class = j;
            f.husband_income = 0.1 * i;
            f.wife_income = 0.05 * j + 0.05 * (i - 1);
            f.husband_wedge = 0.02 * i - 0.02 * j;
            f.wife_wedge = std::nan("");
            figures.push_back(f);
        }
    }
    const SpouseJointness h = measure_jointness(figures, 3).husband;
    EXPECT_NEAR(h.rank_correlation, 0.0, 1e-12) << "the pooled figure sees nothing";
    ASSERT_EQ(h.line_correlation.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(h.line_correlation[k], -1.0, 1e-12) << "row " << k + 1;
        EXPECT_EQ(h.line_direction[k], LineDirection::falls) << "row " << k + 1;
        EXPECT_EQ(h.line_workers[k], 3);
    }
    EXPECT_EQ(h.lines_falling, 3);
    EXPECT_EQ(h.lines_rising, 0);
    EXPECT_EQ(h.direction, JointnessDirection::falls);
    const std::string sentence = jointness_sentence(h, false);
    EXPECT_EQ(sentence.rfind("The husband's marginal rate falls as his wife earns more: of the 3 "
                             "husband classes",
                             0),
              0u)
        << sentence;
    EXPECT_NE(sentence.find("the rank correlation with her income is +0.000 over 9"),
              std::string::npos)
        << sentence;

    // The wife does not work anywhere: nothing to follow.
    const SpouseJointness w = measure_jointness(figures, 3).wife;
    EXPECT_EQ(w.direction, JointnessDirection::not_followed);
    EXPECT_EQ(w.lines_followed(), 0);
}

// The verdict from the lines' directions: most moving lines must agree,
// a line against them turns "falls" into "mostly falls", and flat lines
// take no side.
TEST(ReportJointness, VerdictFromTheLinesDirections) {
    const struct {
        const char* name;
        double slopes[4];  // the wedge's change per class of the other spouse, per line
        JointnessDirection expected;
    } cases[] = {
        {"every line falls", {-0.02, -0.01, -0.03, -0.02}, JointnessDirection::falls},
        {"falls, one flat", {-0.02, 0.0, -0.03, -0.02}, JointnessDirection::falls},
        {"falls, one rises", {-0.02, 0.01, -0.03, -0.02}, JointnessDirection::mostly_falls},
        {"rises", {0.02, 0.01, 0.03, 0.0}, JointnessDirection::rises},
        {"two against two", {-0.02, 0.01, -0.03, 0.02}, JointnessDirection::inconsistent},
        {"flat", {0.0, 0.0, 0.0, 0.0}, JointnessDirection::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TypeFigures> figures;
        for (int i = 1; i <= 4; ++i) {
            for (int j = 1; j <= 4; ++j) {
                TypeFigures f;
                f.husband_class = i;
                f.wife_class = j;
                f.husband_income = 0.1 * i;
                f.wife_income = 0.05 * j;
                f.husband_wedge = 0.2 + c.slopes[i - 1] * j;
                f.wife_wedge = std::nan("");
                figures.push_back(f);
            }
        }
        EXPECT_EQ(measure_jointness(figures, 4).husband.direction, c.expected);
    }
}

// Ties are chained: a value within the tolerance of the one before it
// joins its group, however far the group then spans.
TEST(TiedRanks, ValuesWithinTheToleranceOfTheOneBeforeShareTheirRank) {
    const struct {
        const char* name;
        std::vector<double> values;
        double tolerance;
        std::vector<double> ranks;
    } cases[] = {
        {"exact ties only", {0.3, 0.1, 0.1 + 5e-7, 0.2}, 0.0, {4, 1, 2, 3}},
        {"within the tolerance", {0.3, 0.1, 0.1 + 5e-7, 0.2}, 1e-6, {4, 1.5, 1.5, 3}},
        {"chained past the tolerance", {1.0 + 1.8e-6, 1.0, 1.0 + 9e-7, 2.0}, 1e-6, {2, 2, 2, 4}},
        {"a gap beyond it splits", {1.0 + 2.2e-6, 1.0, 1.0 + 9e-7}, 1e-6, {3, 1.5, 1.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tied_ranks(c.values, c.tolerance), c.ranks);
    }
}

// Five wives' wedges that the optimum makes equal (pooled types), as two
// solves from different starts return them: 3e-8 apart in one order or the
// other.  Ranked exactly, the order decided the correlation; tied within
// the tolerance, both solves give the figure of the exact ties.
TEST(ReportJointness, SolverNoiseInPooledWedgesDoesNotMoveTheFigures) {
    const double nan = std::nan("");
    const double husband[3][3] = {{0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}};
    const auto wife = [&](double a, double b, double c) {
        const double w[3][3] = {{0.25, a, 0.2}, {b, 0.1, c}, {0.05, 0.1, nan}};
        return measure_jointness(figures_of(w, husband), 3).wife;
    };
    const SpouseJointness exact = wife(0.1, 0.1, 0.1);
    const SpouseJointness one = wife(0.1 + 3e-8, 0.1 - 3e-8, 0.1 + 1e-8);
    const SpouseJointness other = wife(0.1 - 3e-8, 0.1 + 2e-8, 0.1 - 1e-8);
    ASSERT_FALSE(std::isnan(exact.rank_correlation));
    EXPECT_EQ(one.rank_correlation, exact.rank_correlation);
    EXPECT_EQ(other.rank_correlation, exact.rank_correlation);
    for (std::size_t k = 0; k < exact.line_correlation.size(); ++k) {
        for (const SpouseJointness* noisy : {&one, &other}) {
            EXPECT_TRUE(
                noisy->line_correlation[k] == exact.line_correlation[k] ||
                (std::isnan(noisy->line_correlation[k]) && std::isnan(exact.line_correlation[k])))
                << k;
        }
    }
    EXPECT_TRUE(one.pooled_determined && one.lines_determined && one.line_correlations_determined);
    EXPECT_EQ(jointness_sentence(one, true), jointness_sentence(exact, true));
}

// Two wedges 2e-6 apart are told apart at the tolerance (1e-6) but tied at
// three times it, and a step 1e-6 beyond the step tolerance counts as a
// rise there but as staying with that tolerance moved by 3e-6: such
// figures are not the economy's, and are said to be not determined, where
// the numbers are a solver's.  Read from a file at six decimals they are
// the file's own.
TEST(ReportJointness, AFigureDecidedByAToleranceIsNotDetermined) {
    const double husband[3][3] = {{0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}};
    const double close[3][3] = {{0.30, 0.25, 0.1}, {0.2, 0.2 + 2e-6, 0.12}, {0.1, 0.1, 0.15}};
    const SpouseJointness gap = measure_jointness(figures_of(close, husband), 3).wife;
    EXPECT_FALSE(gap.pooled_determined);
    EXPECT_LT(gap.rank_correlation_low, gap.rank_correlation_high);
    const std::string sentence = jointness_sentence(gap, true);
    EXPECT_NE(sentence.find("the rank correlation with his income is not determined by the "
                            "economy ("),
              std::string::npos)
        << sentence;
    const SpouseJointness as_read =
        measure_jointness(figures_of(close, husband), 3, FigureSource::six_decimals).wife;
    EXPECT_TRUE(as_read.pooled_determined);
    EXPECT_EQ(as_read.rank_correlation, gap.rank_correlation);

    const double step[3][3] = {{0.30, 0.25, 0.1}, {0.2, 0.2, 0.1 + 1e-3 + 1e-6}, {0.1, 0.1, 0.2}};
    const SpouseJointness at_threshold = measure_jointness(figures_of(step, husband), 3).wife;
    EXPECT_FALSE(at_threshold.lines_determined);
    EXPECT_EQ(jointness_sentence(at_threshold, true)
                  .rfind("The wife's marginal rate along her husband's classes is not determined "
                         "by the economy",
                         0),
              0u);
    EXPECT_TRUE(measure_jointness(figures_of(step, husband), 3, FigureSource::six_decimals)
                    .wife.lines_determined);
}

}  // namespace
}  // namespace coupletax
