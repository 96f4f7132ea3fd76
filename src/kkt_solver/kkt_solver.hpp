// The interior-point solver's linear systems solved by a sparse Cholesky
// factorisation of their normal equations (normal_equations.hpp), reached
// by IPOPT through the entry points it looks up in an external solver
// library (ipopt_entry_points.cpp).  This header is what the optimum sees:
// the shape it promises for the next solve, the counts of the work done and
// a hook for the tests.
//
// The state here belongs to the calling thread: IPOPT calls the linear
// solver on the thread that runs the solve, so two solves on two threads
// each see their own shape and counts.
#pragma once

#include <cstddef>
#include <string>

namespace coupletax::kkt {

// The rows of the next solve's constraints: how many are equalities (IPOPT's
// c rows) and how many inequalities (its d rows, each with a slack).  The
// library checks every matrix IPOPT hands it against this and refuses one
// that does not have the shape it implies (IPOPT then stops the solve).
void expect_rows(std::size_t equalities, std::size_t inequalities);

// The work since the last reset_statistics() on this thread.
struct Statistics {
    long analyses = 0;               // orderings and symbolic factorisations
    long factorisations = 0;         // numeric factorisations, successful or not
    long not_positive_definite = 0;  // of those: reported as the wrong inertia
    long solves = 0;                 // right-hand sides solved
    long refinement_steps = 0;       // iterative refinement steps over all solves
    long capped_weights = 0;         // conditions' weights capped, over all factorisations
    double worst_residual = 0.0;     // the largest relative residual a solve returned
    long failures = 0;               // calls answered with an error
    long out_of_memory = 0;          // of those: memory ran out (CHOLMOD's, or a std::bad_alloc)
    std::string last_failure;        // why the last of them failed
};
Statistics statistics();
void reset_statistics();

// For the tests: the numeric factorisations after the first `count` on this
// thread fail with an error, as an unrecoverable numerical failure would
// (a negative count, the default, turns the hook off).
void fail_factorisations_after(long count);

}  // namespace coupletax::kkt
