// The algebra of the improvement stage: the 27 moves of a type, their net
// revenue, the budget offsets a chain of moves runs through, and how a line
// of the type grid lies in the grid.
#pragma once

#include <array>
#include <cstddef>

#include "model/builtin_economy.hpp"
#include "model/couple_type.hpp"

namespace coupletax {

// ---------------------------------------------------------------------------
// Moves
//
// A move (dy1, dy2, dc), each component -1, 0 or +1, changes one type's
// husband income, wife income and consumption by that many steps.  The 27
// moves are numbered in the move order, dy1 outermost, then dy2, then dc,
// each from -1 to +1, so that a lower index is an earlier move and "first
// of equals wins" is "lowest index wins".  The zero move is number 13.
struct Move {
    int dy1;
    int dy2;
    int dc;
};

inline constexpr int MOVE_COUNT = 3 * 3 * 3;  // three components, each -1, 0 or +1

inline constexpr std::array<Move, MOVE_COUNT> MOVES = [] {
    std::array<Move, MOVE_COUNT> moves{};
    for (int m = 0; m < MOVE_COUNT; ++m)
        moves[static_cast<std::size_t>(m)] = {m / 9 - 1, (m / 3) % 3 - 1, m % 3 - 1};
    return moves;
}();
constexpr Move move_of(int m) { return MOVES[static_cast<std::size_t>(m)]; }
constexpr int move_index(Move move) {
    return (move.dy1 + 1) * 9 + (move.dy2 + 1) * 3 + (move.dc + 1);
}

inline constexpr int ZERO_MOVE = move_index({0, 0, 0});  // (0 + 1) * 9 + (0 + 1) * 3 + (0 + 1)

static_assert(ZERO_MOVE == 13);
static_assert(move_of(ZERO_MOVE).dy1 == 0 && move_of(ZERO_MOVE).dy2 == 0 &&
              move_of(ZERO_MOVE).dc == 0);
static_assert(
    [] {
        for (int m = 0; m < MOVE_COUNT; ++m) {
            if (move_index(move_of(m)) != m) return false;
        }
        for (int dy1 = -1; dy1 <= 1; ++dy1) {
            for (int dy2 = -1; dy2 <= 1; ++dy2) {
                for (int dc = -1; dc <= 1; ++dc) {
                    const Move move = move_of(move_index({dy1, dy2, dc}));
                    if (move.dy1 != dy1 || move.dy2 != dy2 || move.dc != dc) return false;
                }
            }
        }
        return true;
    }(),
    "move_of and move_index are inverse to each other over all moves");
static_assert(
    [] {
        for (int m = 1; m < MOVE_COUNT; ++m) {
            const Move a = move_of(m - 1);
            const Move b = move_of(m);
            const bool earlier = a.dy1 != b.dy1   ? a.dy1 < b.dy1
                                 : a.dy2 != b.dy2 ? a.dy2 < b.dy2
                                                  : a.dc < b.dc;
            if (!earlier) return false;
        }
        return true;
    }(),
    "move indices ascend in the move order: dy1 outermost, then dy2, then dc");

// Net revenue in step units: what the move adds to the budget.
inline constexpr std::array<int, MOVE_COUNT> NET_REVENUE = [] {
    std::array<int, MOVE_COUNT> n{};
    for (int m = 0; m < MOVE_COUNT; ++m) {
        const Move move = MOVES[static_cast<std::size_t>(m)];
        n[static_cast<std::size_t>(m)] = move.dy1 + move.dy2 - move.dc;
    }
    return n;
}();
constexpr int net_revenue(int m) { return NET_REVENUE[static_cast<std::size_t>(m)]; }

// The largest net revenue a move can have in either direction.
inline constexpr int MAX_NET_REVENUE = 3;  // +1 + 1 - (-1): all three components count
static_assert(
    [] {
        int lowest = 0;
        int highest = 0;
        for (int m = 0; m < MOVE_COUNT; ++m) {
            lowest = net_revenue(m) < lowest ? net_revenue(m) : lowest;
            highest = net_revenue(m) > highest ? net_revenue(m) : highest;
        }
        return lowest == -MAX_NET_REVENUE && highest == MAX_NET_REVENUE;
    }(),
    "net revenues run from -MAX_NET_REVENUE to +MAX_NET_REVENUE");
static_assert(net_revenue(ZERO_MOVE) == 0);

// ---------------------------------------------------------------------------
// Budget offsets
//
// The running sum of the net revenues of positions 1..k along a line stays
// within -OFFSET_LIMIT..+OFFSET_LIMIT; offsets -5..+5 are stored at slots
// 0..10.
inline constexpr int OFFSET_LIMIT = 5;
inline constexpr int OFFSET_COUNT = 2 * OFFSET_LIMIT + 1;  // -5..+5, zero included
constexpr int offset_slot(int offset) { return offset + OFFSET_LIMIT; }

static_assert(offset_slot(-OFFSET_LIMIT) == 0 && offset_slot(OFFSET_LIMIT) == OFFSET_COUNT - 1);

// ---------------------------------------------------------------------------
// Lines
//
// In a husband pass the line is a wife class j and position k is type (k, j);
// in a wife pass the line is a husband class i and position k is type (i, k).
enum class Pass { husband = 0, wife = 1 };

inline constexpr int PASS_COUNT = 2;

constexpr CoupleType type_at(Pass pass, int line_class, int position) {
    return pass == Pass::husband ? CoupleType{position, line_class}
                                 : CoupleType{line_class, position};
}

}  // namespace coupletax
