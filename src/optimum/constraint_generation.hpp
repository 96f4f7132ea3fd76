// The optimum with the incentive conditions between all ordered pairs of
// types, by constraint generation: the problem carries only a working set
// of conditions, starting with the neighbours'; after each solve one pass
// over every pair (pair_scan.hpp) finds the conditions the point violates
// or nearly binds, and the solve resumes with them added, from the last
// point and its multipliers (the new rows start with multiplier 0).  It
// stops when no pair is violated.
//
// Why the result is the all-pairs optimum: each working problem is a
// relaxation of the all-pairs problem (the same objective, fewer
// constraints), so its optimum is at least as good as the all-pairs one; a
// point that is optimal for the relaxation and meets every condition is
// therefore optimal for the whole problem (a KKT point of it, with
// multiplier 0 on every condition left out).  Conditions are only ever
// added, so the rounds end: at the latest when every pair is in, which no
// run comes near (from no conditions at all on 6 classes, 400 of the 1,260
// pairs; from the neighbours' on 10 to 80 classes, none added; at 160, 42,089).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "optimum/pair_scan.hpp"
#include "optimum/planning_problem.hpp"
#include "optimum/solve.hpp"

namespace coupletax {

struct GenerationOptions {
    // What a round adds: every violated condition and those within this
    // slack of binding, at most `per_type` per valuing type (the tightest).
    // Close-to-binding conditions are added before they are violated, so
    // that the next solve does not step across them and need a round of its
    // own.  From the neighbours' optimum at 160 classes, where 2 pairs are
    // violated, the slack and the cap set the next solve's size and with it
    // its cost (conditions added, iterations, seconds of that solve, all on
    // the sparse Cholesky, three runs at once):
    //   1e-2, 4 a type: 102,400, 17, 58 s (its factor twice the neighbours')
    //   1e-3, 2 a type:  51,200, 12, 23 s
    //   1e-4, 2 a type:  42,089, 13, 21 s
    //   1e-5, 2 a type:  34,723, 16, 43 s
    //   1e-4, 1 a type:  22,325, 24, 59 s
    //   1e-6, 1 a type:  17,330 in each of two rounds, 24 iterations in all
    // Every one of them ends the generation: no pair is violated after it.
    double candidate_slack = 1e-4;
    std::size_t per_type = 2;
    int max_rounds = 40;
    unsigned threads = 0;  // for the pass over the pairs; 0: the hardware's count
};

struct GenerationRound {
    std::size_t conditions = 0;  // in the problem this round solved
    int iterations = 0;
    double seconds = 0.0;        // the solve's
    std::uint64_t violated = 0;  // pairs its point violates
    double least_slack = 0.0;
    std::size_t added = 0;  // conditions added after it
};

struct Generation {
    PlanningProblem problem;    // the last working problem
    PlanningSolution solution;  // its solve
    std::vector<GenerationRound> rounds;
    // Every pair met at the last point (violated == 0 in the last round),
    // with a solve that converged.
    bool complete = false;
};

// `problem` holds the starting working set (its scope is that of the
// conditions that must hold at the end: all pairs).  `first`, when given,
// is a solve of `problem` already done (the first round), so that the
// caller can report it on its own.
Generation generate_all_pairs(PlanningProblem problem, const std::vector<double>& start,
                              const SolveOptions& solver, const GenerationOptions& options = {},
                              const PlanningSolution* first = nullptr);

// The conditions of `known` and `added`, both in grid order, in one list in
// grid order.
std::vector<IncentivePair> merge_conditions(const std::vector<IncentivePair>& known,
                                            const std::vector<IncentivePair>& added);

// The multipliers of a solve of `from` as a warm start of `to`, whose
// conditions include all of `from`'s (both in grid order); conditions new
// to `to` start at 0.
WarmStart warm_start_from(const PlanningProblem& from, const PlanningSolution& solution,
                          const PlanningProblem& to);

}  // namespace coupletax
