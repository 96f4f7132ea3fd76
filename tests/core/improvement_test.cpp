#include "core/improvement.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "core/chain_search.hpp"
#include "core/improvement_stage.hpp"
#include "core/moves.hpp"
#include "core/screening.hpp"
#include "line_round_fixtures.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

using testing::builtin_improved_run;
using testing::builtin_starting_allocation;
using testing::builtin_wages;
using testing::open_tables;
using testing::put;
using testing::status_quo_tables;

// ---------------------------------------------------------------------------
// The built-in run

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

// ---------------------------------------------------------------------------
// Recovery and update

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
    EXPECT_EQ(apply_chain(Pass::husband, 5, step, c, *choice, chosen, a), 2);
    const std::array<double, 10> offsets{0, 0, 1, 0, 0, 0, 0, 0, 0};
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(chosen.offset[k], offsets[k - 1]) << k;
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
        apply_chain(Pass::husband, 5, 0.001, c, *choice, chosen, a);
        int offset = 0;
        for (int k = 1; k <= CLASS_COUNT; ++k) {
            const Move mv{static_cast<int>(chosen.dy1[k]), static_cast<int>(chosen.dy2[k]),
                          static_cast<int>(chosen.dc[k])};
            EXPECT_NE(s.move_utility[k][move_index(mv)], INFEASIBLE) << "trial " << trial;
            offset += net_revenue(move_index(mv));
            if (k < CLASS_COUNT) {
                EXPECT_LE(std::abs(offset), OFFSET_LIMIT);
                EXPECT_EQ(chosen.offset[k], offset);
            }
        }
        EXPECT_EQ(offset, 0) << "trial " << trial;
    }
}

// ---------------------------------------------------------------------------
// The status quo

// Keeping every bundle is admissible unless the zero move is ruled out
// somewhere or an adjacent type strictly prefers a neighbour's unmoved
// bundle; equality does not count.
TEST(StatusQuoAdmissible, ZeroMovesScreenedAndTestedBetweenAdjacentPositions) {
    struct Case {
        const char* what;
        void (*edit)(ScreeningTables&);
        bool admissible;
    };
    const Case cases[] = {
        {"all zero moves allowed, no envy", [](ScreeningTables&) {}, true},
        {"zero move of position 1 ruled out",
         [](ScreeningTables& s) { s.move_utility[1][ZERO_MOVE] = INFEASIBLE; }, false},
        {"zero move of position 10 ruled out",
         [](ScreeningTables& s) { s.move_utility[10][ZERO_MOVE] = INFEASIBLE; }, false},
        {"type 5 values type 4's bundle as its own",
         [](ScreeningTables& s) { s.up_mimic[4][ZERO_MOVE] = -1.0; }, true},
        {"type 5 prefers type 4's bundle",
         [](ScreeningTables& s) { s.up_mimic[4][ZERO_MOVE] = -0.5; }, false},
        {"type 9 prefers type 10's bundle",
         [](ScreeningTables& s) { s.down_mimic[10][ZERO_MOVE] = -0.5; }, false},
        {"only other moves are envied",
         [](ScreeningTables& s) { s.up_mimic[4][ZERO_MOVE + 1] = -0.5; }, true},
    };
    for (const Case& c : cases) {
        ScreeningTables s = status_quo_tables();
        c.edit(s);
        EXPECT_EQ(status_quo_admissible(s), c.admissible) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Step schedule, driven by scripted line rounds

// Line-round steps that follow a script instead of the economy: screening
// does nothing but track where the stage is, and the search reports a chain
// with as many moved units as the script asks for.
class ScriptedSteps {
public:
    // Units that the scripted chain moves in each round, as a function of
    // the sweep (from 0) and the round within the line (from 0); -1 for a
    // round without a winner.
    using Script = int (*)(int sweep, int round);

    explicit ScriptedSteps(Script units) : units_(units) {}

    // A new line starts when the line changes, a new sweep with the first
    // line of the husband pass.
    void screen(const WageTables&, const Allocation&, Pass pass, int line_class, double,
                ScreeningTables&) {
        if (pass == pass_ && line_class == line_) {
            ++round_;
            return;
        }
        if (pass == Pass::husband && line_class == 1) ++sweep_;
        pass_ = pass;
        line_ = line_class;
        round_ = 0;
    }

    // Puts the whole chain at position 10, with as many nonzero components
    // as the script asks for (0 to 3), or no winner at all when it asks for
    // -1.
    std::optional<Move> search(const ScreeningTables&, ChainTables& c) const {
        const int units = units_(sweep_, round_);
        for (int k = 2; k <= CLASS_COUNT - 1; ++k) {
            c.back_dy1[k][ZERO_MOVE][offset_slot(0)] = 0.0;
            c.back_dy2[k][ZERO_MOVE][offset_slot(0)] = 0.0;
            c.back_dc[k][ZERO_MOVE][offset_slot(0)] = 0.0;
            c.back_offset[k][ZERO_MOVE][offset_slot(0)] = 0.0;
        }
        if (units < 0) return std::nullopt;
        const std::array<Move, 4> by_units{Move{0, 0, 0}, Move{0, 0, 1}, Move{1, 0, 1},
                                           Move{1, 1, 1}};
        const Move last = by_units[static_cast<std::size_t>(units)];
        const int m = move_index(last);
        c.final_back_dy1[m] = 0.0;
        c.final_back_dy2[m] = 0.0;
        c.final_back_dc[m] = 0.0;
        c.final_back_offset[m] = 0.0;
        return last;
    }

private:
    Script units_;
    int sweep_ = -1;
    int round_ = 0;
    Pass pass_ = Pass::wife;
    int line_ = 0;
};

struct ScheduleCase {
    const char* name;
    ScriptedSteps::Script units;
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
    static ImprovementWorkspace workspace;
    for (const ScheduleCase& t : cases) {
        ScriptedSteps steps(t.units);
        Allocation a = builtin_starting_allocation();
        const ImprovementSummary s = detail::improve_allocation_with(steps, w, a, workspace);
        EXPECT_EQ(s.sweeps_run, t.sweeps) << t.name;
        EXPECT_EQ(s.halvings, t.halvings) << t.name;
        EXPECT_EQ(s.final_step, t.final_step) << t.name;
    }
}

// The line loop: a round of 2 or more units asks for another round, a round
// of fewer ends the line, and a line never gets more than 100 rounds.
TEST(ImproveAllocation, LineLoop) {
    const WageTables& w = builtin_wages();
    static ImprovementWorkspace workspace;
    Allocation a = builtin_starting_allocation();

    // Sweep 0: rounds of 2 units then one of 1 (3 rounds per line); sweep
    // 1: never below 2 (100 rounds per line); later sweeps: no winner.
    ScriptedSteps steps([](int sweep, int round) {
        if (sweep == 0) return round < 2 ? 2 : 1;
        if (sweep == 1) return 2;
        return -1;
    });
    const ImprovementSummary s = detail::improve_allocation_with(steps, w, a, workspace);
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
