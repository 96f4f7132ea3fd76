// Screening, the first step of a line round: scores the 27 moves of each
// position of the line and rules out those that are infeasible or that
// break an incentive condition towards the two adjacent lines (which stay
// fixed during the round).  It also records how the adjacent types on the
// line value each moved bundle, for the chain search to test the pairs of
// moves of adjacent positions.
#pragma once

#include <array>

#include "core/moves.hpp"
#include "model/builtin_economy.hpp"

namespace coupletax {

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
    // The moved components the terms were taken of: [d + 1].
    std::array<double, 3> husband_income;
    std::array<double, 3> wife_income;
    std::array<double, 3> moved_consumption;
};

// The terms of one valuation of a bundle: ln(1 - h1), ln(1 - h2) and ln c,
// minus infinity for a part that is infeasible for the valuer.
struct BundleTerms {
    double husband;
    double wife;
    double consumption;
};

// What screen_line remembers from its last call on these tables (each line
// keeps its own), so that it recomputes only the positions whose bundle or
// whose cross-line neighbours' bundles moved.  It checks every input it
// relies on before reusing anything.
struct ScreeningCache {
    bool valid = false;
    Pass pass = Pass::husband;
    int line_class = 0;
    double step = 0.0;
    WageTables wages{};
    // The two adjacent lines (line_class - 1, line_class + 1) by position.
    std::array<std::array<bool, CLASS_SLOTS>, 2> adjacent_known{};
    std::array<std::array<Bundle, CLASS_SLOTS>, 2> adjacent_bundle{};
    std::array<ClassTable, 2> adjacent_own_utility{};
    // The three logarithmic terms of each of those own utilities.
    std::array<std::array<BundleTerms, CLASS_SLOTS>, 2> adjacent_terms{};
    // The bundle each position had when its entries were computed, and the
    // logarithms of its moved bundles, which depend on nothing else.
    std::array<Bundle, CLASS_SLOTS> position_bundle{};
    std::array<bool, CLASS_SLOTS> position_screened{};
    std::array<PositionTerms, CLASS_SLOTS> terms{};
    // The value to position k of the bundle of the type at position
    // k + along on the adjacent line `side`: [k][side][along + 1].
    std::array<std::array<std::array<double, 3>, 2>, CLASS_SLOTS> neighbour_value{};
    // Whether the last call rewrote no entry: the tables are then exactly
    // those of the call before it.
    bool unchanged = false;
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

// Fills the tables for the line `line_class` of `pass` and moves of size
// `step`, from the allocation as it stands.
void screen_line(const WageTables& wages, const Allocation& allocation, Pass pass, int line_class,
                 double step, ScreeningTables& screening);

}  // namespace coupletax
