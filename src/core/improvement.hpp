// The nonlinear improvement of the allocation.
//
// Starting from the allocation of the best linear tax, the stage shifts
// consumption and income between the ten types of one line of the type
// grid at a time, in steps of `step`, keeping the budget unchanged and every
// incentive condition between neighbouring types satisfied, and takes the
// combination of shifts that raises the line's sum of utilities most.
//
// A line round has three steps:
//   screen_line   (screening.hpp) scores the 27 moves of each position of
//                 the line and rules out those that are infeasible or that
//                 break an incentive condition towards the two adjacent
//                 lines;
//   search_chain  (chain_search.hpp) finds the best budget-neutral
//                 combination of one move per position that respects the
//                 incentive conditions between adjacent positions;
//   apply_chain   (here) follows the back pointers from the winning final
//                 move, applies the ten moves and counts the moved units.
// A line gets rounds until one moves fewer than two units; the step is
// halved after every sweep over the grid that moved fewer than three, and
// the stage ends when it falls below MIN_STEP.
#pragma once

#include <array>

#include "core/chain_search.hpp"
#include "core/moves.hpp"
#include "core/screening.hpp"
#include "model/builtin_economy.hpp"

namespace coupletax {

inline constexpr double START_STEP = 0.001;
inline constexpr double MIN_STEP = 1e-6;
inline constexpr int MAX_SWEEPS = 100;
inline constexpr int MAX_LINE_ROUNDS = 100;
// The halvings the stage can make: 0.001 / 2^10 is the first step below 1e-6.
inline constexpr int MAX_HALVINGS = 10;
static_assert(START_STEP / (1 << MAX_HALVINGS) < MIN_STEP &&
                  START_STEP / (1 << (MAX_HALVINGS - 1)) >= MIN_STEP,
              "MAX_HALVINGS halvings take START_STEP below MIN_STEP, one fewer does not");

// The moves recovered for the ten positions of a line (whole numbers held
// in doubles) and the budget offset after each position.
struct ChosenChain {
    ClassTable dy1{};
    ClassTable dy2{};
    ClassTable dc{};
    ClassTable offset{};
};

// All working storage of the stage, about 0.4 MB: keep it in static
// storage.  Each line has its own screening tables, so that a later visit
// to the line recomputes only the positions whose neighbourhood changed
// since the last one; the chain tables are shared, which keeps the memory
// that a run touches small (a fresh process pays for every page and cache
// line it touches first).
struct ImprovementWorkspace {
    std::array<std::array<ScreeningTables, CLASS_SLOTS>, PASS_COUNT> screening;  // [pass][line]
    ChainTables chain;
    ChosenChain chosen;
};

// Recovers the chain that ends in final_choice, applies it to the line and
// returns the number of nonzero move components.
int apply_chain(Pass pass, int line_class, double step, const ChainTables& chain, Move final_choice,
                ChosenChain& chosen, Allocation& allocation);

// True when keeping every bundle of the line passes the screening and the
// incentive tests between adjacent positions.
bool status_quo_admissible(const ScreeningTables& screening);

// What the stage did, for checking and for the curious; the program itself
// prints none of it.
struct ImprovementSummary {
    int sweeps_run = 0;
    int halvings = 0;
    // The sweeps (counted from 1) after which step was halved.
    std::array<int, MAX_HALVINGS> halving_sweeps{};
    // Rounds run on each line: [sweep - 1][pass][line_class].
    std::array<std::array<std::array<int, CLASS_SLOTS>, PASS_COUNT>, MAX_SWEEPS> rounds_per_line{};
    // Units moved in each sweep.
    std::array<int, MAX_SWEEPS> sweep_moves{};
    int line_rounds = 0;
    // Rounds in which no chain was admissible (nothing moved).
    int rounds_without_winner = 0;
    // Rounds in which keeping every bundle of the line (the all-zero chain)
    // failed a test: impossible while the incentive conditions hold.
    int rounds_status_quo_inadmissible = 0;
    double final_step = START_STEP;
};

// Runs the whole stage on `allocation`, in place.
ImprovementSummary improve_allocation(const WageTables& wages, Allocation& allocation,
                                      ImprovementWorkspace& workspace);

}  // namespace coupletax
