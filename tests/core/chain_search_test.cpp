#include "core/chain_search.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/moves.hpp"
#include "core/screening.hpp"
#include "line_round_fixtures.hpp"
#include "reference/reference_improvement.hpp"

namespace coupletax {
namespace {

using testing::open_tables;
using testing::status_quo_tables;

TEST(SearchChain, FirstPositionAndOutOfRangeStates) {
    const ScreeningTables s = open_tables(-1.0);
    static ChainTables c;
    ASSERT_TRUE(search_chain(s, c).has_value());
    const int m = move_index({+1, +1, -1});
    for (int g = -OFFSET_LIMIT; g <= OFFSET_LIMIT; ++g) {
        EXPECT_EQ(c.value[1][m][offset_slot(g)], g == 3 ? -1.0 : INFEASIBLE) << g;
    }
    for (int k = 2; k <= CLASS_COUNT - 1; ++k) {
        int out_of_range = 0;
        for (int mv = 0; mv < MOVE_COUNT; ++mv) {
            for (int g = -OFFSET_LIMIT; g <= OFFSET_LIMIT; ++g) {
                const int h = g - net_revenue(mv);
                if (h < -OFFSET_LIMIT || h > OFFSET_LIMIT) {
                    ++out_of_range;
                    EXPECT_EQ(c.value[k][mv][offset_slot(g)], INFEASIBLE);
                    EXPECT_EQ(c.back_offset[k][mv][offset_slot(g)], 0.0);
                }
            }
        }
        EXPECT_EQ(out_of_range, 30);
        EXPECT_EQ(c.value[k][m][offset_slot(-3)], INFEASIBLE);
        EXPECT_EQ(c.value[k][move_index({-1, -1, +1})][offset_slot(3)], INFEASIBLE);
    }
    // Final states look back to the offset -n(m).
    EXPECT_EQ(c.final_back_offset[move_index({0, 0, -1})], -1.0);
    EXPECT_EQ(c.final_back_offset[ZERO_MOVE], 0.0);
}

TEST(SearchChain, TiesGoToTheFirstMoveInOrder) {
    // All chains of ten moves with net revenue 0 are worth the same: the
    // final selection takes the first move, (-1, -1, -1).
    {
        static ChainTables c;
        const std::optional<Move> choice = search_chain(open_tables(-1.0), c);
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(move_index(*choice), 0);
    }
    // Two equally good ways to reach (position 3, zero move, offset 0):
    // through the zero move of position 2, or through (0, 0, +1) after
    // (0, 0, -1) at position 1.  The earlier move, (0, 0, 0), is recorded;
    // once the other path is strictly better, it is recorded instead.
    for (const double detour : {-1.0, -0.5}) {
        ScreeningTables s = status_quo_tables();
        s.move_utility[1][move_index({0, 0, -1})] = detour;
        s.move_utility[2][move_index({0, 0, +1})] = -1.0;
        static ChainTables c;
        ASSERT_TRUE(search_chain(s, c).has_value());
        const double recorded = c.back_dc[3][ZERO_MOVE][offset_slot(0)];
        EXPECT_EQ(recorded, detour == -1.0 ? 0.0 : 1.0) << "detour utility " << detour;
    }
}

TEST(SearchChain, IncentiveTestsBetweenAdjacentPositions) {
    // The type at position 2 values the (zero) moved bundle of position 1:
    // INFEASIBLE rules out nothing, equality rules out nothing, and a
    // strictly higher value rules the pair out.  With only zero moves
    // allowed, ruling out the pair leaves no chain at all.
    struct Case {
        double up_mimic;
        double down_mimic;
        bool has_winner;
    };
    const std::vector<Case> cases{{INFEASIBLE, INFEASIBLE, true},
                                  {-1.0, INFEASIBLE, true},
                                  {-0.5, INFEASIBLE, false},
                                  {INFEASIBLE, -1.0, true},
                                  {INFEASIBLE, -0.5, false}};
    for (const Case& t : cases) {
        ScreeningTables s = status_quo_tables();
        s.up_mimic[1][ZERO_MOVE] = t.up_mimic;
        s.down_mimic[2][ZERO_MOVE] = t.down_mimic;
        static ChainTables c;
        EXPECT_EQ(search_chain(s, c).has_value(), t.has_winner)
            << "up " << t.up_mimic << " down " << t.down_mimic;
    }
}

// The search rewrites a row of values only when it may hold something other
// than INFEASIBLE.  After a call that filled every row, by this search or by
// the plain one, a call on tables that allow only the zero move must leave
// the same values as on fresh tables, bit for bit.
TEST(SearchChain, RowsFilledByAnEarlierCallAreCleared) {
    const ScreeningTables open = open_tables(-1.0);
    const ScreeningTables status_quo = status_quo_tables();
    static ChainTables fresh;
    ASSERT_TRUE(search_chain(status_quo, fresh).has_value());
    for (const bool plain_first : {false, true}) {
        static ChainTables c;
        c = ChainTables{};
        // Rows this search knows to be INFEASIBLE, then filled by the next call.
        ASSERT_TRUE(search_chain(status_quo, c).has_value());
        ASSERT_TRUE(
            (plain_first ? reference::search_chain(open, c) : search_chain(open, c)).has_value());
        int filled = 0;  // states off the zero move that the first call kept
        for (int k = 1; k <= CLASS_COUNT - 1; ++k) {
            for (int m = 0; m < MOVE_COUNT; ++m) {
                for (int g = 0; g < OFFSET_COUNT; ++g) {
                    filled += m != ZERO_MOVE && c.value[k][m][g] != INFEASIBLE;
                }
            }
        }
        ASSERT_GT(filled, 1000) << "plain first: " << plain_first;
        c.last_known = false;  // the same pruning as on fresh tables
        ASSERT_TRUE(search_chain(status_quo, c).has_value());
        EXPECT_EQ(std::memcmp(&c.value, &fresh.value, sizeof c.value), 0)
            << "plain first: " << plain_first;
    }
}

}  // namespace
}  // namespace coupletax
