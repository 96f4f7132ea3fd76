// The chain search, the second step of a line round: a dynamic programme
// over the positions 1..10 of the line whose state is (move of position k,
// budget offset after position k).  It finds the best budget-neutral
// combination of one move per position among those the screening allowed,
// with no type at a position strictly preferring the moved bundle of an
// adjacent position to its own.
#pragma once

#include <array>
#include <optional>

#include "core/moves.hpp"
#include "core/screening.hpp"
#include "model/builtin_economy.hpp"

namespace coupletax {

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
    // Working memory of search_chain; the tables above must not be changed
    // by anything else between its calls.
    ChainCache cache;
};

// Fills the chain tables from the screening tables and returns the move of
// position 10 on the best chain (the first in the move order among equal
// final values), or nothing when no chain is admissible.
std::optional<Move> search_chain(const ScreeningTables& screening, ChainTables& chain);

}  // namespace coupletax
