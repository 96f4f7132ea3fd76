// The report on an allocation of an economy with a participation margin
// (docs/participation.md):
//     coupletax-report --model ECONOMY.toml OPTIMUM.csv [--compare OTHER.csv]
//                      [--csv OUT] [--json OUT]
// OPTIMUM.csv is coupletax-optimum's CSV for such an economy: per type a
// working wife's bundle, per husband class a non-working wife's bundle
// (repeated on each of the class's rows).  The bundles are read back as the
// doubles written and verified again with the model's own valuations; the
// figures of the file (the shares) are held against the bundles' own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/participation_classes.hpp"
#include "analysis/verification.hpp"
#include "model/participation_grid.hpp"

namespace coupletax {

struct ParticipationCsv {
    bool ok = false;
    ParticipationGrid allocation;
    std::vector<double> stated_share;  // the file's working_share per type
    std::string error;  // one line: "LABEL:LINE: problem", or the other economy's name
};

// Reads the optimum's CSV for `economy` (which has a wife's cost): the line
//     # economy <name> hash <hash> participation <law> mean <m> scale <s>
// (the economy's own), the header, one row per type in grid order with the
// economy's wages and masses, and then only comment lines ("# ...").
ParticipationCsv read_participation_csv(std::string_view text, std::string_view label,
                                        const Economy& economy);

// The figures of one type: its working share, participation tax rate,
// working wife's marginal wedge and the share's elasticity
// (model/participation_grid.hpp), and the linear benchmark's share and rate.
// The rate and the wedge are NaN where the wife earns less than
// EARNING_FLOOR in the working bundle (she works no hours there).
struct ParticipationTypeFigures {
    int husband_class;
    int wife_class;
    double share;
    double tax_rate;
    double wedge;
    double elasticity;
    double benchmark_share;
    double benchmark_tax_rate;
};

// A file's shares may differ from the bundles' own by at most this (the
// optimum writes each share from the same bundles with the same function).
inline constexpr double STATED_SHARE_TOLERANCE = 1e-12;

struct ParticipationAnalysis {
    ParticipationBenchmark benchmark;
    double required = 0.0;  // revenue x total mass
    double budget = 0.0;    // participation_budget: each bundle with its share
    // The incentive conditions among the working bundles (the types' grid)
    // and among the non-working ones (one class per husband class), each
    // under the economy's scope and the economy file's tolerances.
    Verification working;
    Verification idle;
    bool budget_short = false;  // below the requirement by more than ECONOMY_FILE_TOLERANCE
    // Shares of the file that are not the bundles' own: one line each.
    std::vector<std::string> share_mismatches;
    double welfare = 0.0;  // participation_welfare
    double wives_working = 0.0;
    double benchmark_wives_working = 0.0;
    std::vector<ClassParticipation> classes;  // per husband class
    std::vector<ParticipationTypeFigures> types;
    bool verified() const {
        return working.verified() && idle.verified() && !budget_short && share_mismatches.empty();
    }
};

ParticipationAnalysis analyse_participation(const ParticipationCsv& file);

// The welfare over the economy's linear benchmark.
inline double welfare_gain(const ParticipationAnalysis& a) {
    return a.welfare - a.benchmark.welfare;
}

// A second allocation of the same economy to hold the first against, as
// for an economy without the margin (analysis/allocation_report.hpp): its
// analysis, its name, and the first's gain over the benchmark over OTHER's
// (NaN when OTHER gains nothing or a gain is undefined).
struct ParticipationComparison {
    ParticipationAnalysis other;
    std::string label;
    double gain_share = 0.0;
};

ParticipationComparison compare_participation(const ParticipationAnalysis& first,
                                              ParticipationAnalysis other, std::string label);

// The summary (UTF-8 text), the per-type figures as CSV, the page and the
// JSON export; with a comparison the summary and the page add OTHER's
// verdict, welfare and the gain share, the export a "compare" object.
std::string render_participation_report(const ParticipationAnalysis& a, const ParticipationGrid& g,
                                        const std::string& file_label,
                                        const ParticipationComparison* comparison = nullptr);
std::string participation_figures_csv(const ParticipationAnalysis& a, const ParticipationGrid& g);
// The page: the findings, heatmaps of the shares and the participation tax
// rates over the type grid, and the class means of working wives'
// participation tax rate and marginal wedge against the husband's wage.
std::string render_participation_html(const ParticipationAnalysis& a, const ParticipationGrid& g,
                                      const std::string& file_label,
                                      const ParticipationComparison* comparison = nullptr);
std::string render_participation_json(const ParticipationAnalysis& a, const ParticipationGrid& g,
                                      std::string_view file_label,
                                      const ParticipationComparison* comparison = nullptr);

}  // namespace coupletax
