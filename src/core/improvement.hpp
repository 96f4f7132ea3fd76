// The nonlinear improvement of the allocation.
//
// Starting from the allocation of the best linear tax, the stage shifts
// consumption and earnings between the ten types of one line of the type
// grid at a time, in steps of `step`, keeping the budget unchanged and every
// incentive condition between neighbouring types satisfied, and takes the
// combination of shifts that raises the line's sum of utilities most.
//
// A line round has three steps:
//   screen_line   scores the 27 moves of each position of the line and rules
//                 out those that are infeasible or that break an incentive
//                 condition towards the two adjacent lines (which stay fixed
//                 during the round);
//   search_chain  a dynamic programme over the positions 1..10 whose state is
//                 (move of position k, budget offset after position k): the
//                 best budget-neutral combination of one move per position
//                 that respects the incentive conditions between adjacent
//                 positions of the line;
//   apply_chain   follows the back pointers from the winning final move,
//                 applies the ten moves and counts the moved units.
#pragma once

#include <array>
#include <optional>

#include "core/economy.hpp"
#include "core/household.hpp"

namespace coupletax {

inline constexpr double START_STEP = 0.001;
inline constexpr double MIN_STEP = 1e-6;
inline constexpr int MAX_SWEEPS = 100;
inline constexpr int MAX_LINE_ROUNDS = 100;
inline constexpr int OFFSET_LIMIT = 5;
inline constexpr int OFFSET_COUNT = 2 * OFFSET_LIMIT + 1;  // offsets -5..+5
inline constexpr int MAX_HALVINGS = 10;  // 0.001 / 2^10 is the first step below 1e-6

// ---------------------------------------------------------------------------
// Moves
//
// A move (dy1, dy2, dc), each component -1, 0 or +1, changes one type's
// husband income, wife income and consumption by that many steps.  The 27
// moves are numbered in the move order, dy1 outermost, then dy2, then dc,
// each from -1 to +1, so that a lower index is an earlier move and "first
// of equals wins" is "lowest index wins".  The zero move is number 13.
inline constexpr int MOVE_COUNT = 27;
inline constexpr int ZERO_MOVE = 13;

struct Move {
    int dy1;
    int dy2;
    int dc;
};

inline constexpr std::array<Move, 27> MOVES = [] {
    std::array<Move, 27> moves{};
    for (int m = 0; m < 27; ++m)
        moves[static_cast<std::size_t>(m)] = {m / 9 - 1, (m / 3) % 3 - 1, m % 3 - 1};
    return moves;
}();
constexpr Move move_of(int m) { return MOVES[static_cast<std::size_t>(m)]; }
constexpr int move_index(Move move) {
    return (move.dy1 + 1) * 9 + (move.dy2 + 1) * 3 + (move.dc + 1);
}
// Net revenue in step units: what the move adds to the budget.
inline constexpr std::array<int, 27> NET_REVENUE = [] {
    std::array<int, 27> n{};
    for (int m = 0; m < 27; ++m) {
        const Move move = MOVES[static_cast<std::size_t>(m)];
        n[static_cast<std::size_t>(m)] = move.dy1 + move.dy2 - move.dc;
    }
    return n;
}();
constexpr int net_revenue(int m) { return NET_REVENUE[static_cast<std::size_t>(m)]; }
// Offsets -5..+5 are stored at slots 0..10.
constexpr int offset_slot(int offset) { return offset + OFFSET_LIMIT; }

// ---------------------------------------------------------------------------
// Lines
//
// In a husband pass the line is a wife class j and position k is type (k, j);
// in a wife pass the line is a husband class i and position k is type (i, k).
enum class Pass { husband_pass = 0, wife_pass = 1 };

struct CoupleType {
    int i;  // husband class
    int j;  // wife class
};

constexpr CoupleType type_at(Pass pass, int line_class, int position) {
    return pass == Pass::husband_pass ? CoupleType{position, line_class}
                                      : CoupleType{line_class, position};
}

// ---------------------------------------------------------------------------
// Working tables, fixed size, owned by the caller for the whole run and
// rewritten by every line round.

// [position][move], positions 1..10 (slot 0 unused).
using MoveTable = std::array<std::array<double, MOVE_COUNT>, CLASS_SLOTS>;

// The logarithms for all valuations of one position's moved bundles:
// husband[di + 1][d + 1] is the husband-leisure term ln(1 - y1' / w1) for a
// valuer of husband class i + di when the husband income moved by d steps,
// wife[dj + 1][d + 1] likewise, consumption[d + 1] is ln c'.  Minus
// infinity marks a part that is infeasible for that valuer.
struct PositionTerms {
    std::array<std::array<double, 3>, 3> husband;
    std::array<std::array<double, 3>, 3> wife;
    std::array<double, 3> consumption;
};

// What screen_line remembers from its last call on these tables (each line
// keeps its own), so that it recomputes only the positions whose bundle or
// whose cross-line neighbours' bundles moved.  It checks every input it
// relies on before reusing anything.
struct ScreeningCache {
    bool valid = false;
    Pass pass = Pass::husband_pass;
    int line_class = 0;
    double step = 0.0;
    WageTables wages{};
    // The two adjacent lines (line_class - 1, line_class + 1) by position.
    std::array<std::array<bool, CLASS_SLOTS>, 2> adjacent_known{};
    std::array<std::array<Bundle, CLASS_SLOTS>, 2> adjacent_bundle{};
    std::array<ClassTable, 2> adjacent_own_utility{};
    // The bundle each position had when its entries were computed, and the
    // logarithms of its moved bundles, which depend on nothing else.
    std::array<Bundle, CLASS_SLOTS> position_bundle{};
    std::array<bool, CLASS_SLOTS> position_screened{};
    std::array<PositionTerms, CLASS_SLOTS> terms{};
    // The value to position k of the bundle of the type at position
    // k + along on the adjacent line `side`: [k][side][along + 1].
    std::array<std::array<std::array<double, 3>, 2>, CLASS_SLOTS> neighbour_value{};
};

struct ScreeningTables {
    // Highest utility type k gets from the bundle of a cross-line neighbour.
    ClassTable cross_mimic_bound{};
    // Type k's utility at its moved bundle, or INFEASIBLE when ruled out.
    MoveTable move_utility{};
    // up_mimic[k][m], k = 1..9: type k+1's utility at type k's moved bundle.
    MoveTable up_mimic{};
    // down_mimic[k][m], k = 2..10: type k-1's utility at type k's moved bundle.
    MoveTable down_mimic{};
    // Working memory of screen_line; the entries above must not be changed
    // by anything else between its calls.
    ScreeningCache cache;
};

// [position][move][offset slot].
using ChainTable =
    std::array<std::array<std::array<double, OFFSET_COUNT>, MOVE_COUNT>, CLASS_SLOTS>;
using FinalTable = std::array<double, MOVE_COUNT>;

// What search_chain remembers from its last call: the screening rows it
// read.  When the rows of positions 1..p-1 are unchanged, so are the chain
// values and back pointers of those positions, and the search resumes at p.
struct ChainCache {
    bool valid = false;
    MoveTable move_utility{};
    MoveTable up_mimic{};
    MoveTable down_mimic{};
};

struct ChainTables {
    // Best partial sum of move utilities up to position k (1..9) over the
    // admissible chains ending in (move, offset); INFEASIBLE if none.
    ChainTable chain_value{};
    // Back pointers (positions 2..9): move of position k-1 and offset after
    // it on that best chain.  Whole numbers held in doubles.  Only states
    // whose value is above INFEASIBLE have them; the others describe no
    // chain and their entries hold whatever an earlier call left.
    ChainTable back_dy1{};
    ChainTable back_dy2{};
    ChainTable back_dc{};
    ChainTable back_offset{};
    // Position 10, total offset 0.
    FinalTable final_value{};
    FinalTable final_back_dy1{};
    FinalTable final_back_dy2{};
    FinalTable final_back_dc{};
    FinalTable final_back_offset{};
    // Working memory of search_chain; the tables above must not be changed
    // by anything else between its calls.
    ChainCache cache;
};

// The moves recovered for the ten positions of a line (whole numbers held
// in doubles) and the budget offset after each position.
struct ChosenChain {
    ClassTable chosen_dy1{};
    ClassTable chosen_dy2{};
    ClassTable chosen_dc{};
    ClassTable chosen_offset{};
};

// All working storage of the stage, about 0.4 MB: keep it in static
// storage.  Each line has its own screening tables, so that a later visit
// to the line recomputes only the positions whose neighbourhood changed
// since the last one; the chain tables are shared, which keeps the memory
// that a run touches small (a fresh process pays for every page and cache
// line it touches first).
struct ImprovementWorkspace {
    std::array<std::array<ScreeningTables, CLASS_SLOTS>, 2> screening;  // [pass][line_class]
    ChainTables chain;
    ChosenChain chosen;
};

// ---------------------------------------------------------------------------
// The three steps of a line round.

void screen_line(const WageTables& wages, const Allocation& allocation, Pass pass, int line_class,
                 double step, ScreeningTables& screening);

// Returns the move of position 10 on the best chain, or nothing when no
// chain is admissible.
std::optional<Move> search_chain(const ScreeningTables& screening, ChainTables& chain);

// Recovers the chain that ends in final_choice, applies it to the line and
// returns the number of nonzero move components.
int apply_chain(Pass pass, int line_class, double step, const ChainTables& chain, Move final_choice,
                ChosenChain& chosen, Allocation& allocation);

// ---------------------------------------------------------------------------
// The whole stage.

// What the stage did, for checking and for the curious; the program itself
// prints none of it.
struct ImprovementSummary {
    int sweeps_run = 0;
    int halvings = 0;
    // The sweeps (counted from 1) after which step was halved.
    std::array<int, MAX_HALVINGS> halving_sweeps{};
    // Rounds run on each line: [sweep - 1][pass][line_class].
    std::array<std::array<std::array<int, CLASS_SLOTS>, 2>, MAX_SWEEPS> rounds_per_line{};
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

// The steps of a line round, replaceable so that another implementation of
// the screening and the chain search can drive the same stage.
struct LineRoundSteps {
    void (*screen)(const WageTables&, const Allocation&, Pass, int, double, ScreeningTables&);
    std::optional<Move> (*search)(const ScreeningTables&, ChainTables&);
};

inline constexpr LineRoundSteps DEFAULT_LINE_ROUND_STEPS{screen_line, search_chain};

// True when keeping every bundle of the line passes the screening and the
// incentive tests between adjacent positions.
bool status_quo_admissible(const ScreeningTables& screening);

ImprovementSummary improve_allocation(const WageTables& wages, Allocation& allocation,
                                      ImprovementWorkspace& workspace,
                                      const LineRoundSteps& steps = DEFAULT_LINE_ROUND_STEPS);

}  // namespace coupletax
