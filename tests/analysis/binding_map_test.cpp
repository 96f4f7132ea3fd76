// The directions of binding incentive conditions.

#include "analysis/binding_map.hpp"

#include <gtest/gtest.h>

#include <string>

namespace coupletax {
namespace {

TEST(ReportBindingMap, DirectionOfEachNeighbour) {
    // Type (2, 2) against each of its eight neighbours.
    const struct {
        int p, q;
        Temptation expected;
    } cases[] = {
        {1, 1, Temptation::lower},  {1, 2, Temptation::lower},  {2, 1, Temptation::lower},
        {3, 3, Temptation::higher}, {3, 2, Temptation::higher}, {2, 3, Temptation::higher},
        {1, 3, Temptation::mixed},  {3, 1, Temptation::mixed},
    };
    std::vector<IncentiveCondition> all;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.p) + "," + std::to_string(c.q));
        EXPECT_EQ(temptation_of({2, 2, c.p, c.q}), c.expected);
        all.push_back({2, 2, c.p, c.q});
    }
    all.push_back({1, 1, 1, 2});
    const BindingMap map = map_binding(all, 3);
    EXPECT_EQ(map.lower, 3);
    EXPECT_EQ(map.higher, 4);
    EXPECT_EQ(map.mixed, 2);
    EXPECT_EQ(map.at(2, 2), temptation_bit(Temptation::lower) | temptation_bit(Temptation::higher) |
                                temptation_bit(Temptation::mixed));
    EXPECT_EQ(map.at(1, 1), temptation_bit(Temptation::higher));
    EXPECT_EQ(map.at(3, 3), 0u);
}

}  // namespace
}  // namespace coupletax
