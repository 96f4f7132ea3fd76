// What makes a solve's allocation acceptable, checked on the allocation
// itself rather than on the solver's word: the report's verifier at zero
// tolerance, the conditions that rest on the continuation of the leisure
// term, and the conditions between all pairs.
#pragma once

#include "analysis/verification.hpp"
#include "optimum/planning_problem.hpp"

namespace coupletax {

// A condition binds when the valuing type's own bundle is better than the
// other by at most this (the margin the problem requires is far below it).
inline constexpr double BINDING_SLACK = 1e-7;

// Conditions whose mimicked bundle asks the valuing couple for more than
// 0.99 hours (either spouse): the model drops them, the problem keeps them
// through the continuation of ln(1 - h) (leisure.hpp).  None may bind, or
// the point might be optimal only for the tighter problem.
struct ContinuationCheck {
    int conditions = 0;
    int binding = 0;
};
ContinuationCheck check_continuation(const PlanningProblem& problem, const double* x);

struct OptimumCheck {
    // The verifier at zero tolerance over the problem's own conditions
    // (neighbours or all pairs), the budget at least the floor, every bundle
    // feasible; its binding count uses BINDING_SLACK.
    Verification verification;
    // The same allocation against every ordered pair of types.
    Verification all_pairs;
    ContinuationCheck continuation;
    bool verified() const { return verification.verified(); }
};

OptimumCheck check_optimum(const PlanningProblem& problem, const double* x);

}  // namespace coupletax
