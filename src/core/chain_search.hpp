// The chain search, the second step of a line round: a dynamic programme
// over the positions 1..10 of the line whose state is (move of position k,
// budget offset after position k).  It finds the best budget-neutral
// combination of one move per position among those the screening allowed,
// with no type at a position strictly preferring the moved bundle of an
// adjacent position to its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/moves.hpp"
#include "core/screening.hpp"
#include "model/builtin_economy.hpp"

namespace coupletax {

// [position][move][offset slot].
using ChainTable =
    std::array<std::array<std::array<double, OFFSET_COUNT>, MOVE_COUNT>, CLASS_SLOTS>;
using FinalTable = std::array<double, MOVE_COUNT>;
// One move index per position, positions 1..10 (slot 0 unused).
using ChainMoves = std::array<int, CLASS_SLOTS>;

// What the search derives from one position's row of move utilities: the
// moves allowed, the best utility of each net revenue (-3..+3) and the
// largest magnitude, kept with the row they came from.
struct RowSummary {
    std::array<double, MOVE_COUNT> row;
    std::array<double, 2 * MAX_NET_REVENUE + 1> best;
    double largest;
    std::uint32_t allowed;
    bool known = false;
};

struct ChainTables {
    // Best partial sum of move utilities up to position k (1..9) over the
    // admissible chains ending in (move, offset); INFEASIBLE if none.  A
    // state that cannot be on the winning chain may be dropped as soon as
    // that is certain: it then holds INFEASIBLE, and the states after it
    // lose the chains through it.  The winning chain's states, their back
    // pointers and the final choice are those of the full programme.
    ChainTable value{};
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
    // The moves of the chain the last call chose, if it chose one.  They
    // serve only as a hint: a chain that is admissible again in the next
    // call lets that call drop more states, without changing its result.
    ChainMoves last_chain{};
    bool last_known = false;
    // [position]: the summary of the row the last call read there, reused
    // when the row holds the same bits again.
    std::array<RowSummary, CLASS_SLOTS> summaries{};
};

// Fills the chain tables from the screening tables and returns the move of
// position 10 on the best chain (the first in the move order among equal
// final values), or nothing when no chain is admissible.
std::optional<Move> search_chain(const ScreeningTables& screening, ChainTables& chain);

}  // namespace coupletax
