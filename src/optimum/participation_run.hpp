// One computation of the tool for an economy with a participation margin:
// the linear benchmark with the shares, the planning problem with the
// economy's requirement (revenue x total mass) as its floor, the solve, and the checks of its point
// made with the household model's own valuations, not the problem's.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/participation_classes.hpp"
#include "model/participation_grid.hpp"
#include "optimum/participation_problem.hpp"
#include "optimum/solve.hpp"

namespace coupletax {

// The point checked as the model sees it: every bound, the budget
// (participation_budget) at least the floor, every working and non-working
// condition of the scope with U_own >= U_other (bundle_utility, whose
// INFEASIBLE drops a bundle out of reach), at zero tolerance.
struct ParticipationCheck {
    int violations = 0;
    std::string first_violation;
    int binding_working = 0;  // conditions within BINDING_SLACK (optimum_check.hpp)
    int binding_idle = 0;
    double budget_slack = 0.0;
    bool verified() const { return violations == 0; }
};
ParticipationCheck check_participation(const ParticipationProblem& problem, const double* x);

struct ParticipationRun {
    // Why no allocation can raise the economy's revenue
    // (model/revenue_requirement.hpp); nothing else is computed then.
    std::string infeasible;
    ParticipationBenchmark benchmark;
    double budget_floor = 0.0;
    ParticipationProblem problem;  // every condition of the scope
    PlanningSolution solution;
    // With all pairs: the rounds of the constraint generation and the
    // conditions the last solve carried.
    int generation_rounds = 0;
    std::size_t generated_conditions = 0;
    ParticipationGrid allocation;  // the solver's point
    double welfare = 0.0;          // participation_welfare of it
    ParticipationCheck check;
    bool succeeded() const { return infeasible.empty() && solution.converged && check.verified(); }
};

ParticipationRun compute_participation_optimum(const Economy& economy, IncentiveScope scope,
                                               const SolveOptions& options = {});

// One row per type: classes, wages, the working share, the working bundle,
// the non-working bundle, the participation tax rate; the benchmark's share
// and rate beside them; the share's elasticity (participation_elasticity)
// and the working wife's marginal wedge (working_wife_wedge).  The first line names
// the economy and its hash.
std::string participation_csv(const ParticipationRun& run);

// The summary: status, iterations, time, welfare against the benchmark,
// the checks, "wives work in X % of couples" with the benchmark's, and per
// husband class the share of working wives and their mean participation
// tax rate.
std::string participation_summary(const ParticipationRun& run);

// The tool's path for such an economy (cli.cpp): solve, check, write the
// CSV to `output`, print the summary.  Returns the exit status.
int run_participation_tool(const Economy& economy, IncentiveScope scope,
                           const SolveOptions& options, const std::string& output,
                           std::ostream& out, std::ostream& err);

}  // namespace coupletax
