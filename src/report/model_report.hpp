// The report on an allocation of an economy file:
//     coupletax-report --model ECONOMY.toml RESULT.csv [--compare OTHER.csv]
// RESULT is an allocation CSV for that economy (the optimum's or a
// regime's), OTHER another of the same economy.  The file must name
// the same economy (name and hash of the economy file's bytes); the
// allocation is verified under the economy's own rules and its figures set
// against the economy's own linear benchmark.
#pragma once

#include <string>
#include <string_view>

#include "analysis/economy_analysis.hpp"

namespace coupletax {

// A second allocation of the same economy to hold the first against.
struct EconomyComparison {
    TypeGrid allocation;
    EconomyAnalysis other;
    std::string label;
    // The first allocation's gain over the benchmark over OTHER's; NaN when
    // OTHER gains nothing or a gain is undefined.
    double gain_share = 0.0;
};

EconomyComparison compare_economy_allocations(const EconomyAnalysis& first,
                                              TypeGrid other_allocation, EconomyAnalysis other,
                                              std::string label);

// The summary's text (UTF-8).
std::string render_economy_report(const EconomyAnalysis& a, const TypeGrid& g,
                                  const std::string& file_label,
                                  const EconomyComparison* comparison = nullptr);

// The page (one self-contained HTML file) of the same.
std::string render_economy_html(const EconomyAnalysis& a, const TypeGrid& g,
                                const std::string& file_label,
                                const EconomyComparison* comparison = nullptr);

// The JSON export: the built-in report's keys (render_json), with the
// economy, its benchmark and its requirement under "economy".
std::string render_economy_json(const EconomyAnalysis& a, const TypeGrid& g,
                                std::string_view file_label,
                                const EconomyComparison* comparison = nullptr);

}  // namespace coupletax
