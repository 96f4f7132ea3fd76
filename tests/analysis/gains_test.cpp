// Who gains and who loses against the benchmark, and where most.

#include "analysis/gains.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/structure_fixture.hpp"

namespace coupletax {
namespace {

using testing::type;

TEST(ReportGains, CountsGainersAndLosersAndFindsTheLargest) {
    // Only the last argument, the utility gain, matters here: 0.02 and 0.05 are gains, -0.01 and
    // -0.03 losses, 5e-7 is too small to count as either, and NaN stands for a type whose gain is
    // not defined.
    const std::vector<TypeFigures> figures{
        type(1, 1, 0, 0, 0, 0.02), type(1, 2, 0, 0, 0, -0.01), type(2, 1, 0, 0, 0, 0.05),
        type(2, 2, 0, 0, 0, 5e-7), type(3, 1, 0, 0, 0, -0.03), type(3, 2, 0, 0, 0, std::nan(""))};
    const GainDistribution g = distribute_gains(figures);
    EXPECT_EQ(g.gainers, 2);
    EXPECT_EQ(g.losers, 2);
    EXPECT_EQ(g.unchanged, 1) << "within the tolerance";
    EXPECT_EQ(g.undefined, 1);
    EXPECT_EQ(g.largest_gain, 0.05);
    EXPECT_EQ(g.gain_i, 2);
    EXPECT_EQ(g.gain_j, 1);
    EXPECT_EQ(g.largest_loss, -0.03) << "a loss is a negative change, as in the text";
    EXPECT_EQ(g.loss_i, 3);
    EXPECT_EQ(g.loss_j, 1);

    // With no gainer and no loser both extremes stay NaN, tested with isnan because NaN compares
    // unequal even to itself.
    const GainDistribution none = distribute_gains({type(1, 1, 0, 0, 0, 0.0)});
    EXPECT_EQ(none.unchanged, 1);
    EXPECT_TRUE(std::isnan(none.largest_gain));
    EXPECT_TRUE(std::isnan(none.largest_loss));
}

}  // namespace
}  // namespace coupletax
