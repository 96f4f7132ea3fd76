/*
 * Alternates solves with scans of every pair, merging each scan's candidates into the condition
 * list and carrying the multipliers over to the longer list. The order of the lists (type, then
 * other) holds this together: the merge and the transfer of multipliers each walk two sorted lists
 * side by side. Row 0 of a problem is the budget and row 1 + k is condition k, so an insertion
 * shifts the rows behind it and multipliers move by pair, not by index.
 */
#include "optimum/constraint_generation.hpp"

#include <algorithm>

namespace coupletax {

namespace {

bool before(const IncentivePair& a, const IncentivePair& b) {
    return a.type < b.type || (a.type == b.type && a.other < b.other);
}

bool same(const IncentivePair& a, const IncentivePair& b) {
    return a.type == b.type && a.other == b.other;
}

}  // namespace

std::vector<IncentivePair> merge_conditions(const std::vector<IncentivePair>& known,
                                            const std::vector<IncentivePair>& added) {
    std::vector<IncentivePair> merged;
    merged.reserve(known.size() + added.size());
    // Merging puts equal pairs next to each other, which is what lets unique drop a condition
    // present in both lists; unsorted input would let duplicates through. Known (0,1), (2,1) and
    // added (0,1), (1,0) give (0,1), (1,0), (2,1).
    std::merge(known.begin(), known.end(), added.begin(), added.end(), std::back_inserter(merged),
               before);
    merged.erase(std::unique(merged.begin(), merged.end(), same), merged.end());
    return merged;
}

WarmStart warm_start_from(const PlanningProblem& from, const PlanningSolution& solution,
                          const PlanningProblem& to) {
    WarmStart warm;
    warm.lower_multipliers = solution.lower_multipliers;
    warm.upper_multipliers = solution.upper_multipliers;
    warm.row_multipliers.assign(to.constraints(), 0.0);
    warm.row_multipliers[0] = solution.row_multipliers[0];
    // k only moves forward, since both lists are sorted. From (0,1), (2,1) to (0,1), (1,0), (2,1):
    // row 1 takes old row 1, row 2 keeps 0 and row 3 takes old row 2.
    std::size_t k = 0;
    for (std::size_t r = 0; r < to.conditions.size(); ++r) {
        const IncentivePair& c = to.conditions[r];
        while (k < from.conditions.size() && before(from.conditions[k], c)) ++k;
        if (k < from.conditions.size() && same(from.conditions[k], c)) {
            warm.row_multipliers[1 + r] = solution.row_multipliers[1 + k];
        }
    }
    return warm;
}

Generation generate_all_pairs(PlanningProblem problem, const std::vector<double>& start,
                              const SolveOptions& solver, const GenerationOptions& options,
                              const PlanningSolution* first) {
    Generation g;
    g.problem = std::move(problem);
    g.solution = first != nullptr ? *first : solve_planning_problem(g.problem, start, solver);
    PairScanOptions scan_options;
    scan_options.candidate_slack = options.candidate_slack;
    scan_options.per_type = options.per_type;
    scan_options.threads = options.threads;
    // A pass scans the current solution and, if needed, solves once more. With max_rounds 40 there
    // are at most 40 scans and 41 records, the last one for a solve that was not scanned.
    for (int round = 0; round < options.max_rounds; ++round) {
        GenerationRound r;
        r.conditions = g.problem.conditions.size();
        r.iterations = g.solution.iterations;
        r.seconds = g.solution.seconds;
        // Without a converged point there is nothing to scan, so the round is recorded without
        // scan figures and complete stays false.
        if (!g.solution.converged || g.solution.x.empty()) {
            g.rounds.push_back(r);
            return g;
        }
        const PairScan scan = scan_all_pairs(g.problem.economy, g.solution.x.data(),
                                             g.problem.conditions, scan_options);
        r.violated = scan.violated;
        r.least_slack = scan.least_slack;
        if (scan.violated == 0) {
            g.rounds.push_back(r);
            g.complete = true;
            return g;
        }
        r.added = scan.candidates.size();
        g.rounds.push_back(r);
        // Violated conditions that the problem has already: the solve's
        // point does not meet its own constraints, and another round would
        // not change that.
        if (r.added == 0) return g;

        PlanningProblem next = g.problem;
        next.conditions = merge_conditions(g.problem.conditions, scan.candidates);
        // Built before g is overwritten below: the transfer needs the old condition list together
        // with the multipliers that belong to it.
        const WarmStart warm = warm_start_from(g.problem, g.solution, next);
        PlanningSolution solution = solve_planning_problem(next, g.solution.x, solver, &warm);
        g.problem = std::move(next);
        g.solution = std::move(solution);
    }
    // Out of rounds: the last solve has not been checked against every pair.
    GenerationRound r;
    // violated and least_slack keep their default 0 here, which does not mean that no pair is
    // violated; complete, still false, tells the difference.
    r.conditions = g.problem.conditions.size();
    r.iterations = g.solution.iterations;
    r.seconds = g.solution.seconds;
    g.rounds.push_back(r);
    return g;
}

}  // namespace coupletax
