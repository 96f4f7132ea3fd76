// Screening of a line's moves.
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

#include "core/screening.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "model/household.hpp"

namespace coupletax {

namespace {

// ---------------------------------------------------------------------------
// The logarithmic terms of a position's valuations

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

bool on_grid(int class_index) { return class_index >= 1 && class_index <= CLASS_COUNT; }

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The slot of `previous` that holds the same bits as x, or -1.
int slot_of(const std::array<double, 3>& previous, double x) {
    for (int d = 0; d < 3; ++d) {
        if (same_bits(previous[static_cast<std::size_t>(d)], x)) return d;
    }
    return -1;
}

// The terms of the moved bundles of `own` at bundle b.  When `previous`
// holds the terms of an earlier bundle of the same position at the same
// step, a moved component with the same bits as one of those taken then
// (an unchanged component, or one shifted by a whole step) takes its terms
// from there: each term is a function of that component alone.
void compute_terms(const WageTables& wages, CoupleType own, const Bundle& b, double step,
                   const PositionTerms* previous, PositionTerms& t) {
    PositionTerms fresh;
    for (int d = -1; d <= 1; ++d) {
        const std::size_t dd = static_cast<std::size_t>(d + 1);
        // The moved component, formed as (move component x step) + value.
        const double consumption = d * step + b.consumption;
        const double husband_income = d * step + b.husband_income;
        const double wife_income = d * step + b.wife_income;
        fresh.moved_consumption[dd] = consumption;
        fresh.husband_income[dd] = husband_income;
        fresh.wife_income[dd] = wife_income;
        const int c_from = previous ? slot_of(previous->moved_consumption, consumption) : -1;
        const int h_from = previous ? slot_of(previous->husband_income, husband_income) : -1;
        const int w_from = previous ? slot_of(previous->wife_income, wife_income) : -1;
        fresh.consumption[dd] = c_from >= 0
                                    ? previous->consumption[static_cast<std::size_t>(c_from)]
                                    : consumption_term(consumption);
        for (int delta = -1; delta <= 1; ++delta) {
            const std::size_t dl = static_cast<std::size_t>(delta + 1);
            const int i = own.i + delta;
            const int j = own.j + delta;
            if (h_from >= 0) {
                fresh.husband[dl][dd] = previous->husband[dl][static_cast<std::size_t>(h_from)];
            } else {
                fresh.husband[dl][dd] =
                    on_grid(i) ? leisure_term(husband_income, wages.husband_wage[i]) : RULED_OUT;
            }
            if (w_from >= 0) {
                fresh.wife[dl][dd] = previous->wife[dl][static_cast<std::size_t>(w_from)];
            } else {
                fresh.wife[dl][dd] =
                    on_grid(j) ? leisure_term(wife_income, wages.wife_wage[j]) : RULED_OUT;
            }
        }
    }
    t = fresh;
}

// ---------------------------------------------------------------------------
// Valuations of the 27 moved bundles, in the move order

using MoveValues = std::array<double, MOVE_COUNT>;

// Valuations of the moved bundles by the couple at class offsets (di, dj)
// from the position's own type: (husband leisure + wife leisure) +
// consumption, as the household model adds them.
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

double largest_of(const std::array<double, 3>& x) {
    double largest = x[0];
    for (std::size_t d = 1; d < 3; ++d) largest = x[d] > largest ? x[d] : largest;
    return largest;
}

// The moves whose moved bundle the couple at class offsets (di, dj) values
// strictly above `threshold`, as a bit mask in the move order; the
// valuations are those of `valuations`.  Rounded addition is monotone in
// each term, so a sum with the largest remaining terms in their places
// bounds every valuation below it: when that bound is not above the
// threshold, no move there is, and the comparisons are skipped.
std::uint32_t valued_above(const PositionTerms& t, int di, int dj, double threshold) {
    const auto& husband = t.husband[static_cast<std::size_t>(di + 1)];
    const auto& wife = t.wife[static_cast<std::size_t>(dj + 1)];
    const double best_wife = largest_of(wife);
    const double best_consumption = largest_of(t.consumption);
    std::uint32_t mask = 0;
    for (std::size_t a = 0; a < 3; ++a) {
        if (!(threshold < (husband[a] + best_wife) + best_consumption)) continue;
        for (std::size_t b = 0; b < 3; ++b) {
            const double leisure = husband[a] + wife[b];
            if (!(threshold < leisure + best_consumption)) continue;
            for (std::size_t c = 0; c < 3; ++c) {
                const int m = static_cast<int>((a * 3 + b) * 3 + c);  // the move order
                mask |= static_cast<std::uint32_t>(threshold < leisure + t.consumption[c]) << m;
            }
        }
    }
    return mask;
}

static_assert(MOVE_COUNT <= 32, "a move mask has one bit per move");

// ---------------------------------------------------------------------------
// Neighbours

// Class offsets of the adjacent position k+1 (up) or k-1 (down) on a line.
CoupleType along_line(Pass pass, int d) {
    return pass == Pass::husband ? CoupleType{d, 0} : CoupleType{0, d};
}

// The cross-line neighbours of a position, as class offsets from its type:
// positions k-1..k+1 of each of the two adjacent lines, where on the grid.
inline constexpr int MAX_CROSS_LINE_NEIGHBOURS = 2 * 3;  // two adjacent lines, three positions
struct NeighbourOffsets {
    std::array<CoupleType, MAX_CROSS_LINE_NEIGHBOURS> offsets;
    int count;
};

NeighbourOffsets cross_line_offsets(Pass pass, int line_class, CoupleType own) {
    NeighbourOffsets n{};
    for (int side = -1; side <= 1; side += 2) {
        if (!on_grid(line_class + side)) continue;
        for (int along = -1; along <= 1; ++along) {
            const CoupleType off =
                pass == Pass::husband ? CoupleType{along, side} : CoupleType{side, along};
            if (!on_grid({own.i + off.i, own.j + off.j})) continue;
            n.offsets[static_cast<std::size_t>(n.count++)] = off;
        }
    }
    return n;
}

// The adjacent line on `side` (0: line_class - 1, 1: line_class + 1).
int adjacent_line(int line_class, int side) { return line_class + (side == 0 ? -1 : 1); }

// ---------------------------------------------------------------------------
// What changed since the last call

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

// Forgets everything remembered when the tables were last filled for
// another line, step or economy.
void start_over_unless_same_setting(const WageTables& wages, Pass pass, int line_class, double step,
                                    ScreeningCache& c) {
    if (same_setting(wages, pass, line_class, step, c)) return;
    c.valid = true;
    c.pass = pass;
    c.line_class = line_class;
    c.step = step;
    c.wages = wages;
    for (auto& known : c.adjacent_known) known.fill(false);
    c.position_screened.fill(false);
}

// [side][position]: which bundles of the two adjacent lines moved.
using AdjacentMoved = std::array<std::array<bool, CLASS_SLOTS>, 2>;

// Compares the bundles of the two adjacent lines with the remembered ones
// and remembers those that moved, with their holders' own utilities.
AdjacentMoved note_adjacent_lines(const WageTables& wages, const Allocation& allocation, Pass pass,
                                  int line_class, ScreeningCache& c) {
    AdjacentMoved moved{};
    for (int side = 0; side < 2; ++side) {
        const int line = adjacent_line(line_class, side);
        if (!on_grid(line)) continue;
        const std::size_t sd = static_cast<std::size_t>(side);
        for (int q = 1; q <= CLASS_COUNT; ++q) {
            const CoupleType t = type_at(pass, line, q);
            const Bundle b = bundle_of(allocation, t.i, t.j);
            if (c.adjacent_known[sd][q] && same_bundle(c.adjacent_bundle[sd][q], b)) continue;
            c.adjacent_known[sd][q] = true;
            c.adjacent_bundle[sd][q] = b;
            const BundleTerms terms{leisure_term(b.husband_income, wages.husband_wage[t.i]),
                                    leisure_term(b.wife_income, wages.wife_wage[t.j]),
                                    consumption_term(b.consumption)};
            c.adjacent_terms[sd][q] = terms;
            c.adjacent_own_utility[sd][q] =
                as_utility((terms.husband + terms.wife) + terms.consumption);
            moved[sd][q] = true;
        }
    }
    return moved;
}

// Position k's best value of a cross-line neighbour's bundle, and whether
// any of those bundles moved since the position was last screened.  The
// values of the bundles that moved are recomputed and remembered.
struct CrossLineBound {
    double bound;
    bool neighbourhood_moved;
};

//
// Type k values a neighbour's bundle with the neighbour's own consumption
// term, and, for the neighbour at the same position of the adjacent line
// (which shares type k's class along the line), with the neighbour's own
// leisure term of that spouse too: those terms are taken from the
// neighbour's own utility.
CrossLineBound cross_line_bound(const WageTables& wages, Pass pass, int line_class, int k,
                                CoupleType own, const AdjacentMoved& moved, ScreeningCache& c) {
    const double w1 = wages.husband_wage[own.i];
    const double w2 = wages.wife_wage[own.j];
    CrossLineBound result{INFEASIBLE, false};
    for (int side = 0; side < 2; ++side) {
        if (!on_grid(adjacent_line(line_class, side))) continue;
        const std::size_t sd = static_cast<std::size_t>(side);
        for (int along = -1; along <= 1; ++along) {
            const int q = k + along;
            if (!on_grid(q)) continue;
            double& value = c.neighbour_value[k][sd][static_cast<std::size_t>(along + 1)];
            if (moved[sd][q] || !c.position_screened[k]) {
                const Bundle& b = c.adjacent_bundle[sd][q];
                const BundleTerms& theirs = c.adjacent_terms[sd][q];
                const bool same_husband = along == 0 && pass == Pass::husband;
                const bool same_wife = along == 0 && pass == Pass::wife;
                const double husband =
                    same_husband ? theirs.husband : leisure_term(b.husband_income, w1);
                const double wife = same_wife ? theirs.wife : leisure_term(b.wife_income, w2);
                value = as_utility((husband + wife) + theirs.consumption);
                result.neighbourhood_moved = true;
            }
            if (value > result.bound) result.bound = value;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// One position's entries

// All entries of one position: own valuations with the ruled-out moves
// marked, and the valuations by the adjacent types on the line.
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
        const int side = (pass == Pass::husband ? off.j : off.i) < 0 ? 0 : 1;
        const int position = k + (pass == Pass::husband ? off.i : off.j);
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
    start_over_unless_same_setting(wages, pass, line_class, step, c);
    const AdjacentMoved moved = note_adjacent_lines(wages, allocation, pass, line_class, c);
    // A position's entries depend on its own bundle and on the bundles of
    // its cross-line neighbours; when neither moved, they are still those
    // of the last call.
    c.unchanged = true;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        const CoupleType own = type_at(pass, line_class, k);
        const CrossLineBound neighbours =
            cross_line_bound(wages, pass, line_class, k, own, moved, c);
        const Bundle bundle = bundle_of(allocation, own.i, own.j);
        const bool own_moved =
            !c.position_screened[k] || !same_bundle(c.position_bundle[k], bundle);
        if (!own_moved && !neighbours.neighbourhood_moved) continue;
        s.cross_mimic_bound[k] = neighbours.bound;
        if (own_moved) {
            compute_terms(wages, own, bundle, step, c.position_screened[k] ? &c.terms[k] : nullptr,
                          c.terms[k]);
            c.position_bundle[k] = bundle;
        }
        screen_position(pass, line_class, k, own, c.terms[k], s);
        c.position_screened[k] = true;
        c.unchanged = false;
    }
}

}  // namespace coupletax
