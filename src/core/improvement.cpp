// Recovery and update of a line round, and the stage as a whole.

#include "core/improvement.hpp"

#include <array>
#include <cstddef>
#include <optional>

#include "core/chain_search.hpp"
#include "core/improvement_stage.hpp"
#include "core/screening.hpp"

namespace coupletax {

namespace {

int as_index(double whole) { return static_cast<int>(whole); }  // truncation toward zero

// The move and the offset of position k on the chosen chain, as indices.
struct ChainState {
    int move;
    int offset_slot;
};

ChainState chosen_state(const ChosenChain& chosen, int k) {
    return {move_index({as_index(chosen.dy1[k]), as_index(chosen.dy2[k]), as_index(chosen.dc[k])}),
            offset_slot(as_index(chosen.offset[k]))};
}

// The program's own screening and chain search.  A line whose screening
// tables are exactly those of its last round, when that round chose the
// chain in which nothing moves, gets the same choice again without a
// search: the search is a function of those tables alone.  Only the back
// pointers along that chain are written, which is all the recovery reads.
struct ProgramSteps {
    // [pass][line]: the line's last search chose the all-zero chain.
    std::array<std::array<bool, CLASS_SLOTS>, PASS_COUNT> stood_still{};

    void screen(const WageTables& wages, const Allocation& allocation, Pass pass, int line_class,
                double step, ScreeningTables& screening) const {
        screen_line(wages, allocation, pass, line_class, step, screening);
    }
    std::optional<Move> search(const ScreeningTables& screening, ChainTables& chain) {
        bool& still = stood_still[static_cast<std::size_t>(screening.cache.pass)]
                                 [static_cast<std::size_t>(screening.cache.line_class)];
        if (still && screening.cache.unchanged) {
            write_zero_chain(chain);
            return move_of(ZERO_MOVE);
        }
        const std::optional<Move> choice = search_chain(screening, chain);
        still = choice && move_index(*choice) == ZERO_MOVE && zero_chain_chosen(chain);
        return choice;
    }

    // Whether the back pointers from the zero move of position 10 stay on
    // the zero move at offset 0 all the way back.
    static bool zero_chain_chosen(const ChainTables& c) {
        if (c.final_back_dy1[ZERO_MOVE] != 0.0 || c.final_back_dy2[ZERO_MOVE] != 0.0 ||
            c.final_back_dc[ZERO_MOVE] != 0.0) {
            return false;
        }
        const int slot = offset_slot(0);
        for (int k = CLASS_COUNT - 1; k >= 2; --k) {
            if (c.back_dy1[k][ZERO_MOVE][slot] != 0.0 || c.back_dy2[k][ZERO_MOVE][slot] != 0.0 ||
                c.back_dc[k][ZERO_MOVE][slot] != 0.0) {
                return false;
            }
        }
        return true;
    }

    static void write_zero_chain(ChainTables& c) {
        c.final_back_dy1[ZERO_MOVE] = 0.0;
        c.final_back_dy2[ZERO_MOVE] = 0.0;
        c.final_back_dc[ZERO_MOVE] = 0.0;
        c.final_back_offset[ZERO_MOVE] = 0.0;
        const int slot = offset_slot(0);
        for (int k = 2; k <= CLASS_COUNT - 1; ++k) {
            c.back_dy1[k][ZERO_MOVE][slot] = 0.0;
            c.back_dy2[k][ZERO_MOVE][slot] = 0.0;
            c.back_dc[k][ZERO_MOVE][slot] = 0.0;
            c.back_offset[k][ZERO_MOVE][slot] = 0.0;
        }
    }
};

}  // namespace

int apply_chain(Pass pass, int line_class, double step, const ChainTables& c, Move final_choice,
                ChosenChain& chosen, Allocation& allocation) {
    // Recovery: position 10 from the final selection, position 9 from the
    // final back pointers, then back along the chain's own pointers.
    chosen.dy1[10] = final_choice.dy1;
    chosen.dy2[10] = final_choice.dy2;
    chosen.dc[10] = final_choice.dc;
    const int last = move_index(final_choice);
    chosen.dc[9] = c.final_back_dc[last];
    chosen.dy1[9] = c.final_back_dy1[last];
    chosen.dy2[9] = c.final_back_dy2[last];
    chosen.offset[9] = c.final_back_offset[last];
    for (int k = 8; k >= 1; --k) {
        const ChainState next = chosen_state(chosen, k + 1);
        chosen.dc[k] = c.back_dc[k + 1][next.move][next.offset_slot];
        chosen.dy1[k] = c.back_dy1[k + 1][next.move][next.offset_slot];
        chosen.dy2[k] = c.back_dy2[k + 1][next.move][next.offset_slot];
        chosen.offset[k] = c.back_offset[k + 1][next.move][next.offset_slot];
    }

    // The count: each component is -1, 0 or +1, so its square counts it.
    int moved_units = 0;
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        moved_units =
            as_index(((moved_units + chosen.dc[k] * chosen.dc[k]) + chosen.dy1[k] * chosen.dy1[k]) +
                     chosen.dy2[k] * chosen.dy2[k]);
    }

    // The same arithmetic as the screening's moved bundles, so each type's
    // new bundle is exactly the one that was screened and chained.
    for (int k = 1; k <= CLASS_COUNT; ++k) {
        const CoupleType t = type_at(pass, line_class, k);
        allocation.consumption[t.i][t.j] = chosen.dc[k] * step + allocation.consumption[t.i][t.j];
        allocation.husband_income[t.i][t.j] =
            chosen.dy1[k] * step + allocation.husband_income[t.i][t.j];
        allocation.wife_income[t.i][t.j] = chosen.dy2[k] * step + allocation.wife_income[t.i][t.j];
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
                                      ImprovementWorkspace& workspace) {
    ProgramSteps steps;
    return detail::improve_allocation_with(steps, wages, allocation, workspace);
}

}  // namespace coupletax
