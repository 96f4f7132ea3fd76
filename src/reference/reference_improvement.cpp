#include "reference/reference_improvement.hpp"

#include "core/improvement_stage.hpp"
#include "model/household.hpp"

namespace coupletax::reference {

namespace {

Bundle moved_bundle(const Bundle& bundle, Move move, double step) {
    return {move.dc * step + bundle.consumption, move.dy1 * step + bundle.husband_income,
            move.dy2 * step + bundle.wife_income};
}

double utility_of(const WageTables& wages, CoupleType t, const Bundle& bundle) {
    return bundle_utility(wages.husband_wage[t.i], wages.wife_wage[t.j], bundle);
}

int clamp_class(int c) { return c > CLASS_COUNT ? CLASS_COUNT : c < 1 ? 1 : c; }

// The candidate neighbours of type k: offsets v (husband class) and w (wife
// class) from -1 to +1, each class clamped into 1..10.  Candidates on the
// line itself do not count; clamping only repeats candidates or lands on the
// line, so the candidates that count are the cross-line neighbours.
struct Candidate {
    CoupleType type;
    bool counts;
};

Candidate candidate(Pass pass, int line_class, CoupleType own, int v, int w) {
    const CoupleType t{clamp_class(own.i + v), clamp_class(own.j + w)};
    const int line_index = pass == Pass::husband ? t.j : t.i;
    return {t, line_index != line_class};
}

// 100 when some candidate neighbour of `own` that counts strictly prefers
// `moved` to its own bundle, else 0.
int envy_flag(const WageTables& wages, const Allocation& allocation, Pass pass, int line_class,
              CoupleType own, const Bundle& moved) {
    int flag = 0;
    for (int v = -1; v <= 1; ++v) {
        for (int w = -1; w <= 1; ++w) {
            const Candidate n = candidate(pass, line_class, own, v, w);
            const CoupleType t = n.type;
            const double own_value = utility_of(wages, t, bundle_of(allocation, t.i, t.j));
            const double other_value = n.counts ? utility_of(wages, t, moved) : INFEASIBLE;
            if (own_value < other_value) flag = 100;
        }
    }
    return flag;
}

}  // namespace

void screen_line(const WageTables& wages, const Allocation& allocation, Pass pass, int line_class,
                 double step, ScreeningTables& screening) {
    // Phase 1: the best a type can get from a cross-line neighbour's bundle.
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        const CoupleType own = type_at(pass, line_class, k);
        double bound = INFEASIBLE;
        for (int v = -1; v <= 1; ++v) {
            for (int w = -1; w <= 1; ++w) {
                const Candidate n = candidate(pass, line_class, own, v, w);
                const double value =
                    n.counts ? utility_of(wages, own, bundle_of(allocation, n.type.i, n.type.j))
                             : INFEASIBLE;
                if (value > bound) bound = value;
            }
        }
        screening.cross_mimic_bound[k] = bound;
    }
    // Phase 2: own valuation of each moved bundle against that bound.
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        const CoupleType own = type_at(pass, line_class, k);
        const Bundle current = bundle_of(allocation, own.i, own.j);
        for (int m = 0; m < MOVE_COUNT; ++m) {
            const double u = utility_of(wages, own, moved_bundle(current, move_of(m), step));
            screening.move_utility[k][m] = u < screening.cross_mimic_bound[k] ? INFEASIBLE : u;
        }
    }
    // Phase 3: no cross-line neighbour may envy the moved bundle.
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        const CoupleType own = type_at(pass, line_class, k);
        const Bundle current = bundle_of(allocation, own.i, own.j);
        for (int m = 0; m < MOVE_COUNT; ++m) {
            const Bundle moved = moved_bundle(current, move_of(m), step);
            const int flag = envy_flag(wages, allocation, pass, line_class, own, moved);
            if (flag > 50) screening.move_utility[k][m] = INFEASIBLE;
        }
    }
    // Phase 4: valuations by the adjacent types on the line, unscreened.
    for (int k = 1; k <= CLASS_COUNT - 1; ++k) {
        const CoupleType own = type_at(pass, line_class, k);
        const Bundle current = bundle_of(allocation, own.i, own.j);
        const CoupleType next = type_at(pass, line_class, k + 1);
        for (int m = 0; m < MOVE_COUNT; ++m) {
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

Best best_predecessor(const ScreeningTables& s, const ChainTable& chain_value, int k, int m,
                      double u, int h) {
    Best best{INFEASIBLE, ZERO_MOVE};
    for (int mp = 0; mp < MOVE_COUNT; ++mp) {
        const double previous = chain_value[k - 1][mp][h];
        double candidate = u + previous;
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

std::optional<Move> search_chain(const ScreeningTables& s, ChainTables& c) {
    for (int m = 0; m < MOVE_COUNT; ++m) {
        for (int g = 0; g < OFFSET_COUNT; ++g) c.value[1][m][g] = INFEASIBLE;
        c.value[1][m][offset_slot(net_revenue(m))] = s.move_utility[1][m];
    }
    for (int k = 2; k <= CLASS_COUNT - 1; ++k) {
        for (int m = 0; m < MOVE_COUNT; ++m) {
            const double u = s.move_utility[k][m];
            for (int g = -OFFSET_LIMIT; g <= OFFSET_LIMIT; ++g) {
                const int h = g - net_revenue(m);
                if (h > OFFSET_LIMIT || h < -OFFSET_LIMIT) {
                    c.value[k][m][offset_slot(g)] = INFEASIBLE;
                    c.back_offset[k][m][offset_slot(g)] = 0.0;
                    continue;
                }
                const Best best = best_predecessor(s, c.value, k, m, u, offset_slot(h));
                c.value[k][m][offset_slot(g)] = best.value;
                store_move(best.predecessor, c.back_dy1[k][m][offset_slot(g)],
                           c.back_dy2[k][m][offset_slot(g)], c.back_dc[k][m][offset_slot(g)]);
                c.back_offset[k][m][offset_slot(g)] = h;
            }
        }
    }
    for (int m = 0; m < MOVE_COUNT; ++m) {
        const int h = -net_revenue(m);
        const Best best = best_predecessor(s, c.value, CLASS_COUNT, m,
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

struct PlainSteps {
    void screen(const WageTables& wages, const Allocation& allocation, Pass pass, int line_class,
                double step, ScreeningTables& screening) const {
        reference::screen_line(wages, allocation, pass, line_class, step, screening);
    }
    std::optional<Move> search(const ScreeningTables& screening, ChainTables& chain) const {
        return reference::search_chain(screening, chain);
    }
};

}  // namespace

ImprovementSummary improve_allocation(const WageTables& wages, Allocation& allocation,
                                      ImprovementWorkspace& workspace) {
    PlainSteps steps;
    return detail::improve_allocation_with(steps, wages, allocation, workspace);
}

}  // namespace coupletax::reference
