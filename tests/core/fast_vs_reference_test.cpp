// The program's screening and chain search skip work that cannot change the
// outcome; these tests hold them to the plain step-by-step versions, entry
// by entry and bit by bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "core/chain_search.hpp"
#include "core/improvement.hpp"
#include "core/improvement_stage.hpp"
#include "core/moves.hpp"
#include "core/screening.hpp"
#include "reference/reference_improvement.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Describes the first difference between two sets of screening tables, or
// returns an empty string.
std::string screening_difference(const ScreeningTables& fast, const ScreeningTables& ref) {
    std::ostringstream out;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        if (!same_bits(fast.cross_mimic_bound[k], ref.cross_mimic_bound[k])) {
            out << "cross_mimic_bound[" << k << "]";
            return out.str();
        }
        for (int m = 0; m < MOVE_COUNT; ++m) {
            if (!same_bits(fast.move_utility[k][m], ref.move_utility[k][m])) {
                out << "move_utility[" << k << "][" << m << "]: " << fast.move_utility[k][m]
                    << " vs " << ref.move_utility[k][m];
                return out.str();
            }
            if (k < CLASS_COUNT && !same_bits(fast.up_mimic[k][m], ref.up_mimic[k][m])) {
                out << "up_mimic[" << k << "][" << m << "]";
                return out.str();
            }
            if (k > 1 && !same_bits(fast.down_mimic[k][m], ref.down_mimic[k][m])) {
                out << "down_mimic[" << k << "][" << m << "]";
                return out.str();
            }
        }
    }
    return {};
}

// Whether moves m (position k) and mp (position k-1) pass both incentive
// tests, as the plain search decides it.
bool compatible(const ScreeningTables& s, int k, int m, int mp) {
    return !(s.move_utility[k][m] < s.up_mimic[k - 1][mp]) &&
           !(s.move_utility[k - 1][mp] < s.down_mimic[k][m]);
}

// For every state (k, m, offset slot), the most that an admissible
// completion through positions k+1..10 adds (incentive tests, offset limit
// and the return to 0 included), added from the back; minus infinity when
// no completion exists.  Computed from the screening tables alone, without
// the code under test.
struct Completions {
    std::array<std::array<std::array<double, OFFSET_COUNT>, MOVE_COUNT>, CLASS_SLOTS> rest;
};

void best_completions(const ScreeningTables& s, Completions& c) {
    const double none = -std::numeric_limits<double>::infinity();
    for (int m = 0; m < MOVE_COUNT; ++m) {
        c.rest[CLASS_COUNT][m].fill(none);
        if (s.move_utility[CLASS_COUNT][m] != INFEASIBLE)
            c.rest[CLASS_COUNT][m][offset_slot(0)] = 0.0;
    }
    for (int k = CLASS_COUNT - 1; k >= 1; --k) {
        for (int mp = 0; mp < MOVE_COUNT; ++mp) {
            for (int h = 0; h < OFFSET_COUNT; ++h) {
                double best = none;
                for (int m = 0; m < MOVE_COUNT; ++m) {
                    const int g = h + net_revenue(m);
                    if (g < 0 || g >= OFFSET_COUNT || s.move_utility[k + 1][m] == INFEASIBLE ||
                        !compatible(s, k + 1, m, mp)) {
                        continue;
                    }
                    const double sum = s.move_utility[k + 1][m] + c.rest[k + 1][m][g];
                    if (sum > best) best = sum;
                }
                c.rest[k][mp][h] = best;
            }
        }
    }
}

// The moves of the chain that the recovery reads back from `choice`.
std::array<int, CLASS_SLOTS> chain_of(const ChainTables& c, Move choice) {
    std::array<int, CLASS_SLOTS> moves{};
    int m = move_index(choice);
    moves[CLASS_COUNT] = m;
    int mp =
        move_index({static_cast<int>(c.final_back_dy1[m]), static_cast<int>(c.final_back_dy2[m]),
                    static_cast<int>(c.final_back_dc[m])});
    int g = offset_slot(static_cast<int>(c.final_back_offset[m]));
    for (int k = CLASS_COUNT - 1; k >= 1; --k) {
        moves[k] = mp;
        if (k == 1) break;
        const int before = move_index({static_cast<int>(c.back_dy1[k][mp][g]),
                                       static_cast<int>(c.back_dy2[k][mp][g]),
                                       static_cast<int>(c.back_dc[k][mp][g])});
        g = offset_slot(static_cast<int>(c.back_offset[k][mp][g]));
        mp = before;
    }
    return moves;
}

// Compares what the recovery can read, and the tables as far as the search
// may leave them incomplete.  The program's search drops states that cannot
// be on the winning chain, so the comparison is in two parts:
// - every state that can still win (its plain value plus its best
//   admissible completion reaches the winning final value) has the same
//   value, bit for bit, and the same back pointers; likewise every final
//   value that equals the winning one;
// - every other state holds INFEASIBLE or a value above INFEASIBLE and not
//   above the plain one (dropping states only removes chains);
// and the final choice, the chain read back from it, and its value are
// the same.  Back pointers of states that describe no chain may differ.
std::string chain_difference(const ScreeningTables& s, const ChainTables& fast,
                             const std::optional<Move>& fast_choice, const ChainTables& ref,
                             const std::optional<Move>& ref_choice, int* compared = nullptr) {
    std::ostringstream out;
    if (fast_choice.has_value() != ref_choice.has_value() ||
        (fast_choice && move_index(*fast_choice) != move_index(*ref_choice))) {
        return "final_choice";
    }
    if (!ref_choice) {
        for (int m = 0; m < MOVE_COUNT; ++m) {
            if (fast.final_value[m] > INFEASIBLE) return "a final value without a winner";
        }
        return {};
    }
    const double winning = ref.final_value[move_index(*ref_choice)];
    if (!same_bits(fast.final_value[move_index(*fast_choice)], winning)) return "winning value";
    if (chain_of(fast, *fast_choice) != chain_of(ref, *ref_choice)) return "chosen chain";
    // The chosen chain's own states, read back from the plain tables.
    const std::array<int, CLASS_SLOTS> chain = chain_of(ref, *ref_choice);
    int exact = 1;  // the winning final value, compared above
    for (int k = 1, offset = 0; k <= CLASS_COUNT - 1; ++k) {
        offset += net_revenue(chain[k]);
        const int g = offset_slot(offset);
        if (!same_bits(fast.value[k][chain[k]][g], ref.value[k][chain[k]][g])) {
            out << "the chosen chain's value at position " << k;
            return out.str();
        }
        ++exact;
    }
    // A completion is added from the back, so its sum can round apart from
    // the chain's own by a few units in the last place: a state counts as
    // able to win when it comes within 2^-48 of the utilities' scale (the
    // sum over positions of the largest magnitude of an allowed utility),
    // far below what the search allows itself to drop.
    double scale = 0.0;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        double largest = 0.0;
        for (int m = 0; m < MOVE_COUNT; ++m) {
            if (s.move_utility[k][m] != INFEASIBLE)
                largest = std::max(largest, std::fabs(s.move_utility[k][m]));
        }
        scale += largest;
    }
    const double within = winning - 0x1p-48 * scale;
    static Completions completions;
    best_completions(s, completions);
    for (int k = 1; k <= CLASS_COUNT - 1; ++k) {
        for (int m = 0; m < MOVE_COUNT; ++m) {
            for (int g = 0; g < OFFSET_COUNT; ++g) {
                const double value = ref.value[k][m][g];
                const double got = fast.value[k][m][g];
                const bool can_win =
                    value > INFEASIBLE && value + completions.rest[k][m][g] >= within;
                if (!can_win) {
                    if (got != INFEASIBLE && !(got > INFEASIBLE && got <= value)) {
                        out << "value[" << k << "][" << m << "][" << g << "] above the plain one";
                        return out.str();
                    }
                    continue;
                }
                ++exact;
                if (!same_bits(got, value)) {
                    out << "value[" << k << "][" << m << "][" << g << "]";
                    return out.str();
                }
                if (k == 1) continue;
                if (fast.back_dy1[k][m][g] != ref.back_dy1[k][m][g] ||
                    fast.back_dy2[k][m][g] != ref.back_dy2[k][m][g] ||
                    fast.back_dc[k][m][g] != ref.back_dc[k][m][g] ||
                    fast.back_offset[k][m][g] != ref.back_offset[k][m][g]) {
                    out << "back pointer [" << k << "][" << m << "][" << g << "]";
                    return out.str();
                }
            }
        }
    }
    for (int m = 0; m < MOVE_COUNT; ++m) {
        const double value = ref.final_value[m];
        const double got = fast.final_value[m];
        if (!(value >= within)) {
            if (got != INFEASIBLE && !(got > INFEASIBLE && got <= value)) {
                out << "final_value[" << m << "] above the plain one";
                return out.str();
            }
            continue;
        }
        ++exact;
        if (!same_bits(got, value)) {
            out << "final_value[" << m << "]";
            return out.str();
        }
        if (fast.final_back_dy1[m] != ref.final_back_dy1[m] ||
            fast.final_back_dy2[m] != ref.final_back_dy2[m] ||
            fast.final_back_dc[m] != ref.final_back_dc[m] ||
            fast.final_back_offset[m] != ref.final_back_offset[m]) {
            out << "final back pointer [" << m << "]";
            return out.str();
        }
    }
    if (compared != nullptr) *compared += exact;
    return {};
}

// Runs the built-in stage with the program's steps and, at every line round,
// the reference steps on the same input beside them.
class ShadowSteps {
public:
    void screen(const WageTables& w, const Allocation& a, Pass pass, int line, double step,
                ScreeningTables& s) {
        ++rounds_;
        screen_line(w, a, pass, line, step, s);
        reference::screen_line(w, a, pass, line, step, reference_screening_);
        note(screening_difference(s, reference_screening_));
    }
    std::optional<Move> search(const ScreeningTables& s, ChainTables& c) {
        const std::optional<Move> choice = search_chain(s, c);
        const std::optional<Move> ref_choice = reference::search_chain(s, reference_chain_);
        note(chain_difference(s, c, choice, reference_chain_, ref_choice, &compared_));
        return choice;
    }

    int rounds() const { return rounds_; }
    int compared() const { return compared_; }
    int differences() const { return differences_; }
    const std::string& first_difference() const { return first_difference_; }

private:
    void note(const std::string& difference) {
        if (difference.empty()) return;
        if (differences_++ == 0) {
            first_difference_ = "round " + std::to_string(rounds_) + ": " + difference;
        }
    }

    ScreeningTables reference_screening_;
    ChainTables reference_chain_;
    int rounds_ = 0;
    int compared_ = 0;
    int differences_ = 0;
    std::string first_difference_;
};

TEST(FastVersusReference, EveryLineRoundOfTheBuiltInRun) {
    static ImprovementWorkspace workspace;
    static ShadowSteps shadow;
    Allocation a = testing::builtin_starting_allocation();
    const ImprovementSummary summary =
        detail::improve_allocation_with(shadow, testing::builtin_wages(), a, workspace);
    EXPECT_EQ(shadow.rounds(), summary.line_rounds);
    EXPECT_GT(shadow.rounds(), 1000);
    EXPECT_EQ(shadow.differences(), 0) << shadow.first_difference();
    // At least the winning chain's ten states in every round were held to
    // the plain search bit for bit.
    EXPECT_GE(shadow.compared(), 10 * shadow.rounds());
}

TEST(FastVersusReference, WholeStageGivesTheSameAllocation) {
    static ImprovementWorkspace workspace;
    Allocation slow = testing::builtin_starting_allocation();
    const ImprovementSummary slow_summary =
        reference::improve_allocation(testing::builtin_wages(), slow, workspace);
    const Allocation& fast = testing::builtin_improved_run().allocation;
    int differences = 0;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            differences += !same_bits(slow.consumption[i][j], fast.consumption[i][j]);
            differences += !same_bits(slow.husband_income[i][j], fast.husband_income[i][j]);
            differences += !same_bits(slow.wife_income[i][j], fast.wife_income[i][j]);
        }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(slow_summary.line_rounds, testing::builtin_improved_run().summary.line_rounds);
}

// Opens the chain in which nothing moves: the zero move allowed at every
// position and no incentive test between zero moves.  The search then knows
// an admissible chain from the start and drops states against it.
void open_status_quo(ScreeningTables& s, double utility) {
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        s.move_utility[k][ZERO_MOVE] = utility;
        s.up_mimic[k][ZERO_MOVE] = INFEASIBLE;
        s.down_mimic[k][ZERO_MOVE] = INFEASIBLE;
    }
}

// Random screening tables built to provoke ties: utilities drawn from a few
// values, many INFEASIBLE entries, mimic values equal to utilities, and a
// share of positive utilities (where a sum with INFEASIBLE could otherwise
// be admitted); some tables are so sparse that no chain survives.
ScreeningTables random_tables(std::mt19937& random, bool positive, int screened_tenths) {
    const std::array<double, 5> values{-1.0, -1.5, -2.0, -2.5, -0.5};
    std::uniform_int_distribution<int> pick(0, 4);
    std::uniform_int_distribution<int> kind(0, 9);
    ScreeningTables s;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        for (int m = 0; m < MOVE_COUNT; ++m) {
            const double v = values[static_cast<std::size_t>(pick(random))] + (positive ? 1500 : 0);
            s.move_utility[k][m] = kind(random) < screened_tenths ? INFEASIBLE : v;
            const int mimic = kind(random);
            s.up_mimic[k][m] = mimic < 5   ? INFEASIBLE
                               : mimic < 8 ? values[static_cast<std::size_t>(pick(random))]
                                           : v;
            const int other = kind(random);
            s.down_mimic[k][m] = other < 5   ? INFEASIBLE
                                 : other < 8 ? values[static_cast<std::size_t>(pick(random))]
                                             : v;
        }
    }
    return s;
}

// Utilities of about 1e15 differing by multiples of 1/8: the partial sums
// grow to about 1e16, where one unit in the last place is 2, so different
// predecessor values often round to the same sum and the first of them in
// the move order must win.
ScreeningTables rounding_tie_tables(std::mt19937& random) {
    std::uniform_int_distribution<int> eighths(1, 6);
    std::uniform_int_distribution<int> kind(0, 9);
    ScreeningTables s;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        for (int m = 0; m < MOVE_COUNT; ++m) {
            s.move_utility[k][m] = kind(random) < 3 ? INFEASIBLE : 1e15 + eighths(random) / 8.0;
            s.up_mimic[k][m] = kind(random) < 9 ? INFEASIBLE : 2e15;
            s.down_mimic[k][m] = INFEASIBLE;
        }
    }
    return s;
}

TEST(FastVersusReference, ChainSearchWhenSumsRoundTogether) {
    std::mt19937 random(5);
    static ChainTables fast;
    static ChainTables ref;
    for (int trial = 0; trial < 100; ++trial) {
        ScreeningTables s = rounding_tie_tables(random);
        if (trial % 2 == 0) open_status_quo(s, 1e15 + 0.5);
        const std::optional<Move> fast_choice = search_chain(s, fast);
        const std::optional<Move> ref_choice = reference::search_chain(s, ref);
        ASSERT_TRUE(ref_choice.has_value());
        ASSERT_EQ(chain_difference(s, fast, fast_choice, ref, ref_choice), "") << "trial " << trial;
    }
}

TEST(FastVersusReference, ChainSearchOnRandomTables) {
    std::mt19937 random(2024);
    static ChainTables fast;
    static ChainTables ref;
    int winners = 0;
    for (int trial = 0; trial < 400; ++trial) {
        ScreeningTables s = random_tables(random, trial % 4 == 3, trial % 3 == 0 ? 9 : 4);
        if (trial % 5 < 2) open_status_quo(s, trial % 4 == 3 ? 1499.5 : -0.5);
        const std::optional<Move> fast_choice = search_chain(s, fast);
        const std::optional<Move> ref_choice = reference::search_chain(s, ref);
        winners += ref_choice.has_value();
        ASSERT_EQ(chain_difference(s, fast, fast_choice, ref, ref_choice), "") << "trial " << trial;
    }
    // The fixtures must exercise both outcomes.
    EXPECT_GT(winners, 20);
    EXPECT_LT(winners, 380);
}

// Random allocations around the starting one, including bundles at and
// beyond the feasibility bounds and neighbours holding equal bundles; each
// line is screened several rounds in a row with some positions moved in
// between, as the stage does, so the reuse of unchanged positions is tested
// too.
TEST(FastVersusReference, ScreeningOnRandomAllocations) {
    const WageTables& w = testing::builtin_wages();
    std::mt19937 random(99);
    std::uniform_int_distribution<int> position(1, CLASS_COUNT);
    std::uniform_int_distribution<int> line(1, CLASS_COUNT);
    std::uniform_int_distribution<int> edit(0, 5);
    std::uniform_real_distribution<double> jitter(-0.002, 0.002);
    static ScreeningTables fast;
    static ScreeningTables ref;
    for (int trial = 0; trial < 60; ++trial) {
        Allocation a = testing::builtin_starting_allocation();
        const Pass pass = trial % 2 == 0 ? Pass::husband : Pass::wife;
        const int line_class = line(random);
        const double step = START_STEP / static_cast<double>(1 << (trial % 10));
        for (int round = 0; round < 4; ++round) {
            for (int e = 0; e < 6; ++e) {
                const int i = position(random);
                const int j = position(random);
                switch (edit(random)) {
                    case 0:
                        a.consumption[i][j] = MIN_CONSUMPTION;
                        break;
                    case 1:
                        a.husband_income[i][j] = MAX_HOURS * w.husband_wage[i];
                        break;
                    case 2:
                        a.wife_income[i][j] = 0.0;
                        break;
                    case 3: {  // copy a neighbour's bundle
                        const int p = i < CLASS_COUNT ? i + 1 : i - 1;
                        a.consumption[i][j] = a.consumption[p][j];
                        a.husband_income[i][j] = a.husband_income[p][j];
                        a.wife_income[i][j] = a.wife_income[p][j];
                        break;
                    }
                    case 4:
                        a.consumption[i][j] += jitter(random);
                        break;
                    default:
                        a.husband_income[i][j] += step;
                        break;
                }
            }
            screen_line(w, a, pass, line_class, step, fast);
            reference::screen_line(w, a, pass, line_class, step, ref);
            ASSERT_EQ(screening_difference(fast, ref), "")
                << "trial " << trial << " round " << round;
        }
    }
}

}  // namespace
}  // namespace coupletax
