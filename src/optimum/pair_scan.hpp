// The check of every ordered pair of types at a point: which incentive
// conditions fail, which are close to binding, and how far the worst one is
// from holding, without ever listing the pairs.
//
// A condition (t, s) compares what type t gets from its own bundle with
// what it would get from type s's, both valued at t's wages:
//     slack(t, s) = U_t(bundle t) - U_t(bundle s),
//     U_t(c, y1, y2) = (v1(y1 / w1_t) + v2(y2 / w2_t)) + ln c,
// with each spouse's term v of the economy's preference family (ln(1 - h)
// in the built-in economy).  The pass reads each spouse's term per (class,
// bundle) from the model's tables (model/class_utility_tables.hpp), so
// every pair costs two additions and a subtraction over contiguous rows: a
// loop the compiler vectorises, with the husband class's row kept in cache
// while the wife classes go by.  A bundle outside the valuing couple's
// feasible set (hours above 0.99, consumption below 0.01) sums to
// -infinity there, so its condition holds, as in the household model, where
// such a bundle is worth INFEASIBLE and never envied.  Each term is the
// household model's own operation on the same operands, so each utility is
// the model's to the last bit and "violated" means what the verifier means
// by it.
//
// The tables take (N + M) T doubles (8 MB at 80 classes, 66 MB at 160); the
// pairs themselves, T (T - 1) of them, are never stored.  The husband
// classes are shared out among threads, each with its own list, and the
// lists are joined in grid order, so the result does not depend on the
// number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/type_grid.hpp"
#include "optimum/planning_problem.hpp"

namespace coupletax {

struct PairScanOptions {
    // Conditions with a slack below this (violated, or close to binding)
    // are candidates; 0 finds the violated ones only.
    double candidate_slack = 0.0;
    // At most this many candidates per valuing type, those with the least
    // slack: it bounds what one round can add.
    std::size_t per_type = 8;
    // Worker threads; 0 chooses the hardware's count.
    unsigned threads = 0;
};

struct PairScan {
    std::uint64_t pairs = 0;     // ordered pairs checked (types with a feasible own bundle)
    std::uint64_t violated = 0;  // pairs with slack < 0: another bundle is better
    // Least slack over every pair checked; +infinity when none was.
    double least_slack = std::numeric_limits<double>::infinity();
    // The candidates outside `known`, in grid order (type, then other).
    std::vector<IncentivePair> candidates;
};

// x holds the bundles in the planning problem's layout (c, y1, y2 per type);
// `known` lists conditions that are not reported as candidates (the ones the
// problem has already), in grid order.
PairScan scan_all_pairs(const TypeGrid& economy, const double* x,
                        const std::vector<IncentivePair>& known, const PairScanOptions& options);

}  // namespace coupletax
