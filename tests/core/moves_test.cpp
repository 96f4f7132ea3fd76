#include "core/moves.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace coupletax {
namespace {

// The algebra's round trips are compile-time checks in moves.hpp; these are
// the meanings: what a move adds to the budget, and where a line lies.

TEST(Moves, NetRevenueIsIncomeRaisedMinusConsumptionGiven) {
    struct Case {
        Move move;
        int net_revenue;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0},     {{+1, 0, 0}, +1},   {{0, +1, 0}, +1}, {{0, 0, +1}, -1},
        {{+1, +1, -1}, +3}, {{-1, -1, +1}, -3}, {{+1, -1, 0}, 0}, {{+1, 0, +1}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(net_revenue(move_index(c.move)), c.net_revenue)
            << "(" << c.move.dy1 << ", " << c.move.dy2 << ", " << c.move.dc << ")";
    }
    // Of the 27 moves, 7 are budget-neutral, and the revenues are symmetric.
    std::map<int, int> count;
    for (int m = 0; m < MOVE_COUNT; ++m) ++count[net_revenue(m)];
    const std::map<int, int> expected{{-3, 1}, {-2, 3}, {-1, 6}, {0, 7}, {1, 6}, {2, 3}, {3, 1}};
    EXPECT_EQ(count, expected);
}

TEST(Moves, OffsetSlotsRunFromTheLowestOffset) {
    EXPECT_EQ(offset_slot(-OFFSET_LIMIT), 0);
    EXPECT_EQ(offset_slot(0), OFFSET_LIMIT);
    EXPECT_EQ(offset_slot(OFFSET_LIMIT), OFFSET_COUNT - 1);
}

TEST(Lines, HusbandPassRunsOverHusbandClassesAndWifePassOverWifeClasses) {
    struct Case {
        Pass pass;
        int line_class;
        int position;
        CoupleType type;
    };
    const Case cases[] = {
        {Pass::husband, 3, 7, {7, 3}},
        {Pass::husband, 10, 1, {1, 10}},
        {Pass::wife, 3, 7, {3, 7}},
        {Pass::wife, 1, 10, {1, 10}},
    };
    for (const Case& c : cases) {
        const CoupleType t = type_at(c.pass, c.line_class, c.position);
        EXPECT_EQ(t.i, c.type.i) << "line " << c.line_class << " position " << c.position;
        EXPECT_EQ(t.j, c.type.j) << "line " << c.line_class << " position " << c.position;
    }
}

}  // namespace
}  // namespace coupletax
