#include "core/improvement.hpp"

#include "core/household.hpp"
#include "core/lanes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace coupletax {

// ---------------------------------------------------------------------------
// Screening
//
// A valuation of a moved bundle is household_utility(c', y1' / w1, y2' / w2),
// whose value is (ln(1 - y1'/w1) + ln(1 - y2'/w2)) + ln c' when every part is
// feasible.  Each component of a moved bundle takes one of three values (one
// step down, unchanged, one step up), and the couples that value position
// k's moved bundles -- type k itself, its cross-line neighbours and the two
// adjacent types on the line -- have husband classes within one of type k's
// and wife classes within one of its.  So every valuation of the round is a
// sum of one of 9 husband-leisure terms, one of 9 wife-leisure terms and one
// of 3 consumption terms: 21 logarithms per position instead of thousands.
// The terms are the same doubles that a direct call would compute, added in
// the same order, so the sums have the same bits.
//
// A position's entries depend only on its own bundle, the bundles of its
// cross-line neighbours, the step and the wages.  Each line keeps its own
// tables, and screen_line remembers what it saw when it last screened the
// line: the logarithms of each position's moved bundles (which depend on its
// own bundle and the step only), each position's values of its neighbours'
// bundles, and the neighbours' own utilities.  It compares every input it
// relies on with what it remembers and recomputes only what changed, so any
// sequence of calls gets exactly the tables of a fresh computation.

namespace {

bool same_bundle(const Bundle& a, const Bundle& b) {
    return a.consumption == b.consumption && a.husband_income == b.husband_income &&
           a.wife_income == b.wife_income;
}

bool hours_feasible(double hours) { return !(hours > MAX_HOURS || hours < 0.0); }

// A logarithmic term of a valuation, or minus infinity when that part of
// the bundle is infeasible for the valuing couple.  Every other term is
// finite, so a sum with an infeasible part is minus infinity and a sum of
// feasible parts is exactly the household utility.
constexpr double RULED_OUT = -std::numeric_limits<double>::infinity();

double leisure_term(double income, double wage) {
    const double hours = income / wage;
    return hours_feasible(hours) ? std::log(1.0 - hours) : RULED_OUT;
}

double consumption_term(double consumption) {
    return consumption < MIN_CONSUMPTION ? RULED_OUT : std::log(consumption);
}

double as_utility(double valuation) { return valuation == RULED_OUT ? INFEASIBLE : valuation; }

bool on_grid(CoupleType t) {
    return t.i >= 1 && t.i <= CLASS_COUNT && t.j >= 1 && t.j <= CLASS_COUNT;
}

void compute_terms(const WageTables& wages, CoupleType own, const Bundle& b, double step,
                   PositionTerms& t) {
    for (int d = -1; d <= 1; ++d) {
        const std::size_t dd = static_cast<std::size_t>(d + 1);
        // The moved component, formed as (move component x step) + value.
        const double consumption = d * step + b.consumption;
        const double husband_income = d * step + b.husband_income;
        const double wife_income = d * step + b.wife_income;
        t.consumption[dd] = consumption_term(consumption);
        for (int delta = -1; delta <= 1; ++delta) {
            const std::size_t dl = static_cast<std::size_t>(delta + 1);
            const int i = own.i + delta;
            const int j = own.j + delta;
            t.husband[dl][dd] = i >= 1 && i <= CLASS_COUNT
                                    ? leisure_term(husband_income, wages.husband_wage[i])
                                    : RULED_OUT;
            t.wife[dl][dd] = j >= 1 && j <= CLASS_COUNT
                                 ? leisure_term(wife_income, wages.wife_wage[j])
                                 : RULED_OUT;
        }
    }
}

using MoveValues = std::array<double, MOVE_COUNT>;

// Valuations of the 27 moved bundles by the couple at class offsets (di, dj)
// from the position's own type, in the move order: (husband leisure + wife
// leisure) + consumption, as the household model adds them.
void valuations(const PositionTerms& t, int di, int dj, MoveValues& out) {
    const auto& husband = t.husband[static_cast<std::size_t>(di + 1)];
    const auto& wife = t.wife[static_cast<std::size_t>(dj + 1)];
    std::size_t m = 0;
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = 0; b < 3; ++b) {
            const double leisure = husband[a] + wife[b];
            for (std::size_t c = 0; c < 3; ++c) out[m++] = leisure + t.consumption[c];
        }
    }
}

// Class offsets of the adjacent position k+1 (up) or k-1 (down) on a line.
CoupleType along_line(Pass pass, int d) {
    return pass == Pass::husband_pass ? CoupleType{d, 0} : CoupleType{0, d};
}

// The cross-line neighbours of a position, as class offsets from its type.
struct NeighbourOffsets {
    std::array<CoupleType, 6> offsets;
    int count;
};

NeighbourOffsets cross_line_offsets(Pass pass, int line_class, CoupleType own) {
    NeighbourOffsets n{};
    for (int side = -1; side <= 1; side += 2) {
        if (line_class + side < 1 || line_class + side > CLASS_COUNT) continue;
        for (int along = -1; along <= 1; ++along) {
            const CoupleType off =
                pass == Pass::husband_pass ? CoupleType{along, side} : CoupleType{side, along};
            if (!on_grid({own.i + off.i, own.j + off.j})) continue;
            n.offsets[static_cast<std::size_t>(n.count++)] = off;
        }
    }
    return n;
}

double own_utility(const WageTables& wages, const Allocation& a, CoupleType t) {
    return bundle_utility(wages.husband_wage[t.i], wages.wife_wage[t.j], bundle_of(a, t.i, t.j));
}

// Whether the tables were computed for this line, step and economy.
bool same_setting(const WageTables& wages, Pass pass, int line_class, double step,
                  const ScreeningCache& c) {
    if (!c.valid || c.pass != pass || c.line_class != line_class || c.step != step) return false;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        if (c.wages.husband_wage[k] != wages.husband_wage[k] ||
            c.wages.wife_wage[k] != wages.wife_wage[k]) {
            return false;
        }
    }
    return true;
}

// The moves whose moved bundle the couple at class offsets (di, dj) values
// strictly above `threshold`, as a bit mask in the move order; the
// valuations are those of `valuations`.
std::uint32_t valued_above(const PositionTerms& t, int di, int dj, double threshold) {
    const auto& husband = t.husband[static_cast<std::size_t>(di + 1)];
    const auto& wife = t.wife[static_cast<std::size_t>(dj + 1)];
    std::uint32_t mask = 0;
    int m = 0;
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = 0; b < 3; ++b) {
            const double leisure = husband[a] + wife[b];
            for (std::size_t c = 0; c < 3; ++c, ++m) {
                mask |= static_cast<std::uint32_t>(threshold < leisure + t.consumption[c]) << m;
            }
        }
    }
    return mask;
}

// All entries of one position: own valuations against the bound, envy of the
// cross-line neighbours, and the valuations by the adjacent types on the line.
void screen_position(Pass pass, int line_class, int k, CoupleType own, const PositionTerms& t,
                     ScreeningTables& s) {
    MoveValues own_values;
    valuations(t, 0, 0, own_values);
    // A move is ruled out when the moved bundle is infeasible or worth less
    // than the best neighbour's bundle (minus infinity is below any bound),
    std::uint32_t ruled_out = 0;
    const double bound = s.cross_mimic_bound[k];
    for (int m = 0; m < MOVE_COUNT; ++m) {
        ruled_out |= static_cast<std::uint32_t>(own_values[m] < bound) << m;
    }
    // ... or when a cross-line neighbour would rather have it than its own
    // (an infeasible valuation, minus infinity, never exceeds its own).
    const NeighbourOffsets n = cross_line_offsets(pass, line_class, own);
    for (int q = 0; q < n.count; ++q) {
        const CoupleType off = n.offsets[static_cast<std::size_t>(q)];
        const int side = (pass == Pass::husband_pass ? off.j : off.i) < 0 ? 0 : 1;
        const int position = k + (pass == Pass::husband_pass ? off.i : off.j);
        const double neighbour_own =
            s.cache.adjacent_own_utility[static_cast<std::size_t>(side)][position];
        ruled_out |= valued_above(t, off.i, off.j, neighbour_own);
    }
    for (int m = 0; m < MOVE_COUNT; ++m) {
        s.move_utility[k][m] = (ruled_out >> m & 1U) != 0 ? INFEASIBLE : own_values[m];
    }

    MoveValues mimic;
    if (k < CLASS_COUNT) {
        const CoupleType up = along_line(pass, 1);
        valuations(t, up.i, up.j, mimic);
        for (int m = 0; m < MOVE_COUNT; ++m) s.up_mimic[k][m] = as_utility(mimic[m]);
    }
    if (k > 1) {
        const CoupleType down = along_line(pass, -1);
        valuations(t, down.i, down.j, mimic);
        for (int m = 0; m < MOVE_COUNT; ++m) s.down_mimic[k][m] = as_utility(mimic[m]);
    }
}

}  // namespace

void screen_line(const WageTables& wages, const Allocation& allocation, Pass pass, int line_class,
                 double step, ScreeningTables& s) {
    ScreeningCache& c = s.cache;
    if (!same_setting(wages, pass, line_class, step, c)) {
        c.valid = true;
        c.pass = pass;
        c.line_class = line_class;
        c.step = step;
        c.wages = wages;
        for (auto& known : c.adjacent_known) known.fill(false);
        c.position_screened.fill(false);
    }
    // Which bundles of the two adjacent lines moved since the last call.
    std::array<std::array<bool, CLASS_SLOTS>, 2> moved{};
    for (int side = 0; side < 2; ++side) {
        const int line = line_class + (side == 0 ? -1 : 1);
        if (line < 1 || line > CLASS_COUNT) continue;
        const std::size_t sd = static_cast<std::size_t>(side);
        for (int q = 1; q <= CLASS_COUNT; ++q) {
            const CoupleType t = type_at(pass, line, q);
            const Bundle b = bundle_of(allocation, t.i, t.j);
            if (c.adjacent_known[sd][q] && same_bundle(c.adjacent_bundle[sd][q], b)) continue;
            c.adjacent_known[sd][q] = true;
            c.adjacent_bundle[sd][q] = b;
            c.adjacent_own_utility[sd][q] = own_utility(wages, allocation, t);
            moved[sd][q] = true;
        }
    }
    // A position's entries depend on its own bundle and on the bundles of
    // its cross-line neighbours (positions k-1..k+1 of the adjacent lines);
    // its bound is the best of its values of those bundles.
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        const CoupleType own = type_at(pass, line_class, k);
        const double w1 = wages.husband_wage[own.i];
        const double w2 = wages.wife_wage[own.j];
        bool neighbourhood_moved = false;
        double bound = INFEASIBLE;
        for (int side = 0; side < 2; ++side) {
            const int line = line_class + (side == 0 ? -1 : 1);
            if (line < 1 || line > CLASS_COUNT) continue;
            const std::size_t sd = static_cast<std::size_t>(side);
            for (int along = -1; along <= 1; ++along) {
                const int q = k + along;
                if (q < 1 || q > CLASS_COUNT) continue;
                double& value = c.neighbour_value[k][sd][static_cast<std::size_t>(along + 1)];
                if (moved[sd][q] || !c.position_screened[k]) {
                    value = bundle_utility(w1, w2, c.adjacent_bundle[sd][q]);
                    neighbourhood_moved = true;
                }
                if (value > bound) bound = value;
            }
        }
        const Bundle bundle = bundle_of(allocation, own.i, own.j);
        const bool own_moved =
            !c.position_screened[k] || !same_bundle(c.position_bundle[k], bundle);
        if (!own_moved && !neighbourhood_moved) continue;
        s.cross_mimic_bound[k] = bound;
        if (own_moved) {
            compute_terms(wages, own, bundle, step, c.terms[k]);
            c.position_bundle[k] = bundle;
        }
        screen_position(pass, line_class, k, own, c.terms[k], s);
        c.position_screened[k] = true;
    }
}

// ---------------------------------------------------------------------------
// Chain search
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

namespace {

using MoveMask = std::uint32_t;  // bit m' set: predecessor move m' qualifies

inline constexpr int LANE_GROUPS = 6;  // 12 lanes for the 11 offsets

// A position's chain values by move, the 11 offsets at slots PAD..PAD+10.
// Unreachable states and the slots around the offsets hold minus infinity,
// so that a candidate built on them is minus infinity and can never be
// admitted (a running maximum never falls below INFEASIBLE), and the
// predecessor at offset g - n(m) (n in -3..+3) can be read for whole lane
// groups without leaving the row.
inline constexpr int PAD = 3;
inline constexpr int ROW = 20;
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

// For each offset h of the previous position, over a set of predecessor
// moves taken in the move order: the highest value, the first move that
// reaches it, and the highest value among the moves before that one.  With
// u the own move's utility, IEEE addition is monotone, so u + value is the
// best sum of the state and the first move reaching it is its predecessor,
// unless u + before rounds to the same sum.
struct PredecessorMaxima {
    std::array<double, LANE_GROUPS * LANE_WIDTH> value;
    std::array<double, LANE_GROUPS * LANE_WIDTH> before;
    std::array<int, LANE_GROUPS * LANE_WIDTH> first;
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
            const Lanes x = load_lanes(row + LANE_WIDTH * v);
            const LaneMask take = x > value[v];
            before[v] = take ? value[v] : before[v];
            value[v] = take ? x : value[v];
            first[v] = take ? from : first[v];
        }
    }
    for (int h = 0; h < LANE_GROUPS * LANE_WIDTH; ++h) {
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

// The first position whose screening rows differ from those of the last
// call (CLASS_COUNT + 1 when none does); the rows are then remembered.  The
// rows are compared bit for bit, so only identical inputs are reused.
int first_changed_position(const ScreeningTables& s, ChainCache& cache) {
    int first = cache.valid ? CLASS_COUNT + 1 : 1;
    for (int k = 1; k <= CLASS_COUNT && first > CLASS_COUNT; ++k) {
        if (std::memcmp(&cache.move_utility[k], &s.move_utility[k], sizeof s.move_utility[k]) !=
                0 ||
            std::memcmp(&cache.up_mimic[k], &s.up_mimic[k], sizeof s.up_mimic[k]) != 0 ||
            std::memcmp(&cache.down_mimic[k], &s.down_mimic[k], sizeof s.down_mimic[k]) != 0) {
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

}  // namespace

std::optional<Move> search_chain(const ScreeningTables& s, ChainTables& c) {
    PaddedLayer layers[2];
    for (PaddedLayer& layer : layers) {
        for (auto& row : layer.value) row.fill(RULED_OUT);
    }
    PaddedLayer* previous = &layers[0];
    PaddedLayer* current = &layers[1];

    // Positions before the first changed one keep their values from the last
    // call.  Position 1: each move stands alone, at the offset of its own
    // revenue.
    const int first_changed = first_changed_position(s, c.cache);
    if (first_changed == 1) {
        for (int m = 0; m < MOVE_COUNT; ++m) {
            c.chain_value[1][m].fill(INFEASIBLE);
            c.chain_value[1][m][offset_slot(net_revenue(m))] = s.move_utility[1][m];
        }
    }
    const int resume = std::max(first_changed, 2);
    MoveMask reachable = load_layer(c.chain_value, std::min(resume, CLASS_COUNT) - 1, *previous);

    for (int k = resume; k <= CLASS_COUNT - 1; ++k) {
        MoveMask here = allowed_moves(s, k);
        MoveMask reached = 0;
        for (MoveMask rest = ~here & ((MoveMask{1} << MOVE_COUNT) - 1); rest != 0;) {
            c.chain_value[k][take_lowest(rest)].fill(INFEASIBLE);
        }
        // Moves of this position that admit the same predecessor moves share
        // one pass over the predecessors.
        std::array<MoveMask, MOVE_COUNT> compatible;
        compatible_masks(s, k, here, reachable, compatible);
        std::array<MoveMask, MOVE_COUNT> group_mask;
        std::array<int, MOVE_COUNT> group_of;
        int groups = 0;
        for (MoveMask rest = here; rest != 0;) {
            const int m = take_lowest(rest);
            const MoveMask mask = compatible[m];
            int g = 0;
            while (g < groups && group_mask[g] != mask) ++g;
            if (g == groups) group_mask[groups++] = mask;
            group_of[m] = g;
        }
        std::array<PredecessorMaxima, MOVE_COUNT> maxima;
        for (int g = 0; g < groups; ++g) find_maxima(*previous, group_mask[g], maxima[g]);

        while (here != 0) {
            const int m = take_lowest(here);
            const int n = net_revenue(m);
            const double u = s.move_utility[k][m];
            const PredecessorMaxima& best = maxima[group_of[m]];
            const MoveMask mask = group_mask[group_of[m]];
            auto& value_row = c.chain_value[k][m];
            auto& working_row = current->value[m];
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
                // The first predecessor reaching the maximum is the first one
                // whose sum equals it; only when the best value before it
                // rounds to the same sum must the earlier ones be checked.
                const int from = u + best.before[h] < value
                                     ? best.first[h]
                                     : first_with_sum(*previous, mask, PAD + h, u, value);
                record_back(c, k, m, g, from, h - OFFSET_LIMIT);
            }
            current->lo[m] = lo;
            current->hi[m] = hi;
            reached |= static_cast<MoveMask>(hi >= 0) << m;
        }
        std::swap(previous, current);
        reachable = reached;
    }

    // Position 10: the chain must end at total offset 0, so the predecessor
    // offset is -n(m).
    c.final_value.fill(INFEASIBLE);
    std::array<MoveMask, MOVE_COUNT> compatible;
    compatible_masks(s, CLASS_COUNT, allowed_moves(s, CLASS_COUNT), reachable, compatible);
    for (MoveMask last = allowed_moves(s, CLASS_COUNT); last != 0;) {
        const int m = take_lowest(last);
        const double u = s.move_utility[CLASS_COUNT][m];
        const int slot = PAD + offset_slot(-net_revenue(m));
        for (MoveMask rest = compatible[m]; rest != 0;) {
            const int mp = take_lowest(rest);
            const double candidate = u + previous->value[mp][slot];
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

    // Final selection: the first of the highest final values.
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

namespace {

int as_index(double whole) { return static_cast<int>(whole); }  // truncation toward zero

}  // namespace

int apply_chain(Pass pass, int line_class, double step, const ChainTables& c, Move final_choice,
                ChosenChain& chosen, Allocation& allocation) {
    // Recovery: position 10 from the final selection, position 9 from the
    // final back pointers, then back along the chain's own pointers.
    chosen.chosen_dy1[10] = final_choice.dy1;
    chosen.chosen_dy2[10] = final_choice.dy2;
    chosen.chosen_dc[10] = final_choice.dc;
    const int last = move_index(final_choice);
    chosen.chosen_dc[9] = c.final_back_dc[last];
    chosen.chosen_dy1[9] = c.final_back_dy1[last];
    chosen.chosen_dy2[9] = c.final_back_dy2[last];
    chosen.chosen_offset[9] = c.final_back_offset[last];
    for (int k = 8; k >= 1; --k) {
        const int m =
            move_index({as_index(chosen.chosen_dy1[k + 1]), as_index(chosen.chosen_dy2[k + 1]),
                        as_index(chosen.chosen_dc[k + 1])});
        const int g = offset_slot(as_index(chosen.chosen_offset[k + 1]));
        chosen.chosen_dc[k] = c.back_dc[k + 1][m][g];
        chosen.chosen_dy1[k] = c.back_dy1[k + 1][m][g];
        chosen.chosen_dy2[k] = c.back_dy2[k + 1][m][g];
        chosen.chosen_offset[k] = c.back_offset[k + 1][m][g];
    }

    int moved_units = 0;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        moved_units = as_index(((moved_units + chosen.chosen_dc[k] * chosen.chosen_dc[k]) +
                                chosen.chosen_dy1[k] * chosen.chosen_dy1[k]) +
                               chosen.chosen_dy2[k] * chosen.chosen_dy2[k]);
    }

    // The same arithmetic as the screening's moved bundles, so each type's
    // new bundle is exactly the one that was screened and chained.
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        const CoupleType t = type_at(pass, line_class, k);
        allocation.consumption[t.i][t.j] =
            chosen.chosen_dc[k] * step + allocation.consumption[t.i][t.j];
        allocation.husband_income[t.i][t.j] =
            chosen.chosen_dy1[k] * step + allocation.husband_income[t.i][t.j];
        allocation.wife_income[t.i][t.j] =
            chosen.chosen_dy2[k] * step + allocation.wife_income[t.i][t.j];
    }
    return moved_units;
}

bool status_quo_admissible(const ScreeningTables& s) {
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        if (s.move_utility[k][ZERO_MOVE] == INFEASIBLE) return false;
    }
    for (int k = 2; k <= CLASS_COUNT; ++k) {
        if (s.move_utility[k][ZERO_MOVE] < s.up_mimic[k - 1][ZERO_MOVE]) return false;
        if (s.move_utility[k - 1][ZERO_MOVE] < s.down_mimic[k][ZERO_MOVE]) return false;
    }
    return true;
}

ImprovementSummary improve_allocation(const WageTables& wages, Allocation& allocation,
                                      ImprovementWorkspace& w, const LineRoundSteps& steps) {
    ImprovementSummary summary;
    // Nothing is reused from an earlier run of the stage.
    for (auto& by_line : w.screening) {
        for (ScreeningTables& screening : by_line) screening.cache.valid = false;
    }
    w.chain.cache.valid = false;
    double step = START_STEP;
    for (int sweep = 0; sweep < MAX_SWEEPS; ++sweep) {
        int sweep_moves = 0;
        for (const Pass pass : {Pass::husband_pass, Pass::wife_pass}) {
            for (int line_class = 1; line_class <= CLASS_COUNT; ++line_class) {
                int rounds = 0;
                while (rounds < MAX_LINE_ROUNDS) {
                    ++rounds;
                    ++summary.line_rounds;
                    ScreeningTables& screening =
                        w.screening[static_cast<std::size_t>(pass)][line_class];
                    steps.screen(wages, allocation, pass, line_class, step, screening);
                    if (!status_quo_admissible(screening)) {
                        ++summary.rounds_status_quo_inadmissible;
                    }
                    const std::optional<Move> final_choice = steps.search(screening, w.chain);
                    int moved_units = 0;
                    if (final_choice) {
                        moved_units = apply_chain(pass, line_class, step, w.chain, *final_choice,
                                                  w.chosen, allocation);
                    } else {
                        // No admissible chain: nothing moves and the line ends.
                        ++summary.rounds_without_winner;
                    }
                    sweep_moves += moved_units;
                    if (moved_units < 2) break;
                }
                summary.rounds_per_line[static_cast<std::size_t>(sweep)][static_cast<std::size_t>(
                    pass)][static_cast<std::size_t>(line_class)] = rounds;
            }
        }
        summary.sweep_moves[static_cast<std::size_t>(sweep)] = sweep_moves;
        summary.sweeps_run = sweep + 1;
        if (sweep_moves < 3) {
            step = step / 2.0;
            summary.halving_sweeps[static_cast<std::size_t>(summary.halvings++)] = sweep + 1;
        }
        if (step < MIN_STEP) break;
    }
    summary.final_step = step;
    return summary;
}

}  // namespace coupletax
