// The report on an allocation of an economy file:
//     coupletax-report --model ECONOMY.toml RESULT.csv
// RESULT is the CSV the optimum writes for that economy.  The file must name
// the same economy (name and hash of the economy file's bytes); the
// allocation is verified under the economy's own rules and its figures set
// against the economy's own linear benchmark.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "analysis/economy_analysis.hpp"

namespace coupletax {

// The summary's text (UTF-8).
std::string render_economy_report(const EconomyAnalysis& a, const TypeGrid& g,
                                  const std::string& file_label);

// The page (one self-contained HTML file) of the same.
std::string render_economy_html(const EconomyAnalysis& a, const TypeGrid& g,
                                const std::string& file_label);

// The whole tool with --model (and --html OUT.html for the page): status 0 verified, 1 failed
// verification, 2 an unusable economy file or result (one line on `err`: the file, the line and the
// key, or the other economy's name).
int run_model_report(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err);

}  // namespace coupletax
