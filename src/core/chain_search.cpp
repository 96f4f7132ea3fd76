// The chain search.
//
// The programme is sparse: only about a third of the moves of a position
// survive the screening and only about one state in seven is reachable.  A
// candidate that contains a screened-out move or an unreachable predecessor
// state is never admitted, so the search works on the allowed moves and the
// reachable states only; unreachable working states hold minus infinity, so
// that a sum built on them can never be admitted either.
//
// The two incentive tests between adjacent positions depend on the pair of
// moves, not on the offset, so for each move m of position k they are
// decided once for all predecessor moves m' and kept as a bit mask.  Taking
// a mask's bits from the lowest visits the predecessors in the move order.
//
// Each state (m, g) keeps a running maximum over its candidates u + V(m', h),
// with u the utility of m and h = g - n(m), starting at INFEASIBLE and taking
// a candidate only when it is strictly greater.  IEEE addition is monotone,
// so the final maximum is exactly u + max V over the admissible m', and the
// predecessor is the first m' in the move order whose sum equals it.  The
// search therefore finds, per offset h, the highest V, the first move
// reaching it and the highest V of the moves before that one; only when
// u plus that earlier value rounds to the same sum does it look for the
// first equal sum among the earlier moves.  Moves of position k that admit
// the same predecessors share this pass.  It runs on pairs of offsets (the
// vector width of every x86-64 and ARM64 processor); each lane does exactly
// the scalar comparisons, so no bit changes.
//
// Within a line the rounds change only some positions.  The search keeps the
// screening rows it last read and resumes at the first position whose rows
// differ: the values and back pointers of the positions before it are the
// ones it computed then.

#include "core/chain_search.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "core/lanes.hpp"

namespace coupletax {

namespace {

// ---------------------------------------------------------------------------
// Working layers and move masks

using MoveMask = std::uint32_t;  // bit m' set: predecessor move m' qualifies
static_assert(MOVE_COUNT <= 32, "a move mask has one bit per move");

inline constexpr MoveMask ALL_MOVES = (MoveMask{1} << MOVE_COUNT) - 1;

// The value of an unreachable working state: any sum built on it is minus
// infinity, below INFEASIBLE, and so never admitted.
constexpr double RULED_OUT = -std::numeric_limits<double>::infinity();

// Lane groups that cover the offsets of a row.
inline constexpr int LANE_GROUPS = (OFFSET_COUNT + LANE_WIDTH - 1) / LANE_WIDTH;  // rounded up
inline constexpr int LANE_SLOTS = LANE_GROUPS * LANE_WIDTH;  // 12 lanes for the 11 offsets
static_assert(LANE_SLOTS >= OFFSET_COUNT && LANE_SLOTS - LANE_WIDTH < OFFSET_COUNT,
              "the fewest whole lane groups that cover the offsets");

// A position's chain values by move, the 11 offsets at slots PAD..PAD+10.
// Unreachable states and the slots around the offsets hold minus infinity,
// so that a candidate built on them is minus infinity and can never be
// admitted (a running maximum never falls below INFEASIBLE), and the
// predecessor at offset g - n(m) (n in -3..+3) can be read for whole lane
// groups without leaving the row.
inline constexpr int PAD = MAX_NET_REVENUE;  // predecessor offsets reach this far past either end
inline constexpr int ROW = 20;  // 18 needed; 20 doubles make a row a whole number of 32-byte blocks
static_assert(ROW >= PAD + LANE_SLOTS + PAD,
              "a row holds the padding on both sides of whole lane groups over the offsets");
struct PaddedLayer {
    std::array<std::array<double, ROW>, MOVE_COUNT> value;
    // Offsets (0..10) between which a move's values lie above INFEASIBLE.
    std::array<int, MOVE_COUNT> lo;
    std::array<int, MOVE_COUNT> hi;
};

Lanes load_lanes(const double* source) {
    Lanes v;
    std::memcpy(&v, source, sizeof v);
    return v;
}

MoveMask allowed_moves(const ScreeningTables& s, int k) {
    MoveMask mask = 0;
    for (int m = 0; m < MOVE_COUNT; ++m) {
        mask |= static_cast<MoveMask>(s.move_utility[k][m] != INFEASIBLE) << m;
    }
    return mask;
}

int take_lowest(MoveMask& mask) {
    const int bit = std::countr_zero(mask);
    mask &= mask - 1;
    return bit;
}

// ---------------------------------------------------------------------------
// The incentive tests between adjacent positions

// For each move m in `moves` (position k), the moves m' among `from`
// (position k-1) that pass both incentive tests with it: neither type
// strictly prefers the other's moved bundle.  The lanes test two moves m at
// a time against each m' in turn and set bit m' where both tests pass.
void compatible_masks(const ScreeningTables& s, int k, MoveMask moves, MoveMask from,
                      std::array<MoveMask, MOVE_COUNT>& masks) {
    // The predecessor side, gathered: its own utility, the utility of the
    // type at k at its moved bundle, and its bit.
    std::array<double, MOVE_COUNT> before;
    std::array<double, MOVE_COUNT> up;
    std::array<std::int64_t, MOVE_COUNT> bit;
    int predecessors = 0;
    for (MoveMask rest = from; rest != 0; ++predecessors) {
        const int mp = take_lowest(rest);
        before[predecessors] = s.move_utility[k - 1][mp];
        up[predecessors] = s.up_mimic[k - 1][mp];
        bit[predecessors] = std::int64_t{1} << mp;
    }
    while (moves != 0) {
        const int m0 = take_lowest(moves);
        const int m1 = moves != 0 ? take_lowest(moves) : m0;  // a lone move fills both lanes
        const Lanes own{s.move_utility[k][m0], s.move_utility[k][m1]};
        const Lanes other{s.down_mimic[k][m0], s.down_mimic[k][m1]};
        LaneMask bits{0, 0};
        for (int r = 0; r < predecessors; ++r) {
            const LaneMask pass =
                ~(own < Lanes{up[r], up[r]}) & ~(Lanes{before[r], before[r]} < other);
            bits |= pass & LaneMask{bit[r], bit[r]};
        }
        masks[m0] = static_cast<MoveMask>(bits[0]);
        masks[m1] = static_cast<MoveMask>(bits[1]);
    }
}

// The moves of position k grouped by the set of predecessor moves they
// admit: moves in one group share one pass over the predecessors.
struct PredecessorGroups {
    std::array<MoveMask, MOVE_COUNT> mask;  // [group]: the predecessors it admits
    std::array<int, MOVE_COUNT> group_of;   // [move]
    int count;
};

void group_by_predecessors(const ScreeningTables& s, int k, MoveMask here, MoveMask reachable,
                           PredecessorGroups& groups) {
    std::array<MoveMask, MOVE_COUNT> compatible;
    compatible_masks(s, k, here, reachable, compatible);
    groups.count = 0;
    for (MoveMask rest = here; rest != 0;) {
        const int m = take_lowest(rest);
        const MoveMask mask = compatible[m];
        int g = 0;
        while (g < groups.count && groups.mask[g] != mask) ++g;
        if (g == groups.count) groups.mask[groups.count++] = mask;
        groups.group_of[m] = g;
    }
}

// ---------------------------------------------------------------------------
// Back pointers

// The components of each move as doubles, as the back-pointer tables hold
// them.
struct MoveComponents {
    double dy1;
    double dy2;
    double dc;
};

inline constexpr std::array<MoveComponents, MOVE_COUNT> MOVE_COMPONENTS = [] {
    std::array<MoveComponents, MOVE_COUNT> table{};
    for (int m = 0; m < MOVE_COUNT; ++m) {
        const Move move = move_of(m);
        table[static_cast<std::size_t>(m)] = {static_cast<double>(move.dy1),
                                              static_cast<double>(move.dy2),
                                              static_cast<double>(move.dc)};
    }
    return table;
}();

void record_back(ChainTables& c, int k, int m, int g, int mp, int h) {
    const MoveComponents& back = MOVE_COMPONENTS[static_cast<std::size_t>(mp)];
    c.back_dy1[k][m][g] = back.dy1;
    c.back_dy2[k][m][g] = back.dy2;
    c.back_dc[k][m][g] = back.dc;
    c.back_offset[k][m][g] = h;
}

// ---------------------------------------------------------------------------
// The best predecessors of a group

// For each offset h of the previous position, over a set of predecessor
// moves taken in the move order: the highest value, the first move that
// reaches it, and the highest value among the moves before that one.  With
// u the own move's utility, IEEE addition is monotone, so u + value is the
// best sum of the state and the first move reaching it is its predecessor,
// unless u + before rounds to the same sum.
struct PredecessorMaxima {
    std::array<double, LANE_SLOTS> value;
    std::array<double, LANE_SLOTS> before;
    std::array<int, LANE_SLOTS> first;
    int lo;  // the offsets h at which some predecessor has a value
    int hi;
};

void find_maxima(const PaddedLayer& previous, MoveMask moves, PredecessorMaxima& out) {
    const Lanes none{RULED_OUT, RULED_OUT};
    Lanes value[LANE_GROUPS];
    Lanes before[LANE_GROUPS];
    Lanes first[LANE_GROUPS];
    for (int v = 0; v < LANE_GROUPS; ++v) {
        value[v] = none;
        before[v] = none;
        first[v] = Lanes{0.0, 0.0};
    }
    out.lo = OFFSET_COUNT;
    out.hi = -1;
    while (moves != 0) {
        const int mp = take_lowest(moves);
        out.lo = std::min(out.lo, previous.lo[mp]);
        out.hi = std::max(out.hi, previous.hi[mp]);
        const double* row = previous.value[mp].data() + PAD;
        const Lanes from{static_cast<double>(mp), static_cast<double>(mp)};
        for (int v = previous.lo[mp] / LANE_WIDTH; v <= previous.hi[mp] / LANE_WIDTH; ++v) {
            const int first_offset = LANE_WIDTH * v;
            const Lanes x = load_lanes(row + first_offset);
            const LaneMask take = x > value[v];
            before[v] = take ? value[v] : before[v];
            value[v] = take ? x : value[v];
            first[v] = take ? from : first[v];
        }
    }
    for (int h = 0; h < LANE_SLOTS; ++h) {
        out.value[h] = value[h / LANE_WIDTH][h % LANE_WIDTH];
        out.before[h] = before[h / LANE_WIDTH][h % LANE_WIDTH];
        out.first[h] = static_cast<int>(first[h / LANE_WIDTH][h % LANE_WIDTH]);
    }
}

// The first move among `moves`, in the move order, whose sum u + value at
// `slot` equals `target`.
int first_with_sum(const PaddedLayer& previous, MoveMask moves, int slot, double u, double target) {
    while (moves != 0) {
        const int mp = take_lowest(moves);
        if (u + previous.value[mp][slot] == target) return mp;
    }
    return ZERO_MOVE;  // not reached: target is one of these sums
}

// ---------------------------------------------------------------------------
// Resuming where the screening rows changed

// Whether two screening rows hold the same bits in every entry.  This is
// stricter than equal values (-0.0 and +0.0 differ), so a row counts as
// unchanged only when it is certainly the same input.
bool same_bits(const std::array<double, MOVE_COUNT>& a, const std::array<double, MOVE_COUNT>& b) {
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the bits are what is compared
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// The first position whose screening rows differ from those of the last
// call (CLASS_COUNT + 1 when none does); the rows are then remembered.  The
// rows are compared bit for bit, so only identical inputs are reused.
int first_changed_position(const ScreeningTables& s, ChainCache& cache) {
    int first = cache.valid ? CLASS_COUNT + 1 : 1;
    for (int k = 1; k <= CLASS_COUNT && first > CLASS_COUNT; ++k) {
        if (!same_bits(cache.move_utility[k], s.move_utility[k]) ||
            !same_bits(cache.up_mimic[k], s.up_mimic[k]) ||
            !same_bits(cache.down_mimic[k], s.down_mimic[k])) {
            first = k;
        }
    }
    for (int k = first; k <= CLASS_COUNT; ++k) {
        cache.move_utility[k] = s.move_utility[k];
        cache.up_mimic[k] = s.up_mimic[k];
        cache.down_mimic[k] = s.down_mimic[k];
    }
    cache.valid = true;
    return first;
}

// Loads the stored values of position k into the padded working layer and
// returns the moves that reach some offset.
MoveMask load_layer(const ChainTable& value, int k, PaddedLayer& layer) {
    MoveMask reachable = 0;
    for (int m = 0; m < MOVE_COUNT; ++m) {
        int lo = OFFSET_COUNT;
        int hi = -1;
        for (int g = 0; g < OFFSET_COUNT; ++g) {
            const double v = value[k][m][g];
            layer.value[m][PAD + g] = v == INFEASIBLE ? RULED_OUT : v;
            if (v == INFEASIBLE) continue;
            lo = std::min(lo, g);
            hi = g;
        }
        layer.lo[m] = lo;
        layer.hi[m] = hi;
        reachable |= static_cast<MoveMask>(hi >= 0) << m;
    }
    return reachable;
}

// ---------------------------------------------------------------------------
// The programme, position by position

// Position 1: each move stands alone, at the offset of its own revenue.
void start_chains(const ScreeningTables& s, ChainTables& c) {
    for (int m = 0; m < MOVE_COUNT; ++m) {
        c.value[1][m].fill(INFEASIBLE);
        c.value[1][m][offset_slot(net_revenue(m))] = s.move_utility[1][m];
    }
}

// The states (m, g) of move m at position k, from the best predecessors of
// its group: value, back pointer, and the same value in the working layer.
// Returns whether the move reaches some offset.
bool extend_move(const ScreeningTables& s, int k, int m, const PredecessorMaxima& best,
                 MoveMask predecessors, const PaddedLayer& previous, ChainTables& c,
                 PaddedLayer& current) {
    const int n = net_revenue(m);
    const double u = s.move_utility[k][m];
    auto& value_row = c.value[k][m];
    auto& working_row = current.value[m];
    value_row.fill(INFEASIBLE);
    int lo = OFFSET_COUNT;
    int hi = -1;
    // States whose predecessor offset g - n is one that the group's
    // predecessors reach (and so lies within the limit).
    const int g_first = std::max(0, best.lo + n);
    const int g_last = std::min(OFFSET_COUNT - 1, best.hi + n);
    for (int g = 0; g < OFFSET_COUNT; ++g) working_row[PAD + g] = RULED_OUT;
    for (int g = g_first; g <= g_last; ++g) {
        const int h = g - n;
        const double value = u + best.value[h];
        if (!(value > INFEASIBLE)) continue;
        value_row[g] = value;
        working_row[PAD + g] = value;
        lo = std::min(lo, g);
        hi = g;
        // The first predecessor reaching the maximum is the first one whose
        // sum equals it; only when the best value before it rounds to the
        // same sum must the earlier ones be checked.
        const int from = u + best.before[h] < value
                             ? best.first[h]
                             : first_with_sum(previous, predecessors, PAD + h, u, value);
        record_back(c, k, m, g, from, h - OFFSET_LIMIT);
    }
    current.lo[m] = lo;
    current.hi[m] = hi;
    return hi >= 0;
}

// Position k (2..9) from position k-1, whose reachable moves are
// `reachable` and whose values are in `previous`.  Returns the moves of
// position k that reach some offset; their values are then in `current`.
MoveMask extend_chains(const ScreeningTables& s, int k, MoveMask reachable,
                       const PaddedLayer& previous, ChainTables& c, PaddedLayer& current) {
    MoveMask here = allowed_moves(s, k);
    for (MoveMask rest = ~here & ALL_MOVES; rest != 0;) {
        c.value[k][take_lowest(rest)].fill(INFEASIBLE);
    }
    PredecessorGroups groups;
    group_by_predecessors(s, k, here, reachable, groups);
    std::array<PredecessorMaxima, MOVE_COUNT> maxima;
    for (int g = 0; g < groups.count; ++g) find_maxima(previous, groups.mask[g], maxima[g]);

    MoveMask reached = 0;
    while (here != 0) {
        const int m = take_lowest(here);
        const int group = groups.group_of[m];
        const bool reaches =
            extend_move(s, k, m, maxima[group], groups.mask[group], previous, c, current);
        reached |= static_cast<MoveMask>(reaches) << m;
    }
    return reached;
}

// Position 10: the chain must end at total offset 0, so the predecessor
// offset is -n(m).
void close_chains(const ScreeningTables& s, MoveMask reachable, const PaddedLayer& previous,
                  ChainTables& c) {
    c.final_value.fill(INFEASIBLE);
    std::array<MoveMask, MOVE_COUNT> compatible;
    compatible_masks(s, CLASS_COUNT, allowed_moves(s, CLASS_COUNT), reachable, compatible);
    for (MoveMask last = allowed_moves(s, CLASS_COUNT); last != 0;) {
        const int m = take_lowest(last);
        const double u = s.move_utility[CLASS_COUNT][m];
        const int slot = PAD + offset_slot(-net_revenue(m));
        for (MoveMask rest = compatible[m]; rest != 0;) {
            const int mp = take_lowest(rest);
            const double candidate = u + previous.value[mp][slot];
            if (candidate > c.final_value[m]) {
                c.final_value[m] = candidate;
                const Move back = move_of(mp);
                c.final_back_dy1[m] = back.dy1;
                c.final_back_dy2[m] = back.dy2;
                c.final_back_dc[m] = back.dc;
                c.final_back_offset[m] = -net_revenue(m);
            }
        }
    }
}

// The final selection: the first of the highest final values, if any is
// above INFEASIBLE.
std::optional<Move> best_final_move(const ChainTables& c) {
    double best = INFEASIBLE;
    std::optional<Move> choice;
    for (int m = 0; m < MOVE_COUNT; ++m) {
        if (c.final_value[m] > best) {
            best = c.final_value[m];
            choice = move_of(m);
        }
    }
    return choice;
}

}  // namespace

std::optional<Move> search_chain(const ScreeningTables& s, ChainTables& c) {
    PaddedLayer layers[2];
    for (PaddedLayer& layer : layers) {
        for (auto& row : layer.value) row.fill(RULED_OUT);
    }
    PaddedLayer* previous = &layers[0];
    PaddedLayer* current = &layers[1];

    // Positions before the first changed one keep their values from the last
    // call; the search resumes at the first changed one, but never before
    // position 2, which builds on position 1.
    const int first_changed = first_changed_position(s, c.cache);
    if (first_changed == 1) start_chains(s, c);
    const int resume = std::max(first_changed, 2);
    MoveMask reachable = load_layer(c.value, std::min(resume, CLASS_COUNT) - 1, *previous);
    for (int k = resume; k <= CLASS_COUNT - 1; ++k) {
        reachable = extend_chains(s, k, reachable, *previous, c, *current);
        std::swap(previous, current);
    }
    close_chains(s, reachable, *previous, c);
    return best_final_move(c);
}

}  // namespace coupletax
