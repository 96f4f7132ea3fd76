#include "core/improvement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "test_support.hpp"

namespace coupletax {
namespace {

using testing::builtin_improved_run;
using testing::builtin_starting_allocation;
using testing::builtin_wages;

TEST(ImprovementRun, StepScheduleOfTheBuiltInEconomy) {
    const ImprovementSummary& s = builtin_improved_run().summary;
    EXPECT_EQ(s.sweeps_run, 36);
    ASSERT_EQ(s.halvings, 10);
    const std::array<int, MAX_HALVINGS> expected{5, 8, 12, 15, 19, 22, 26, 29, 33, 36};
    EXPECT_EQ(s.halving_sweeps, expected);
    for (int h = 0; h < s.halvings; ++h) {
        EXPECT_EQ(s.sweep_moves[static_cast<std::size_t>(s.halving_sweeps[h] - 1)], 0);
    }
    EXPECT_EQ(s.final_step, START_STEP / 1024.0);
}

TEST(ImprovementRun, EveryRoundHasAWinnerAndKeepsTheStatusQuoAvailable) {
    const ImprovementSummary& s = builtin_improved_run().summary;
    EXPECT_GT(s.line_rounds, 0);
    EXPECT_EQ(s.rounds_without_winner, 0);
    EXPECT_EQ(s.rounds_status_quo_inadmissible, 0);
    // First sweep, wife pass, husband class 10 uses every round it may.
    EXPECT_EQ(s.rounds_per_line[0][1][10], MAX_LINE_ROUNDS);
}

TEST(ImprovementRun, RaisesWelfareKeepsTheBudgetAndTheIncentiveConditions) {
    const WageTables& w = builtin_wages();
    const Allocation& before = builtin_starting_allocation();
    const Allocation& after = builtin_improved_run().allocation;
    const double welfare_before = testing::total_utility(w, before);
    const double welfare_after = testing::total_utility(w, after);
    EXPECT_NEAR(welfare_before, -128.0, 0.5);
    EXPECT_NEAR(welfare_after, -126.0, 0.5);
    EXPECT_NEAR(welfare_after - welfare_before, 1.7, 0.05);
    EXPECT_NEAR(testing::budget_total(after), testing::budget_total(before), 1e-12);
    EXPECT_EQ(testing::equilibrium_violations(w, before), 0);
    EXPECT_EQ(testing::equilibrium_violations(w, after), 0);
}

}  // namespace
}  // namespace coupletax

namespace coupletax {
namespace {

// ---------------------------------------------------------------------------
// Screening

// A bundle that nobody can take: consumption below the minimum.
constexpr Bundle UNUSABLE{0.0, 0.0, 0.0};

void fill(Allocation& a, const Bundle& b) {
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            a.consumption[i][j] = b.consumption;
            a.husband_income[i][j] = b.husband_income;
            a.wife_income[i][j] = b.wife_income;
        }
    }
}

void put(Allocation& a, CoupleType t, const Bundle& b) {
    a.consumption[t.i][t.j] = b.consumption;
    a.husband_income[t.i][t.j] = b.husband_income;
    a.wife_income[t.i][t.j] = b.wife_income;
}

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
        {Pass::husband_pass, 5, 5, {{4, 4}, {5, 4}, {6, 4}, {4, 6}, {5, 6}, {6, 6}}},
        {Pass::husband_pass, 5, 1, {{1, 4}, {2, 4}, {1, 6}, {2, 6}}},
        {Pass::wife_pass, 4, 10, {{3, 9}, {3, 10}, {5, 9}, {5, 10}}},
        {Pass::husband_pass, 1, 1, {{1, 2}, {2, 2}}},
        {Pass::husband_pass, 1, 6, {{5, 2}, {6, 2}, {7, 2}}},
        {Pass::wife_pass, 10, 10, {{9, 9}, {9, 10}}},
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
    screen_line(w, a, Pass::husband_pass, 5, step, s);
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
    screen_line(w, start, Pass::wife_pass, 1, step, s);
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

// ---------------------------------------------------------------------------
// Chain search on hand-made screening tables

// Every move allowed with the same utility, and no incentive condition
// between positions (the adjacent types cannot take each other's bundles).
ScreeningTables open_tables(double utility) {
    ScreeningTables s;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        for (int m = 0; m < MOVE_COUNT; ++m) {
            s.move_utility[k][m] = utility;
            s.up_mimic[k][m] = INFEASIBLE;
            s.down_mimic[k][m] = INFEASIBLE;
        }
    }
    return s;
}

// Only the zero move is allowed, at every position, except where opened.
ScreeningTables status_quo_tables() {
    ScreeningTables s = open_tables(INFEASIBLE);
    for (int k = 1; k <= CLASS_COUNT; ++k) s.move_utility[k][ZERO_MOVE] = -1.0;
    return s;
}

TEST(SearchChain, FirstPositionAndOutOfRangeStates) {
    const ScreeningTables s = open_tables(-1.0);
    static ChainTables c;
    ASSERT_TRUE(search_chain(s, c).has_value());
    const int m = move_index({+1, +1, -1});
    for (int g = -OFFSET_LIMIT; g <= OFFSET_LIMIT; ++g) {
        EXPECT_EQ(c.chain_value[1][m][offset_slot(g)], g == 3 ? -1.0 : INFEASIBLE) << g;
    }
    for (int k = 2; k <= CLASS_COUNT - 1; ++k) {
        int out_of_range = 0;
        for (int mv = 0; mv < MOVE_COUNT; ++mv) {
            for (int g = -OFFSET_LIMIT; g <= OFFSET_LIMIT; ++g) {
                const int h = g - net_revenue(mv);
                if (h < -OFFSET_LIMIT || h > OFFSET_LIMIT) {
                    ++out_of_range;
                    EXPECT_EQ(c.chain_value[k][mv][offset_slot(g)], INFEASIBLE);
                    EXPECT_EQ(c.back_offset[k][mv][offset_slot(g)], 0.0);
                }
            }
        }
        EXPECT_EQ(out_of_range, 30);
        EXPECT_EQ(c.chain_value[k][m][offset_slot(-3)], INFEASIBLE);
        EXPECT_EQ(c.chain_value[k][move_index({-1, -1, +1})][offset_slot(3)], INFEASIBLE);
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

// A small allocation for applying chains: type (k, 5) holds consumption k.
Allocation numbered_line() {
    Allocation a;
    for (int k = 1; k <= CLASS_COUNT; ++k) put(a, {k, 5}, {k * 1.0, 0.1, 0.2});
    return a;
}

TEST(ApplyChain, RecoversATwoPositionChain) {
    // Consumption moves from position 3 to position 4, and nothing else.
    ScreeningTables s = status_quo_tables();
    s.move_utility[3][move_index({0, 0, -1})] = -0.5;
    s.move_utility[4][move_index({0, 0, +1})] = -0.5;
    static ChainTables c;
    const std::optional<Move> choice = search_chain(s, c);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(move_index(*choice), ZERO_MOVE);

    Allocation a = numbered_line();
    const Allocation before = a;
    ChosenChain chosen;
    const double step = 0.25;
    EXPECT_EQ(apply_chain(Pass::husband_pass, 5, step, c, *choice, chosen, a), 2);
    const std::array<double, 10> offsets{0, 0, 1, 0, 0, 0, 0, 0, 0};
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(chosen.chosen_offset[k], offsets[k - 1]) << k;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        const double change = k == 3 ? -step : k == 4 ? step : 0.0;
        EXPECT_EQ(a.consumption[k][5], before.consumption[k][5] + change) << k;
        EXPECT_EQ(a.husband_income[k][5], before.husband_income[k][5]);
        EXPECT_EQ(a.wife_income[k][5], before.wife_income[k][5]);
    }
}

// With positive utilities a sum that contains INFEASIBLE could exceed
// INFEASIBLE; such sums are never admitted, so the chain that is applied
// still consists of allowed moves and is budget-neutral.
TEST(ApplyChain, PositiveUtilitiesNeverBringInScreenedOutMoves) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> utility(500.0, 2000.0);
    std::bernoulli_distribution screened(0.6);
    for (int trial = 0; trial < 20; ++trial) {
        ScreeningTables s = open_tables(INFEASIBLE);
        for (int k = 1; k <= CLASS_COUNT; ++k) {
            for (int m = 0; m < MOVE_COUNT; ++m) {
                s.move_utility[k][m] = screened(random) ? INFEASIBLE : utility(random);
            }
        }
        static ChainTables c;
        const std::optional<Move> choice = search_chain(s, c);
        if (!choice) continue;
        Allocation a = numbered_line();
        ChosenChain chosen;
        apply_chain(Pass::husband_pass, 5, 0.001, c, *choice, chosen, a);
        int offset = 0;
        for (int k = 1; k <= CLASS_COUNT; ++k) {
            const Move mv{static_cast<int>(chosen.chosen_dy1[k]),
                          static_cast<int>(chosen.chosen_dy2[k]),
                          static_cast<int>(chosen.chosen_dc[k])};
            EXPECT_NE(s.move_utility[k][move_index(mv)], INFEASIBLE) << "trial " << trial;
            offset += net_revenue(move_index(mv));
            if (k < CLASS_COUNT) {
                EXPECT_LE(std::abs(offset), OFFSET_LIMIT);
                EXPECT_EQ(chosen.chosen_offset[k], offset);
            }
        }
        EXPECT_EQ(offset, 0) << "trial " << trial;
    }
}

// ---------------------------------------------------------------------------
// Step schedule, driven by scripted line rounds

// Units that the scripted chain moves in each round, as a function of the
// sweep (from 0) and the round within the line (from 0).
int (*scripted_units)(int sweep, int round) = nullptr;
int scripted_sweep = -1;
int scripted_round = 0;
Pass scripted_pass = Pass::wife_pass;
int scripted_line = 0;

// Screening does nothing here; it only tracks where the stage is.  A new
// line starts when the line changes, a new sweep with the first line of the
// husband pass.
void scripted_screen(const WageTables&, const Allocation&, Pass pass, int line_class, double,
                     ScreeningTables&) {
    if (pass == scripted_pass && line_class == scripted_line) {
        ++scripted_round;
        return;
    }
    if (pass == Pass::husband_pass && line_class == 1) ++scripted_sweep;
    scripted_pass = pass;
    scripted_line = line_class;
    scripted_round = 0;
}

// Puts the whole chain at position 10, with as many nonzero components as
// the script asks for (0 to 3), or no winner at all when it asks for -1.
std::optional<Move> scripted_search(const ScreeningTables&, ChainTables& c) {
    const int units = scripted_units(scripted_sweep, scripted_round);
    for (int k = 2; k <= CLASS_COUNT - 1; ++k) {
        c.back_dy1[k][ZERO_MOVE][offset_slot(0)] = 0.0;
        c.back_dy2[k][ZERO_MOVE][offset_slot(0)] = 0.0;
        c.back_dc[k][ZERO_MOVE][offset_slot(0)] = 0.0;
        c.back_offset[k][ZERO_MOVE][offset_slot(0)] = 0.0;
    }
    if (units < 0) return std::nullopt;
    const std::array<Move, 4> by_units{Move{0, 0, 0}, Move{0, 0, 1}, Move{1, 0, 1}, Move{1, 1, 1}};
    const Move last = by_units[static_cast<std::size_t>(units)];
    const int m = move_index(last);
    c.final_back_dy1[m] = 0.0;
    c.final_back_dy2[m] = 0.0;
    c.final_back_dc[m] = 0.0;
    c.final_back_offset[m] = 0.0;
    return last;
}

struct ScheduleCase {
    const char* name;
    int (*units)(int sweep, int round);
    int sweeps;
    int halvings;
    double final_step;
};

TEST(ImproveAllocation, StepScheduleBoundaries) {
    const std::vector<ScheduleCase> cases{
        // Exactly 3 units per sweep (one round of 3, then a round of 0 ends
        // the first line): never halves, so all 100 sweeps run.
        {"three units", [](int, int round) { return round == 0 ? 3 : 0; }, MAX_SWEEPS, 0,
         START_STEP},
        // 2 units per line in every sweep is plenty: no halving either.
        {"two per line", [](int, int round) { return round == 0 ? 2 : 0; }, MAX_SWEEPS, 0,
         START_STEP},
        // Nine quiet sweeps, then movement: the stage goes on at 0.001 / 2^9.
        {"nine quiet", [](int sweep, int round) { return sweep < 9 || round > 0 ? 0 : 3; },
         MAX_SWEEPS, 9, START_STEP / 512},
        // Always quiet: the tenth halving ends the stage.
        {"quiet", [](int, int) { return 0; }, 10, 10, START_STEP / 1024},
        // No round ever finds a chain: nothing moves, the lines end at once.
        {"no winner", [](int, int) { return -1; }, 10, 10, START_STEP / 1024},
    };
    const WageTables& w = builtin_wages();
    const LineRoundSteps steps{scripted_screen, scripted_search};
    static ImprovementWorkspace workspace;
    for (const ScheduleCase& t : cases) {
        scripted_units = t.units;
        scripted_sweep = -1;
        scripted_line = 0;
        Allocation a = builtin_starting_allocation();
        const ImprovementSummary s = improve_allocation(w, a, workspace, steps);
        EXPECT_EQ(s.sweeps_run, t.sweeps) << t.name;
        EXPECT_EQ(s.halvings, t.halvings) << t.name;
        EXPECT_EQ(s.final_step, t.final_step) << t.name;
    }
}

// The line loop: a round of 2 or more units asks for another round, a round
// of fewer ends the line, and a line never gets more than 100 rounds.
TEST(ImproveAllocation, LineLoop) {
    const WageTables& w = builtin_wages();
    const LineRoundSteps steps{scripted_screen, scripted_search};
    static ImprovementWorkspace workspace;
    Allocation a = builtin_starting_allocation();

    // Sweep 0: rounds of 2 units then one of 1 (3 rounds per line); sweep
    // 1: never below 2 (100 rounds per line); later sweeps: no winner.
    scripted_units = [](int sweep, int round) {
        if (sweep == 0) return round < 2 ? 2 : 1;
        if (sweep == 1) return 2;
        return -1;
    };
    scripted_sweep = -1;
    scripted_line = 0;
    const ImprovementSummary s = improve_allocation(w, a, workspace, steps);
    EXPECT_EQ(s.sweep_moves[0], 20 * (2 + 2 + 1));
    EXPECT_EQ(s.sweep_moves[1], 20 * 100 * 2);
    for (int pass = 0; pass < 2; ++pass) {
        for (int line = 1; line <= CLASS_COUNT; ++line) {
            EXPECT_EQ(s.rounds_per_line[0][pass][line], 3);
            EXPECT_EQ(s.rounds_per_line[1][pass][line], MAX_LINE_ROUNDS);
            EXPECT_EQ(s.rounds_per_line[2][pass][line], 1);
        }
    }
    EXPECT_EQ(s.sweeps_run, 2 + 10);
    EXPECT_EQ(s.rounds_without_winner, 10 * 20);
}

}  // namespace
}  // namespace coupletax
