/*
 * Improves an allocation of bundles over a grid of couple types by local search, one line of the
 * grid at a time. For a line, screen_line tabulates which small moves each type may make,
 * search_chain finds by dynamic programming the joint choice with the largest sum of utilities
 * whose net_revenue adds up to zero, and apply_chain writes that choice into the allocation. The
 * three share the screening and chain tables, so they run in this order with the same pass, line
 * and step. improve_allocation repeats them over both passes and halves the step as movement dies
 * down. Lines and positions count from 1.
 */
#include "improvement.hpp"

#include "household.hpp"

namespace coupletax {

double bundle_utility(double husband_wage, double wife_wage, const Bundle& bundle) {
    return household_utility(bundle.consumption, bundle.husband_income / husband_wage,
                             bundle.wife_income / wife_wage);
}

namespace {

// apply_chain writes out this formula again, so a change here, even in the order of the terms, has
// to be made there too.
Bundle moved_bundle(const Bundle& bundle, Move move, double step) {
    return {move.dc * step + bundle.consumption, move.dy1 * step + bundle.husband_income,
            move.dy2 * step + bundle.wife_income};
}

// The bundle need not be the type's own: passing another type's bundle gives what t would get by
// mimicking that type.
double utility_of(const WageTables& wages, CoupleType t, const Bundle& bundle) {
    return bundle_utility(wages.husband_wage[t.i], wages.wife_wage[t.j], bundle);
}

// The types on the adjacent lines at positions k-1..k+1.
struct Neighbours {
    // Two adjacent lines with three positions each make at most six; only the first `count`
    // entries are meaningful.
    std::array<CoupleType, 6> types;
    int count;
};

Neighbours cross_line_neighbours(Pass pass, int line_class, int position) {
    Neighbours n{};
    for (int line = line_class - 1; line <= line_class + 1; line += 2) {
        if (line < 1 || line > CLASS_COUNT) continue;
        for (int p = position - 1; p <= position + 1; ++p) {
            if (p < 1 || p > CLASS_COUNT) continue;
            n.types[static_cast<std::size_t>(n.count++)] = type_at(pass, line, p);
        }
    }
    return n;
}

}  // namespace

// Fills the tables for one line from the current allocation, without changing it. The loops depend
// on their order: the bounds come first, then the utilities tested against them, then the second
// screen, which overwrites some of those utilities with INFEASIBLE.
void screen_line(const WageTables& wages, const Allocation& allocation, Pass pass, int line_class,
                 double step, ScreeningTables& screening) {
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        const CoupleType own = type_at(pass, line_class, k);
        const Neighbours n = cross_line_neighbours(pass, line_class, k);
        double bound = INFEASIBLE;
        for (int q = 0; q < n.count; ++q) {
            const CoupleType t = n.types[static_cast<std::size_t>(q)];
            const double v = utility_of(wages, own, bundle_of(allocation, t.i, t.j));
            if (v > bound) bound = v;
        }
        screening.cross_mimic_bound[k] = bound;
    }
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        const CoupleType own = type_at(pass, line_class, k);
        const Bundle current = bundle_of(allocation, own.i, own.j);
        for (int m = 0; m < MOVE_COUNT; ++m) {
            const double u = utility_of(wages, own, moved_bundle(current, move_of(m), step));
            // A move survives only if the type does at least as well as with any neighbouring
            // bundle on the adjacent lines; a tie passes.
            screening.move_utility[k][m] = u < screening.cross_mimic_bound[k] ? INFEASIBLE : u;
        }
    }
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        const CoupleType own = type_at(pass, line_class, k);
        const Bundle current = bundle_of(allocation, own.i, own.j);
        const Neighbours n = cross_line_neighbours(pass, line_class, k);
        for (int m = 0; m < MOVE_COUNT; ++m) {
            const Bundle moved = moved_bundle(current, move_of(m), step);
            int flag = 0;
            for (int q = 0; q < n.count; ++q) {
                const CoupleType t = n.types[static_cast<std::size_t>(q)];
                const double own_value = utility_of(wages, t, bundle_of(allocation, t.i, t.j));
                const double other_value = utility_of(wages, t, moved);
                // The reverse test: would a neighbour on an adjacent line prefer the moved bundle
                // to its current one? Those neighbours stay put while this line moves, so their
                // current bundles are the right yardstick. An indifferent neighbour does not rule
                // the move out.
                if (own_value < other_value) flag = 100;
            }
            if (flag > 50) screening.move_utility[k][m] = INFEASIBLE;
        }
    }
    for (int k = 1; k <= CLASS_COUNT - 1; ++k) {
        const CoupleType own = type_at(pass, line_class, k);
        const Bundle current = bundle_of(allocation, own.i, own.j);
        const CoupleType next = type_at(pass, line_class, k + 1);
        for (int m = 0; m < MOVE_COUNT; ++m) {
            // What the type at k + 1 would get from position k's bundle after move m. It is only
            // tabulated here, since whether it is tempting depends on the move k + 1 makes itself.
            screening.up_mimic[k][m] =
                utility_of(wages, next, moved_bundle(current, move_of(m), step));
        }
    }
    for (int k = 2; k <= CLASS_COUNT; ++k) {
        const CoupleType own = type_at(pass, line_class, k);
        const Bundle current = bundle_of(allocation, own.i, own.j);
        const CoupleType previous = type_at(pass, line_class, k - 1);
        for (int m = 0; m < MOVE_COUNT; ++m) {
            screening.down_mimic[k][m] =
                utility_of(wages, previous, moved_bundle(current, move_of(m), step));
        }
    }
}

namespace {

// The best predecessor of a state whose own move m has utility u and whose
// predecessor offset slot is h.  A sum with an INFEASIBLE term is never
// admitted, whatever the sign of the other term, so every admitted state
// reaches back through states that are themselves admitted.
struct Best {
    double value;
    int predecessor;
};

// Tries each move mp at position k - 1 and keeps the largest sum. Ties go to the lowest move
// index; if nothing is admitted the value stays INFEASIBLE and the predecessor is only a
// placeholder.
Best best_predecessor(const ScreeningTables& s, const ChainTable& chain_value, int k, int m,
                      double u, int h) {
    Best best{INFEASIBLE, ZERO_MOVE};
    for (int mp = 0; mp < MOVE_COUNT; ++mp) {
        const double previous = chain_value[k - 1][mp][h];
        double candidate = u + previous;
        // Position k must not prefer the moved bundle of k - 1, and the next test asks the same of
        // k - 1 about k. Both sides are compared after their moves, which is why the pair (mp, m)
        // is needed.
        if (u < s.up_mimic[k - 1][mp]) candidate = INFEASIBLE;
        if (s.move_utility[k - 1][mp] < s.down_mimic[k][m]) candidate = INFEASIBLE;
        if (u == INFEASIBLE || previous == INFEASIBLE) candidate = INFEASIBLE;
        if (candidate > best.value) best = {candidate, mp};
    }
    return best;
}

void store_move(int m, double& dy1, double& dy2, double& dc) {
    const Move move = move_of(m);
    dy1 = move.dy1;
    dy2 = move.dy2;
    dc = move.dc;
}

}  // namespace

// A state is a position k, its move m and an offset g, the sum of net_revenue over positions 1 to
// k. Its value is the best sum of utilities that reaches it. The result is the last position's
// move, or empty when no admissible chain exists; the other moves are left in the back pointers.
std::optional<Move> search_chain(const ScreeningTables& s, ChainTables& c) {
    for (int m = 0; m < MOVE_COUNT; ++m) {
        for (int g = 0; g < OFFSET_COUNT; ++g) c.chain_value[1][m][g] = INFEASIBLE;
        // With one position the offset can only be that move's own net_revenue, so every other
        // slot stays INFEASIBLE.
        c.chain_value[1][m][offset_slot(net_revenue(m))] = s.move_utility[1][m];
    }
    for (int k = 2; k <= CLASS_COUNT - 1; ++k) {
        for (int m = 0; m < MOVE_COUNT; ++m) {
            const double u = s.move_utility[k][m];
            for (int g = -OFFSET_LIMIT; g <= OFFSET_LIMIT; ++g) {
                const int h = g - net_revenue(m);
                // The offset before this move has no slot, so the state is unreachable. A chain
                // whose running sum leaves the range is therefore lost even if later moves would
                // bring it back to zero.
                if (h > OFFSET_LIMIT || h < -OFFSET_LIMIT) {
                    c.chain_value[k][m][offset_slot(g)] = INFEASIBLE;
                    c.back_offset[k][m][offset_slot(g)] = 0.0;
                    continue;
                }
                const Best best = best_predecessor(s, c.chain_value, k, m, u, offset_slot(h));
                c.chain_value[k][m][offset_slot(g)] = best.value;
                store_move(best.predecessor, c.back_dy1[k][m][offset_slot(g)],
                           c.back_dy2[k][m][offset_slot(g)], c.back_dc[k][m][offset_slot(g)]);
                c.back_offset[k][m][offset_slot(g)] = h;
            }
        }
    }
    for (int m = 0; m < MOVE_COUNT; ++m) {
        // The last position must bring the sum to zero, so the offset before it is fixed. If its
        // move has net_revenue 1, positions 1 to 9 must add up to -1.
        const int h = -net_revenue(m);
        const Best best = best_predecessor(s, c.chain_value, CLASS_COUNT, m,
                                           s.move_utility[CLASS_COUNT][m], offset_slot(h));
        c.final_value[m] = best.value;
        store_move(best.predecessor, c.final_back_dy1[m], c.final_back_dy2[m], c.final_back_dc[m]);
        c.final_back_offset[m] = h;
    }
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

// Must follow a search that returned final_choice, while the chain tables still belong to this
// line and step. Returns a measure of how much moved, zero if every type stayed.
int apply_chain(Pass pass, int line_class, double step, const ChainTables& c, Move final_choice,
                ChosenChain& chosen, Allocation& allocation) {
    // Recovery: position 10 from the final selection, position 9 from the
    // final back pointers, then back along the chain's own pointers.
    chosen.chosen_dy1[10] = final_choice.dy1;
    chosen.chosen_dy2[10] = final_choice.dy2;
    chosen.chosen_dc[10] = final_choice.dc;
    // The literal positions 10, 9 and 8 go with a CLASS_COUNT of 10.
    const int last = move_index(final_choice);
    chosen.chosen_dc[9] = c.final_back_dc[last];
    chosen.chosen_dy1[9] = c.final_back_dy1[last];
    chosen.chosen_dy2[9] = c.final_back_dy2[last];
    chosen.chosen_offset[9] = c.final_back_offset[last];
    for (int k = 8; k >= 1; --k) {
        const int m =
            move_index({as_index(chosen.chosen_dy1[k + 1]), as_index(chosen.chosen_dy2[k + 1]),
                        as_index(chosen.chosen_dc[k + 1])});
        // Move and offset at k + 1 together name the state whose pointers lead to k. If the offset
        // at 9 is -1 and the move there has net_revenue -2, the offset at 8 is 1.
        const int g = offset_slot(as_index(chosen.chosen_offset[k + 1]));
        chosen.chosen_dc[k] = c.back_dc[k + 1][m][g];
        chosen.chosen_dy1[k] = c.back_dy1[k + 1][m][g];
        chosen.chosen_dy2[k] = c.back_dy2[k + 1][m][g];
        chosen.chosen_offset[k] = c.back_offset[k + 1][m][g];
    }

    int moved_units = 0;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        // Squares keep opposite signs from cancelling: dc = 1 with dy1 = -1 counts 2, not 0.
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

// Tests whether leaving the whole line alone passes the same screens and adjacent comparisons that
// the search applies.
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
    double step = START_STEP;
    for (int sweep = 0; sweep < MAX_SWEEPS; ++sweep) {
        int sweep_moves = 0;
        for (const Pass pass : {Pass::husband_pass, Pass::wife_pass}) {
            for (int line_class = 1; line_class <= CLASS_COUNT; ++line_class) {
                int rounds = 0;
                while (rounds < MAX_LINE_ROUNDS) {
                    ++rounds;
                    ++summary.line_rounds;
                    // Screened afresh each round, because the previous round may have changed the
                    // line's bundles.
                    steps.screen(wages, allocation, pass, line_class, step, w.screening);
                    if (!status_quo_admissible(w.screening)) {
                        // Only counted; the search goes ahead and may still find an admissible
                        // chain.
                        ++summary.rounds_status_quo_inadmissible;
                    }
                    const std::optional<Move> final_choice = steps.search(w.screening, w.chain);
                    int moved_units = 0;
                    if (final_choice) {
                        moved_units = apply_chain(pass, line_class, step, w.chain, *final_choice,
                                                  w.chosen, allocation);
                    } else {
                        // No admissible chain: nothing moves and the line ends.
                        ++summary.rounds_without_winner;
                    }
                    sweep_moves += moved_units;
                    // A round that moved a single unit has already been applied, but it ends the
                    // line just as a round with no movement does.
                    if (moved_units < 2) break;
                }
                summary.rounds_per_line[static_cast<std::size_t>(sweep)][static_cast<std::size_t>(
                    pass)][static_cast<std::size_t>(line_class)] = rounds;
            }
        }
        summary.sweep_moves[static_cast<std::size_t>(sweep)] = sweep_moves;
        summary.sweeps_run = sweep + 1;
        // At most two units over all lines and both passes counts as settled at this step size, so
        // the next sweep searches more finely.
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
