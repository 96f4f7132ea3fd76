#include "core/screening.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/moves.hpp"
#include "line_round_fixtures.hpp"
#include "model/household.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

using testing::builtin_starting_allocation;
using testing::builtin_wages;
using testing::fill;
using testing::put;

// A bundle that nobody can take: consumption below the minimum.
constexpr Bundle UNUSABLE{0.0, 0.0, 0.0};

bool same_type(CoupleType a, CoupleType b) { return a.i == b.i && a.j == b.j; }

struct NeighbourCase {
    Pass pass;
    int line_class;
    int position;
    std::vector<CoupleType> expected;
};

// Probes which types the screening treats as cross-line neighbours of one
// position: every other bundle is unusable, so the bound is above
// INFEASIBLE exactly when the probed type counts.
TEST(ScreenLine, CrossLineNeighboursAtInteriorEdgeAndCorner) {
    const std::vector<NeighbourCase> cases{
        {Pass::husband, 5, 5, {{4, 4}, {5, 4}, {6, 4}, {4, 6}, {5, 6}, {6, 6}}},
        {Pass::husband, 5, 1, {{1, 4}, {2, 4}, {1, 6}, {2, 6}}},
        {Pass::wife, 4, 10, {{3, 9}, {3, 10}, {5, 9}, {5, 10}}},
        {Pass::husband, 1, 1, {{1, 2}, {2, 2}}},
        {Pass::husband, 1, 6, {{5, 2}, {6, 2}, {7, 2}}},
        {Pass::wife, 10, 10, {{9, 9}, {9, 10}}},
    };
    const WageTables& w = builtin_wages();
    static ScreeningTables s;
    for (const NeighbourCase& c : cases) {
        const CoupleType own = type_at(c.pass, c.line_class, c.position);
        int counted = 0;
        for (int i = 1; i <= CLASS_COUNT; ++i) {
            for (int j = 1; j <= CLASS_COUNT; ++j) {
                if (same_type({i, j}, own)) continue;
                Allocation a;
                fill(a, UNUSABLE);
                put(a, {i, j}, {0.5, 0.0, 0.0});
                screen_line(w, a, c.pass, c.line_class, 0.001, s);
                const bool is_neighbour = s.cross_mimic_bound[c.position] != INFEASIBLE;
                bool expected = false;
                for (const CoupleType& e : c.expected) expected = expected || same_type(e, {i, j});
                EXPECT_EQ(is_neighbour, expected)
                    << "line " << c.line_class << " position " << c.position << ", type (" << i
                    << ", " << j << ")";
                counted += is_neighbour ? 1 : 0;
            }
        }
        EXPECT_EQ(counted, static_cast<int>(c.expected.size()));
    }
}

// When every type holds the same bundle, each cross-line neighbour's bundle
// is worth exactly the own bundle: equality never screens out, so the zero
// move survives with the own utility, and everything that lowers the own
// utility or that a neighbour would envy is ruled out.
TEST(ScreenLine, EqualValuesNeverScreenOut) {
    const WageTables& w = builtin_wages();
    Allocation a;
    const Bundle b{0.4, 0.3, 0.1};
    fill(a, b);
    static ScreeningTables s;
    const double step = 0.001;
    screen_line(w, a, Pass::husband, 5, step, s);
    const int k = 5;
    const double own = bundle_utility(w.husband_wage[k], w.wife_wage[5], b);
    EXPECT_EQ(s.cross_mimic_bound[k], own);
    EXPECT_EQ(s.move_utility[k][ZERO_MOVE], own);
    EXPECT_EQ(s.move_utility[k][move_index({0, 0, +1})], INFEASIBLE);  // envied: more for free
    for (int m = 0; m < MOVE_COUNT; ++m) {
        const Move mv = move_of(m);
        const Bundle moved{mv.dc * step + b.consumption, mv.dy1 * step + b.husband_income,
                           mv.dy2 * step + b.wife_income};
        if (bundle_utility(w.husband_wage[k], w.wife_wage[5], moved) < own) {
            EXPECT_EQ(s.move_utility[k][m], INFEASIBLE) << "move " << m;
        }
    }
}

// A spouse with no income cannot lose income: those moves need negative
// hours.  The valuations by the adjacent types on the line are stored as
// they come, unscreened.
TEST(ScreenLine, ZeroIncomeAndUnscreenedMimicValues) {
    const WageTables& w = builtin_wages();
    const Allocation& start = builtin_starting_allocation();
    static ScreeningTables s;
    const double step = 0.001;
    screen_line(w, start, Pass::wife, 1, step, s);
    // Type (1, 2): only the wife works at the start.
    ASSERT_EQ(start.husband_income[1][2], 0.0);
    for (int m = 0; m < MOVE_COUNT; ++m) {
        if (move_of(m).dy1 == -1) {
            EXPECT_EQ(s.move_utility[2][m], INFEASIBLE);
        }
        const Move mv = move_of(m);
        const Bundle moved{mv.dc * step + start.consumption[1][2],
                           mv.dy1 * step + start.husband_income[1][2],
                           mv.dy2 * step + start.wife_income[1][2]};
        EXPECT_EQ(s.up_mimic[2][m], bundle_utility(w.husband_wage[1], w.wife_wage[3], moved));
        EXPECT_EQ(s.down_mimic[2][m], bundle_utility(w.husband_wage[1], w.wife_wage[1], moved));
    }
}

}  // namespace
}  // namespace coupletax
