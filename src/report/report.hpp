// The report on an allocation of an economy: does it hold up (feasible,
// budget-balanced, free of incentives to mimic another type), and what tax
// system does it imply, set against the economy's linear benchmark (and
// another allocation of the same economy) side by side.  One pipeline for
// every economy (analysis/allocation_report.hpp): the program's result file
// is an allocation of the built-in economy, read at its six decimals, and
// its benchmark is the program's first stage; an economy file's allocation
// CSV is read at the solver's precision against that economy's benchmark.
//
// Everything is recomputed with the economy's wages and household model;
// nothing in the file is taken on trust beyond the numbers of its bundles.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/allocation_report.hpp"
#include "analysis/file_rules.hpp"
#include "model/builtin_economy.hpp"

namespace coupletax {

// Shows at most this many violations in the summary and the HTML page.
inline constexpr std::size_t VIOLATIONS_SHOWN = 10;

// The built-in economy's linear benchmark as the program's first stage
// leaves it (to the bit), analysed under the result file's rules; computed
// once.
const Benchmark& program_benchmark();

// The program's fixed tables as an allocation of the built-in economy,
// analysed at the result file's six decimals: the report on a result file,
// and its analysis without a benchmark.
Report make_report(const WageTables& wages, const Allocation& allocation,
                   const Benchmark& benchmark);
AllocationAnalysis analyse_allocation(const WageTables& wages, const Allocation& allocation);

// The terminal summary (UTF-8, laid out for 80 columns).
std::string render_text(const Report& report, std::string_view file_label,
                        const AllocationComparison* comparison = nullptr);

// A single self-contained HTML page: inline CSS and SVG, no scripts, no
// external resources.
std::string render_html(const Report& report, std::string_view file_label,
                        const AllocationComparison* comparison = nullptr);

// The JSON export: one object with the verdict, the summary figures and one
// object per type (the CSV export's columns as keys, null where a figure is
// undefined); with a comparison also "compare", the other file's summary
// figures and the share of its gain that this file reaches.
std::string render_json(const Report& report, std::string_view file_label,
                        const AllocationComparison* comparison = nullptr);

// Exit statuses of the report tool.
inline constexpr int REPORT_VERIFIED = 0;
inline constexpr int REPORT_FAILED_VERIFICATION = 1;
inline constexpr int REPORT_UNUSABLE_INPUT = 2;

// The whole tool: arguments without the program name.  A file named "-" is
// read from `in`.  The summary goes to `out`, messages to `err`; nothing
// reaches `out` unless the report is complete, and a summary that `out`
// does not take in full is an error (status 2, one line on `err`).
int run_report(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
               std::ostream& err);
// The same with standard input as `in`.
int run_report(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace coupletax
