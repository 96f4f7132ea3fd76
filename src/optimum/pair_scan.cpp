#include "optimum/pair_scan.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "analysis/parallel_blocks.hpp"
#include "model/household.hpp"
#include "model/preferences.hpp"

namespace coupletax {

namespace {

constexpr double NEVER = -std::numeric_limits<double>::infinity();

// One spouse's term of the utility (hours_term, as the model's utility
// takes it) for every (class, bundle): row k - 1 holds the term of every
// bundle at the wage of class k, -infinity where the hours lie outside
// [0, 0.99].
std::vector<double> spouse_table(const Preferences& preferences, const SpousePreferences& spouse,
                                 const std::vector<double>& wages, const double* x,
                                 std::size_t types, std::size_t part) {
    const std::size_t classes = wages.size() - 1;
    std::vector<double> table(classes * types);
    for (std::size_t k = 0; k < classes; ++k) {
        for (std::size_t s = 0; s < types; ++s) {
            const double hours = x[3 * s + part] / wages[k + 1];
            table[k * types + s] = hours > MAX_HOURS || hours < 0.0
                                       ? NEVER
                                       : hours_term(preferences.family, spouse, hours).value;
        }
    }
    return table;
}

struct Tables {
    std::size_t husband_classes = 0;
    std::size_t wife_classes = 0;
    std::size_t types = 0;
    std::vector<double> husband;  // husband classes x types
    std::vector<double> wife;     // wife classes x types
    std::vector<double> consumption;
};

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
void scan_type(const Tables& tables, std::size_t t, const double* husband_row,
               const IncentivePair* known_begin, const IncentivePair* known_end,
               const PairScanOptions& options, std::vector<double>& slack,
               std::vector<Candidate>& below, Findings& f) {
    const std::size_t types = tables.types;
    const double* wife_row = tables.wife.data() + (t % tables.wife_classes) * types;
    const double* consumption = tables.consumption.data();
    const double own = (husband_row[t] + wife_row[t]) + consumption[t];
    if (!std::isfinite(own)) return;  // no conditions for an infeasible own bundle
    double* d = slack.data();
    for (std::size_t s = 0; s < types; ++s) {
        d[s] = own - ((husband_row[s] + wife_row[s]) + consumption[s]);
    }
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
        if (known != known_end && known->other == s) continue;
        below.push_back({d[s], s});
    }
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
void scan_classes(const Tables& tables, std::size_t first, std::size_t last,
                  const std::vector<IncentivePair>& known, const std::vector<std::size_t>& starts,
                  const PairScanOptions& options, Findings& f) {
    std::vector<double> slack(tables.types);
    std::vector<Candidate> below;
    for (std::size_t i = first; i < last; ++i) {
        const double* husband_row = tables.husband.data() + i * tables.types;
        for (std::size_t j = 0; j < tables.wife_classes; ++j) {
            const std::size_t t = i * tables.wife_classes + j;
            scan_type(tables, t, husband_row, known.data() + starts[t],
                      known.data() + starts[t + 1], options, slack, below, f);
        }
    }
}

}  // namespace

PairScan scan_all_pairs(const TypeGrid& economy, const double* x,
                        const std::vector<IncentivePair>& known, const PairScanOptions& options) {
    Tables tables;
    const Preferences& preferences = economy.preferences;
    tables.husband_classes = static_cast<std::size_t>(economy.husband_classes());
    tables.wife_classes = static_cast<std::size_t>(economy.wife_classes());
    tables.types = economy.types();
    tables.husband =
        spouse_table(preferences, preferences.husband, economy.husband_wage, x, tables.types, 1);
    tables.wife =
        spouse_table(preferences, preferences.wife, economy.wife_wage, x, tables.types, 2);
    tables.consumption.resize(tables.types);
    for (std::size_t s = 0; s < tables.types; ++s) {
        const double c = x[3 * s];
        tables.consumption[s] = c < MIN_CONSUMPTION ? NEVER : std::log(c);
    }
    const std::vector<std::size_t> starts = first_condition_of(known, tables.types);

    unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1U,
                         static_cast<unsigned>(std::max<std::size_t>(tables.husband_classes, 1)));
    std::vector<Findings> parts(threads);
    const std::size_t classes = tables.husband_classes;
    run_blocks(threads, [&](unsigned w) {
        const std::size_t first = classes * w / threads;
        const std::size_t last = classes * (w + 1) / threads;
        scan_classes(tables, first, last, known, starts, options, parts[w]);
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
