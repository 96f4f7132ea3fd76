// Who does not work at the optimum.  An interior-point solver approaches the
// bound of no work (income 0) without landing on it: it leaves an income
// whose product with the bound's multiplier is the barrier's last value
// (about 1e-11), so a spouse held at the bound keeps an income of 1e-13 to
// 1e-7 and a multiplier of 1e-4 or more, while a spouse who works has an
// income several orders of magnitude above and a multiplier of about 1e-8.
// The solver's own information, the multiplier against the income, tells
// the two apart.  Setting the residues to 0 by hand would move the budget
// and the binding incentive conditions by up to 1e-7, far beyond the margin
// they are met with; instead those incomes are fixed at 0 and the problem is
// solved again from the point (a few iterations), so that the point written
// has incomes of exactly 0 and meets every condition.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/pooling.hpp"
#include "optimum/planning_problem.hpp"
#include "optimum/solve.hpp"

namespace coupletax {

// The gap between residues and real work that the decision needs: the
// smallest income of a spouse who works must be at least this many times
// the largest residue (on the 10-class problem it is 5e5 times, on 40
// classes 1300 times).
inline constexpr double NO_WORK_GAP = 100.0;

// MUMPS's pivot threshold for the solve with those incomes fixed (IPOPT's
// default): its conditions between alike types are equalities written twice.
inline constexpr double DEGENERATE_PIVOT_TOLERANCE = 1e-6;

// Alike types whose bundles the first solve leaves within this of each
// other in every variable share one bundle in the solve with the incomes
// fixed (PlanningProblem::shares_bundle_of).  On the 10-class problem every
// such pair is within 3e-9; at 160 classes 10 of 41 k pairs lie between
// 1e-6 and 1e-4 (the solver's flat directions along an indifference
// curve), and left apart they took that solve from 4 iterations to 36.
// The point is taken only if it gives up none of the solver's welfare.
inline constexpr double SHARED_BUNDLE_DISTANCE = 1e-4;

// The iterations the solve with those incomes fixed may take to reach
// the settled tolerance (SolveOptions); it takes 6 to 12 from 10 to 160
// classes by default, 25 with MUMPS at 160 x 160 all pairs.  A solve that
// does not get there is made again to the solver's own tolerance, and the
// summary says so.
inline constexpr int SETTLED_ITERATIONS = 100;

struct NoWork {
    std::vector<std::size_t> variables;  // the incomes at the bound, in variable order
    double largest_residue = 0.0;        // the largest of them in the solver's point
    double smallest_income = 0.0;        // the smallest income left (0 if none)
    int resolve_iterations = 0;          // of the solve with them fixed at 0
    double resolve_tolerance = 0.0;      // the optimality error it was solved to
    std::string not_settled;             // why not to the settled tolerance (empty: it was)
    int pooled = 0;                      // bundles made equal to an alike type's
    std::string resolve_status;
    bool settled = false;  // the point written has them at exactly 0
    // What the point written leaves inexact, in words, for the summary and
    // the file: empty when it has every such income at exactly 0 (or there
    // is none).
    std::string not_exact;
    bool gap_clear() const {
        return variables.empty() || smallest_income == 0.0 ||
               smallest_income >= NO_WORK_GAP * largest_residue;
    }
};

// An income is at its bound when the bound's multiplier exceeds the income
// itself (complementarity puts one of the two far below the other).
NoWork find_no_work(const PlanningProblem& problem, const PlanningSolution& solution);

// Bundles of two types that value them alike (the conditions between them
// held without the margin) and that the solver has left within
// POOLING_DISTANCE of each other in every variable, are made one: each
// group takes the bundle of its first type, so that the conditions between
// them hold exactly rather than to the solver's tolerance.  Returns the
// number of bundles so replaced.
// POOLING_DISTANCE: analysis/pooling.hpp, shared with the report.
int pool_alike_bundles(const PlanningProblem& problem, std::vector<double>& x);

// The groups of types that value each other's bundles alike (conditions held
// without the margin) and whose bundles in x lie within `distance` of each
// other in every variable, joined through such conditions: each type's
// group's first type (the type itself when alone).
std::vector<std::size_t> alike_groups(const PlanningProblem& problem, const std::vector<double>& x,
                                      double distance);

}  // namespace coupletax
