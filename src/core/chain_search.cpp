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
// Most states cannot be on the winning chain, and the search drops them as
// soon as that is certain: a state whose value plus the most that the
// positions after it could still add falls below the value of a chain known
// to be admissible.  Why this never changes the chosen chain, ties
// included, is set out at the pruning bounds below.

#include "core/chain_search.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "core/lanes.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
using PaddedRow = std::array<double, ROW>;
struct PaddedLayer {
    std::array<PaddedRow, MOVE_COUNT> value;
    // The best value of any kept state at each offset, padded likewise.
    PaddedRow best;
    // Offsets (0..10) between which a move's values lie above INFEASIBLE.
    std::array<int, MOVE_COUNT> lo;
    std::array<int, MOVE_COUNT> hi;
};

Lanes load_lanes(const double* source) {
    Lanes v;
    std::memcpy(&v, source, sizeof v);
    return v;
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
    // The predecessor side, gathered and spread over both lanes once: its
    // own utility, the utility of the type at k at its moved bundle, and
    // its bit, so that the inner loop is two comparisons and three mask
    // operations on vector registers.
    std::array<Lanes, MOVE_COUNT> before;
    std::array<Lanes, MOVE_COUNT> up;
    std::array<Lanes, MOVE_COUNT> bit;  // the bit's pattern in both lanes
    int predecessors = 0;
    // The highest value the type at k puts on a predecessor's moved bundle
    // and the lowest utility of a predecessor: a move whose own utility is
    // not below the first and whose bundle the predecessors' type values
    // not above the second passes both tests with every predecessor.
    double highest_up = RULED_OUT;
    double lowest_before = std::numeric_limits<double>::infinity();
    for (MoveMask rest = from; rest != 0; ++predecessors) {
        const int mp = take_lowest(rest);
        const double b = s.move_utility[k - 1][mp];
        const double a = s.up_mimic[k - 1][mp];
        const std::int64_t one = std::int64_t{1} << mp;
        before[predecessors] = Lanes{b, b};
        up[predecessors] = Lanes{a, a};
        bit[predecessors] = std::bit_cast<Lanes>(LaneMask{one, one});
        highest_up = a > highest_up ? a : highest_up;
        lowest_before = b < lowest_before ? b : lowest_before;
    }
    MoveMask tested = 0;
    for (MoveMask rest = moves; rest != 0;) {
        const int m = take_lowest(rest);
        if (!(s.move_utility[k][m] < highest_up) && !(lowest_before < s.down_mimic[k][m])) {
            masks[m] = from;
        } else {
            tested |= MoveMask{1} << m;
        }
    }
    moves = tested;
    while (moves != 0) {
        const int m0 = take_lowest(moves);
        const int m1 = moves != 0 ? take_lowest(moves) : m0;  // a lone move fills both lanes
        const Lanes own{s.move_utility[k][m0], s.move_utility[k][m1]};
        const Lanes other{s.down_mimic[k][m0], s.down_mimic[k][m1]};
        // A pair fails when either type strictly prefers the other's moved
        // bundle.
#if defined(__SSE2__)
        // Written with the SSE2 operations themselves: from the generic
        // form, GCC moves the selection of the bits to general registers.
        __m128d bits = _mm_setzero_pd();
        for (int r = 0; r < predecessors; ++r) {
            const __m128d fails =
                _mm_or_pd(_mm_cmplt_pd(own, up[r]), _mm_cmplt_pd(before[r], other));
            bits = _mm_or_pd(bits, _mm_andnot_pd(fails, bit[r]));
        }
        const LaneMask chosen = std::bit_cast<LaneMask>(bits);
#else
        LaneMask chosen{0, 0};
        for (int r = 0; r < predecessors; ++r) {
            const LaneMask fails = (own < up[r]) | (before[r] < other);
            chosen |= ~fails & std::bit_cast<LaneMask>(bit[r]);
        }
#endif
        masks[m0] = static_cast<MoveMask>(chosen[0]);
        masks[m1] = static_cast<MoveMask>(chosen[1]);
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
// Pruning: states that cannot be on the winning chain
//
// rest[k][g] bounds from above what positions k+1..10 can add to a chain
// that is at offset g after position k: the best sum of allowed move
// utilities, one move per position, whose net revenues bring the offset
// back to 0 without leaving the limit.  It ignores the incentive tests
// between adjacent positions, so it is at least what any admissible
// completion adds.  `threshold` is a little below L, the value of a chain
// known to be admissible: the higher of the chain in which nothing moves
// and the chain the last call chose, those of them that are admissible
// here; the search drops a state whose value plus rest falls below it.
// Without such a chain nothing is dropped.
//
// Why the chosen chain, its value and every back pointer on it stay the
// same, ties included.  Write F(C) for the value a chain C gets in the
// programme: its move utilities added in position order, each addition
// rounded.  Rounded addition is monotone, so a state's value is the highest
// F over the chains that end in it and that pass only through states the
// search keeps; without pruning, the winning final value W is the highest
// F over all admissible chains, and L, the F of one of them, is at most W.
//
// Error bound.  Let M be the sum over positions of the largest magnitude
// of an allowed utility there, and e = 2^-53.  Every quantity involved is
// a sum of at most ten allowed utilities, at most M in magnitude (3M for
// a sum tested), and each rounded addition errs by at most e times its
// result.  So F(C) exceeds its exact sum by at most 9eM; rest, a maximum of
// rounded sums, falls short of the exact best completion by at most 9eM;
// a rounded test sum falls short of its exact sum by at most 6eM; and
// threshold = L - margin, rounded, lies below L - margin + 2eM.  The margin
// is 2^-44 M = 512eM, far above the fewer than 32eM these add up to.
//
// (1) A state s at position k is dropped only when a rounded sum is below
//     threshold: s's value plus rest at s, or, before any state of the
//     move is formed, the move's utility plus the best value of any kept
//     state of position k-1 at the predecessor offset plus rest.  Either
//     is, up to the rounding above, at least the sum up to position k of
//     every admissible chain C through s whose states before k are all
//     kept, plus the most C can add after k.  So F(C) < L - margin + 32eM
//     < L.
// (2) By induction on the first dropped state a chain meets, every chain
//     through a dropped state has F < L <= W.
// (3) The chain chosen without pruning has F = W, so none of its states is
//     dropped, and with (2) each of its states keeps its value: the value
//     of its predecessor on the chain is unchanged (induction along the
//     chain), and the other predecessors can only lose chains, never gain
//     them.  Its back pointer is the first predecessor, in the move order,
//     whose sum equals that value; the predecessors before it had smaller
//     sums without pruning and have no larger ones with it, so the same
//     predecessor is found.  The final selection likewise: the winning
//     move's final value is still W, the moves before it stay below W and
//     those after it at most W, which a running maximum that takes only a
//     strictly greater value does not take.
//
// The tests are made in the same rounded arithmetic as everything else;
// a NaN in the tables fails every "below", so nothing is dropped on it.
inline constexpr double PRUNING_MARGIN = 0x1p-44;

struct PruningBounds {
    // [k][PAD + offset slot], k = 1..10, padded with minus infinity like
    // the working layers; after position 10, 0 at offset 0.
    std::array<PaddedRow, CLASS_SLOTS> rest;
    double threshold;  // minus infinity when no chain is known: nothing is dropped
    // [k]: the moves the screening allowed (utility other than INFEASIBLE).
    std::array<MoveMask, CLASS_SLOTS> allowed;
};

// The value F of a chain given by its moves, when it is admissible: every
// move allowed, both incentive tests passed between adjacent positions, the
// offsets within the limit and back to 0 at the end, and every partial sum
// from position 2 on above INFEASIBLE (as the search admits its states).
std::optional<double> admissible_chain_value(const ScreeningTables& s, const ChainMoves& moves) {
    int m = moves[1];
    double value = s.move_utility[1][m];
    int offset = net_revenue(m);
    if (value == INFEASIBLE) return std::nullopt;
    for (int k = 2; k <= CLASS_COUNT; ++k) {
        const int mp = m;
        m = moves[k];
        const double u = s.move_utility[k][m];
        offset += net_revenue(m);
        if (u == INFEASIBLE || u < s.up_mimic[k - 1][mp] ||
            s.move_utility[k - 1][mp] < s.down_mimic[k][m] || offset > OFFSET_LIMIT ||
            offset < -OFFSET_LIMIT) {
            return std::nullopt;
        }
        value = u + value;
        if (!(value > INFEASIBLE)) return std::nullopt;
    }
    if (offset != 0) return std::nullopt;
    return value;
}

// The highest value among the chain in which nothing moves and the chain
// the last call chose, those of them that are admissible here.
std::optional<double> known_chain_value(const ScreeningTables& s, const ChainTables& c) {
    ChainMoves zero;
    zero.fill(ZERO_MOVE);
    std::optional<double> known = admissible_chain_value(s, zero);
    if (c.last_known) {
        const std::optional<double> last = admissible_chain_value(s, c.last_chain);
        if (last && (!known || *last > *known)) known = last;
    }
    return known;
}

inline constexpr int REVENUE_COUNT = 2 * MAX_NET_REVENUE + 1;  // -3..+3
using RevenueValues = std::array<double, REVENUE_COUNT>;       // [net revenue + 3]

Lanes max_lanes(Lanes a, Lanes b) { return b > a ? b : a; }  // a unless b is strictly greater

double lane_maximum(Lanes v) { return v[1] > v[0] ? v[1] : v[0]; }

// The padded row of the best completions after position k from those after
// position k+1 and the best utility of each net revenue at k+1: at offset
// g, the highest best[r] + after[g + r].  Each lane adds and compares as
// the scalar code would, in the order r = -3..+3.
void completion_row(const RevenueValues& best, const PaddedRow& after, PaddedRow& row) {
    Lanes bound[LANE_GROUPS];
    for (Lanes& b : bound) b = Lanes{RULED_OUT, RULED_OUT};
    for (int r = -MAX_NET_REVENUE; r <= MAX_NET_REVENUE; ++r) {
        const double u = best[static_cast<std::size_t>(r + MAX_NET_REVENUE)];
        if (u == RULED_OUT) continue;  // every sum would be minus infinity
        const Lanes add{u, u};
        for (int v = 0; v < LANE_GROUPS; ++v) {
            const int slot = PAD + LANE_WIDTH * v + r;
            bound[v] = max_lanes(bound[v], add + load_lanes(after.data() + slot));
        }
    }
    row.fill(RULED_OUT);
    for (int g = 0; g < OFFSET_COUNT; ++g) row[PAD + g] = bound[g / LANE_WIDTH][g % LANE_WIDTH];
}

// Whether two rows hold the same bits in every entry (stricter than equal
// values: -0.0 and +0.0 differ), so that a summary is reused only for
// certainly the same input.
bool same_bits(const std::array<double, MOVE_COUNT>& a, const std::array<double, MOVE_COUNT>& b) {
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): the bits are what is compared
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

void summarise(const std::array<double, MOVE_COUNT>& row, RowSummary& summary) {
    summary.row = row;
    summary.best.fill(RULED_OUT);
    summary.largest = 0.0;
    summary.allowed = 0;
    for (int m = 0; m < MOVE_COUNT; ++m) {
        const double u = row[m];
        if (u == INFEASIBLE) continue;
        summary.allowed |= MoveMask{1} << m;
        double& b = summary.best[static_cast<std::size_t>(net_revenue(m) + MAX_NET_REVENUE)];
        if (u > b) b = u;
        const double size = u < 0.0 ? -u : u;
        if (size > summary.largest) summary.largest = size;
    }
    summary.known = true;
}

void pruning_bounds(const ScreeningTables& s, ChainTables& c, PruningBounds& p) {
    // Per position: the allowed moves, the best allowed utility of each net
    // revenue, and the largest magnitude, whose sum is M.
    double magnitude = 0.0;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        RowSummary& summary = c.summaries[k];
        if (!summary.known || !same_bits(summary.row, s.move_utility[k])) {
            summarise(s.move_utility[k], summary);
        }
        p.allowed[k] = summary.allowed;
        magnitude = magnitude + summary.largest;
    }
    p.threshold = RULED_OUT;
    const std::optional<double> known = known_chain_value(s, c);
    if (!known || !(magnitude < std::numeric_limits<double>::infinity())) {
        // Nothing is dropped: no sum with a finite value falls below minus
        // infinity.
        for (PaddedRow& row : p.rest) row.fill(0.0);
        return;
    }
    p.threshold = *known - PRUNING_MARGIN * magnitude;
    // After position 10 only the offset 0 completes a chain; then backwards.
    p.rest[CLASS_COUNT].fill(RULED_OUT);
    p.rest[CLASS_COUNT][PAD + offset_slot(0)] = 0.0;
    for (int k = CLASS_COUNT - 1; k >= 1; --k) {
        completion_row(c.summaries[k + 1].best, p.rest[k + 1], p.rest[k]);
    }
}

bool dropped(double value, double rest, const PruningBounds& p) {
    return value + rest < p.threshold;
}

// For a net revenue n of a move at position k (2..10), the highest rounded
// sum best[h] + rest[k][h + n] over the offsets h of position k-1, best[h]
// being the best value of any kept state there: a move of revenue n and
// utility u has no state to keep when u plus this is below the threshold.
double revenue_bound(const PaddedRow& best, const PaddedRow& rest, int n) {
    Lanes bound{RULED_OUT, RULED_OUT};
    for (int v = 0; v < LANE_GROUPS; ++v) {
        const int slot = PAD + LANE_WIDTH * v;
        bound =
            max_lanes(bound, load_lanes(best.data() + slot) + load_lanes(rest.data() + slot + n));
    }
    return lane_maximum(bound);
}

// The allowed moves of position k that may keep a state, given the kept
// states of position k-1.  Each revenue's bound is formed when a move of
// that revenue first needs it.
MoveMask moves_to_extend(const ScreeningTables& s, int k, const PaddedLayer& previous,
                         const PruningBounds& p) {
    MoveMask allowed = p.allowed[k];
    if (p.threshold == RULED_OUT) return allowed;
    RevenueValues bounds;
    std::uint32_t formed = 0;  // bit n + 3: bounds[n + 3] is formed
    MoveMask keep = 0;
    while (allowed != 0) {
        const int m = take_lowest(allowed);
        const int r = net_revenue(m) + MAX_NET_REVENUE;
        double& bound = bounds[static_cast<std::size_t>(r)];
        if ((formed >> r & 1U) == 0) {
            bound = revenue_bound(previous.best, p.rest[k], net_revenue(m));
            formed |= std::uint32_t{1} << r;
        }
        keep |= static_cast<MoveMask>(!dropped(s.move_utility[k][m], bound, p)) << m;
    }
    return keep;
}

// ---------------------------------------------------------------------------
// The programme, position by position

// Position 1: each move stands alone, at the offset of its own revenue.
// Returns the moves that keep their state; their values are then in
// `layer`.
MoveMask start_chains(const ScreeningTables& s, const PruningBounds& p, ChainTables& c,
                      PaddedLayer& layer) {
    MoveMask kept = 0;
    layer.best.fill(RULED_OUT);
    for (int m = 0; m < MOVE_COUNT; ++m) {
        const int g = offset_slot(net_revenue(m));
        const double u = s.move_utility[1][m];
        const bool keep = u != INFEASIBLE && !dropped(u, p.rest[1][PAD + g], p);
        c.value[1][m].fill(INFEASIBLE);
        c.value[1][m][g] = keep ? u : INFEASIBLE;
        if (!keep) continue;
        auto& row = layer.value[m];
        for (int slot = 0; slot < LANE_SLOTS; ++slot) row[PAD + slot] = RULED_OUT;
        row[PAD + g] = u;
        layer.best[PAD + g] = std::max(layer.best[PAD + g], u);
        layer.lo[m] = g;
        layer.hi[m] = g;
        kept |= MoveMask{1} << m;
    }
    return kept;
}

// The states (m, g) of move m at position k, from the best predecessors of
// its group: value, back pointer, and the same value in the working layer.
// Returns whether the move keeps some state.
bool extend_move(const ScreeningTables& s, int k, int m, const PredecessorMaxima& best,
                 MoveMask predecessors, const PaddedLayer& previous, const PruningBounds& p,
                 ChainTables& c, PaddedLayer& current) {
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
    for (int slot = 0; slot < LANE_SLOTS; ++slot) working_row[PAD + slot] = RULED_OUT;
    for (int g = g_first; g <= g_last; ++g) {
        const int h = g - n;
        const double value = u + best.value[h];
        if (!(value > INFEASIBLE) || dropped(value, p.rest[k][PAD + g], p)) continue;
        value_row[g] = value;
        working_row[PAD + g] = value;
        current.best[PAD + g] = std::max(current.best[PAD + g], value);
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

// Position k (2..9) from position k-1, whose kept moves are `reachable`
// and whose values are in `previous`.  Returns the moves of position k that
// keep some state; their values are then in `current`.
MoveMask extend_chains(const ScreeningTables& s, int k, MoveMask reachable,
                       const PaddedLayer& previous, const PruningBounds& p, ChainTables& c,
                       PaddedLayer& current) {
    MoveMask here = moves_to_extend(s, k, previous, p);
    current.best.fill(RULED_OUT);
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
            extend_move(s, k, m, maxima[group], groups.mask[group], previous, p, c, current);
        reached |= static_cast<MoveMask>(reaches) << m;
    }
    return reached;
}

// Position 10: the chain must end at total offset 0, so the predecessor
// offset is -n(m).
void close_chains(const ScreeningTables& s, MoveMask reachable, const PaddedLayer& previous,
                  const PruningBounds& p, ChainTables& c) {
    c.final_value.fill(INFEASIBLE);
    const MoveMask last_moves = moves_to_extend(s, CLASS_COUNT, previous, p);
    std::array<MoveMask, MOVE_COUNT> compatible;
    compatible_masks(s, CLASS_COUNT, last_moves, reachable, compatible);
    for (MoveMask last = last_moves; last != 0;) {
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

// Follows the back pointers from the final choice, as the recovery does,
// and keeps the chain's moves for the next call.
void remember_chain(const std::optional<Move>& choice, ChainTables& c) {
    c.last_known = choice.has_value();
    if (!choice) return;
    int m = move_index(*choice);
    c.last_chain[CLASS_COUNT] = m;
    m = move_index({static_cast<int>(c.final_back_dy1[m]), static_cast<int>(c.final_back_dy2[m]),
                    static_cast<int>(c.final_back_dc[m])});
    int g = offset_slot(-net_revenue(move_index(*choice)));
    for (int k = CLASS_COUNT - 1; k >= 1; --k) {
        c.last_chain[k] = m;
        if (k == 1) break;
        const int mp = move_index({static_cast<int>(c.back_dy1[k][m][g]),
                                   static_cast<int>(c.back_dy2[k][m][g]),
                                   static_cast<int>(c.back_dc[k][m][g])});
        g = offset_slot(static_cast<int>(c.back_offset[k][m][g]));
        m = mp;
    }
}

}  // namespace

std::optional<Move> search_chain(const ScreeningTables& s, ChainTables& c) {
    PruningBounds pruning;
    pruning_bounds(s, c, pruning);
    // Only the rows of kept moves are read, and each is written in full
    // before it is.
    PaddedLayer layers[2];
    PaddedLayer* previous = &layers[0];
    PaddedLayer* current = &layers[1];
    MoveMask reachable = start_chains(s, pruning, c, *previous);
    for (int k = 2; k <= CLASS_COUNT - 1; ++k) {
        reachable = extend_chains(s, k, reachable, *previous, pruning, c, *current);
        std::swap(previous, current);
    }
    close_chains(s, reachable, *previous, pruning, c);
    const std::optional<Move> choice = best_final_move(c);
    remember_chain(choice, c);
    return choice;
}

}  // namespace coupletax
