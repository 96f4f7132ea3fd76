// The loop of the improvement stage, written once for any implementation of
// the screening and the chain search.  improve_allocation runs it with the
// program's own steps; the plain reference and the tests run it with
// theirs, so that they drive exactly the stage the program runs.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>

#include "core/improvement.hpp"

namespace coupletax::detail {

// The two replaceable steps of a line round, with the meaning and the
// signatures of screen_line and search_chain.
template <typename Steps>
concept LineRoundSteps = requires(Steps& steps, const WageTables& wages,
                                  const Allocation& allocation, Pass pass, int line_class,
                                  double step, ScreeningTables& screening,
                                  const ScreeningTables& screened, ChainTables& chain) {
    steps.screen(wages, allocation, pass, line_class, step, screening);
    { steps.search(screened, chain) } -> std::same_as<std::optional<Move>>;
};

template <LineRoundSteps Steps>
ImprovementSummary improve_allocation_with(Steps& steps, const WageTables& wages,
                                           Allocation& allocation, ImprovementWorkspace& w) {
    ImprovementSummary summary;
    // Nothing is reused from an earlier run of the stage.
    for (auto& by_line : w.screening) {
        for (ScreeningTables& screening : by_line) screening.cache.valid = false;
    }
    double step = START_STEP;
    for (int sweep = 0; sweep < MAX_SWEEPS; ++sweep) {
        int sweep_moves = 0;
        for (const Pass pass : {Pass::husband, Pass::wife}) {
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

}  // namespace coupletax::detail
