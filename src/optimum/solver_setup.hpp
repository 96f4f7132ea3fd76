// The interior-point solver as every solve of the planning problem sets it
// up and runs it: MUMPS with the orderings and thresholds measured on this
// problem, the model's bounds met exactly, only a solve that meets the
// tolerances counting, the caller's options file read last; and what a
// finished solve reports (its status, a memory failure, its statistics).
// Both the problem without a participation margin (solve.cpp) and the one
// with it (participation_solve.cpp) go through here, so they cannot drift.
#pragma once

#include <IpIpoptApplication.hpp>
#include <IpTNLP.hpp>
#include <cstddef>
#include <string>

#include "optimum/solve.hpp"

namespace coupletax {

// Sets up `app` for a problem of `types` couple types; `warm_start`: the
// starting point and multipliers are (nearly) optimal already.  Empty, or
// why the solver cannot be set up (nothing is solved then).
std::string configure_solver(Ipopt::IpoptApplication& app, const SolveOptions& options,
                             std::size_t types, bool warm_start);

// Solves `nlp` with the configured `app` and records the outcome in
// `solution` (whose point `nlp` has filled in): IPOPT's status in words,
// whether it converged, ran out of memory, and its iterations, time and
// infeasibilities.
void run_solver(Ipopt::IpoptApplication& app, const Ipopt::SmartPtr<Ipopt::TNLP>& nlp,
                PlanningSolution& solution);

// IPOPT's name of a return status.
std::string status_text(Ipopt::ApplicationReturnStatus status);

}  // namespace coupletax
