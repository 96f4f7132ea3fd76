/*
 * Values the bundles at each type's wages and keeps, per worker, the counts, the least slack and a
 * short list of conditions that fail or nearly bind. scan_all_pairs builds the utility tables once
 * for the workers to read; each worker takes a block of husband classes through scan_classes,
 * which calls scan_type once per type. Each worker writes to its own Findings, and these are
 * joined by worker index, not by finishing order.
 */
#include "optimum/pair_scan.hpp"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "analysis/parallel_blocks.hpp"
#include "model/class_utility_tables.hpp"

namespace coupletax {

namespace {

// One worker's tallies. least_slack starts at +infinity so that a worker that checks no pair
// leaves the joined minimum unchanged.
struct Findings {
    std::uint64_t pairs = 0;
    std::uint64_t violated = 0;
    double least_slack = std::numeric_limits<double>::infinity();
    std::vector<IncentivePair> candidates;
};

// Where each type's conditions begin in `known` (sorted by type, then
// other), with one entry past the end.
std::vector<std::size_t> first_condition_of(const std::vector<IncentivePair>& known,
                                            std::size_t types) {
    std::vector<std::size_t> first(types + 1, known.size());
    std::size_t k = 0;
    // k only moves forward, and a type without conditions gets an empty range. With conditions of
    // types 0, 0 and 2 among three types, first becomes 0, 2, 2, 3, so type 1 runs from 2 to 2.
    for (std::size_t t = 0; t <= types; ++t) {
        while (k < known.size() && known[k].type < t) ++k;
        first[t] = k;
    }
    return first;
}

struct Candidate {
    double slack;
    std::size_t other;
};

// Type t's conditions: the slack against every bundle into `slack`, then
// the counts and, if any falls below the threshold, its candidates.
void scan_type(const ClassUtilityTables& tables, std::size_t t, const double* husband_row,
               const double* wife_row, const IncentivePair* known_begin,
               const IncentivePair* known_end, const PairScanOptions& options,
               std::vector<double>& slack, std::vector<Candidate>& below, Findings& f) {
    const std::size_t types = tables.types();
    const double* consumption = tables.consumption_terms();
    const double own = (husband_row[t] + wife_row[t]) + consumption[t];
    // Going on would subtract -infinity from -infinity for other infeasible bundles and put NaN in
    // the slacks. The type is left out of the pair count too.
    if (!std::isfinite(own)) return;  // no conditions for an infeasible own bundle
    double* d = slack.data();
    for (std::size_t s = 0; s < types; ++s) {
        d[s] = own - ((husband_row[s] + wife_row[s]) + consumption[s]);
    }
    // Left in, its slack of 0 would cap the least slack at 0 and count as a candidate under a
    // positive threshold.
    d[t] = std::numeric_limits<double>::infinity();  // not a condition
    double least = d[0];
    std::uint64_t violated = 0;
    for (std::size_t s = 0; s < types; ++s) {
        least = d[s] < least ? d[s] : least;
        violated += d[s] < 0.0 ? 1U : 0U;
    }
    f.pairs += types - 1;
    f.violated += violated;
    f.least_slack = std::min(f.least_slack, least);
    if (!(least < options.candidate_slack)) return;

    below.clear();
    const IncentivePair* known = known_begin;
    for (std::size_t s = 0; s < types; ++s) {
        if (!(d[s] < options.candidate_slack)) continue;
        while (known != known_end && known->other < s) ++known;
        // s and known->other both ascend, so one walk merges the two lists. Known conditions drop
        // out before the cap below and use up none of its places.
        if (known != known_end && known->other == s) continue;
        below.push_back({d[s], s});
    }
    // Ties in slack go to the smaller index, so the choice is deterministic, and the survivors are
    // put back in order of other. With per_type 2 and slacks -0.1, -0.5, -0.3 for others 3, 7, 9,
    // the list becomes 7, 9.
    if (below.size() > options.per_type) {
        const auto by_slack = [](const Candidate& a, const Candidate& b) {
            return a.slack < b.slack || (a.slack == b.slack && a.other < b.other);
        };
        std::nth_element(below.begin(),
                         below.begin() + static_cast<std::ptrdiff_t>(options.per_type), below.end(),
                         by_slack);
        below.resize(options.per_type);
        std::sort(below.begin(), below.end(),
                  [](const Candidate& a, const Candidate& b) { return a.other < b.other; });
    }
    for (const Candidate& c : below) f.candidates.push_back({t, c.other});
}

// The husband classes [first, last): each class's row of the table, then
// the types of that class in grid order.
void scan_classes(const ClassUtilityTables& tables, int wife_classes, int first, int last,
                  const std::vector<IncentivePair>& known, const std::vector<std::size_t>& starts,
                  const PairScanOptions& options, Findings& f) {
    std::vector<double> slack(tables.types());
    std::vector<Candidate> below;
    // Husband classes count from 1 and types from 0: with 10 wife classes, class 3 starts at type
    // 20.
    std::size_t t = static_cast<std::size_t>(first - 1) * static_cast<std::size_t>(wife_classes);
    for (int i = first; i <= last; ++i) {
        const double* husband_row = tables.husband_terms(i);
        for (int j = 1; j <= wife_classes; ++j, ++t) {
            scan_type(tables, t, husband_row, tables.wife_terms(j), known.data() + starts[t],
                      known.data() + starts[t + 1], options, slack, below, f);
        }
    }
}

}  // namespace

PairScan scan_all_pairs(const TypeGrid& economy, const double* x,
                        const std::vector<IncentivePair>& known, const PairScanOptions& options) {
    const std::size_t types = economy.types();
    std::vector<Bundle> bundles(types);
    for (std::size_t s = 0; s < types; ++s) bundles[s] = {x[3 * s], x[3 * s + 1], x[3 * s + 2]};
    const int classes = economy.husband_classes();
    unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, which becomes 1 here. Threads beyond the number of
    // husband classes would have no class to scan: 16 cores and 10 classes give 10.
    threads = std::clamp(threads, 1U, static_cast<unsigned>(std::max(classes, 1)));
    const ClassUtilityTables tables(
        economy, std::move(bundles), threads,
        [](unsigned blocks, const auto& work) { run_blocks(blocks, work); });
    const std::vector<std::size_t> starts = first_condition_of(known, types);
    std::vector<Findings> parts(threads);
    run_blocks(threads, [&](unsigned w) {
        const ClassBlock block = class_block(classes, w, threads);
        scan_classes(tables, economy.wife_classes(), block.first, block.last, known, starts,
                     options, parts[w]);
    });

    PairScan scan;
    for (Findings& part : parts) {
        scan.pairs += part.pairs;
        scan.violated += part.violated;
        scan.least_slack = std::min(scan.least_slack, part.least_slack);
        scan.candidates.insert(scan.candidates.end(), part.candidates.begin(),
                               part.candidates.end());
    }
    return scan;
}

}  // namespace coupletax
