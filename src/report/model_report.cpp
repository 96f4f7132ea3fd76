#include "report/model_report.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/allocation_csv.hpp"
#include "analysis/format.hpp"
#include "output/input_file.hpp"
#include "report/report.hpp"
#include "result_file/result_writer.hpp"
#if defined(COUPLETAX_HAVE_ECONOMY_FILE)
#include "economy_file/economy_file.hpp"
#endif

namespace coupletax {

namespace {

constexpr const char* PROGRAM = "coupletax-report";

std::string correlation_text(double r) { return std::isnan(r) ? "—" : format_fixed(r, 3); }

std::string scope_words(IncentiveScope scope) {
    return scope == IncentiveScope::all_pairs ? "all pairs" : "neighbours";
}

std::string percent(double share) { return format_fixed(100.0 * share, 1) + " %"; }

}  // namespace

std::string render_economy_report(const EconomyAnalysis& a, const TypeGrid& g,
                                  const std::string& file_label) {
    std::ostringstream out;
    const Verification& v = a.verification;
    out << "economy: " << g.name << " (" << g.hash << "), " << g.husband_classes() << " x "
        << g.wife_classes() << " couple types, " << format_general(g.total_mass(), 6)
        << " couples, incentive conditions between " << scope_words(g.scope) << '\n';
    out << "file: " << printable_label(file_label) << '\n';
    out << "verification: " << (v.verified() ? "passed" : "FAILED") << " (" << v.feasible_bundles
        << " bundles feasible, " << v.conditions_checked << " conditions, " << v.conditions_violated
        << " violated, " << v.conditions_binding << " binding, largest envy "
        << format_general(v.largest_envy, 3) << ")\n";
    for (std::size_t k = 0; k < v.violations.size() && k < VIOLATIONS_SHOWN; ++k) {
        out << "  " << v.violations[k].description << '\n';
    }
    out << "budget: raises " << format_fixed(v.budget, 6) << " (required "
        << format_fixed(g.revenue * g.total_mass(), 6) << "; the benchmark raises "
        << format_fixed(a.benchmark_budget, 6) << ")\n";
    out << "benchmark: linear tax, husband " << format_fixed(100.0 * a.benchmark.husband_rate, 0)
        << " %, wife " << format_fixed(100.0 * a.benchmark.wife_rate, 0) << " %, transfer "
        << format_fixed(a.benchmark.transfer, 6) << ", welfare "
        << format_fixed(a.benchmark_welfare, 6) << '\n';
    out << "welfare: " << format_fixed(a.welfare, 8) << " (gain over the benchmark "
        << format_signed(a.gain, 8) << ")\n";
    const Participation& p = a.participation;
    out << "participation: both work in " << p.both << " types, the husband only in "
        << p.husband_only << ", the wife only in " << p.wife_only << ", neither in " << p.neither
        << "; wives work in " << percent(a.wives_working) << " of couples, husbands in "
        << percent(a.husbands_working) << '\n';
    out << "wife's wedge: rank correlation with her husband's income "
        << correlation_text(a.jointness.wife.rank_correlation) << " over "
        << a.jointness.wife.workers
        << " working wives; steps along her husband's classes: " << a.jointness.wife.steps.fall
        << " fall, " << a.jointness.wife.steps.rise << " rise, " << a.jointness.wife.steps.stay
        << " stay\n";
    out << "husband's wedge: rank correlation with his wife's income "
        << correlation_text(a.jointness.husband.rank_correlation) << " over "
        << a.jointness.husband.workers << " working husbands\n";
    out << "pooling: " << a.pooling.distinct_bundles << " distinct bundles, "
        << a.pooling.pooled_types() << " types share one\n";
    out << "binding conditions towards lower types " << a.binding_lower << ", higher "
        << a.binding_higher << ", mixed " << a.binding_mixed << "; pairs sharing a bundle "
        << a.binding_map.pooled << '\n';
    return out.str();
}

int run_model_report(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err) {
    std::string model;
    std::string result;
    std::string html;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        if (arguments[k] == "--model" && k + 1 < arguments.size() && model.empty()) {
            model = arguments[++k];
        } else if (arguments[k] == "--html" && k + 1 < arguments.size() && html.empty()) {
            html = arguments[++k];
        } else if (result.empty() && !arguments[k].empty() && arguments[k][0] != '-') {
            result = arguments[k];
        } else {
            err << PROGRAM << ": with --model the arguments are --model ECONOMY.toml RESULT.csv\n";
            return REPORT_UNUSABLE_INPUT;
        }
    }
    if (model.empty() || result.empty()) {
        err << PROGRAM << ": with --model the arguments are --model ECONOMY.toml RESULT.csv\n";
        return REPORT_UNUSABLE_INPUT;
    }
#if defined(COUPLETAX_HAVE_ECONOMY_FILE)
    const EconomyFile economy = read_economy_file(model);
    if (!economy.ok) {
        err << PROGRAM << ": " << economy.error << '\n';
        return REPORT_UNUSABLE_INPUT;
    }
    if (economy.economy.wife_cost) {
        // Two bundles per type: coupletax-optimum's summary and CSV carry the
        // shares and the participation tax rates (docs/participation.md).
        err << PROGRAM << ": " << printable_label(model)
            << ": an economy with a participation margin has two bundles per type; its figures "
               "are in coupletax-optimum's summary and CSV (docs/participation.md)\n";
        return REPORT_UNUSABLE_INPUT;
    }
    const InputFile csv = read_input_file(result, MAX_ALLOCATION_CSV_BYTES);
    if (!csv.ok) {
        err << PROGRAM << ": " << printable_label(result) << ": " << csv.problem << '\n';
        return REPORT_UNUSABLE_INPUT;
    }
    const AllocationCsv file =
        read_allocation_csv(csv.bytes, printable_label(result), economy.economy);
    if (!file.ok) {
        err << PROGRAM << ": " << file.error << '\n';
        return REPORT_UNUSABLE_INPUT;
    }
    const EconomyAnalysis analysis = analyse_economy_allocation(file.allocation);
    if (!html.empty()) {
        // Never over one of the files the run reads.
        std::error_code ignored;
        for (const std::string& input : {model, result}) {
            if (std::filesystem::equivalent(html, input, ignored)) {
                err << PROGRAM << ": " << printable_label(html)
                    << ": refusing to write the HTML page over an input\n";
                return REPORT_UNUSABLE_INPUT;
            }
        }
        const std::string page = render_economy_html(analysis, file.allocation, result);
        if (write_text_file(page, html.c_str()) != WriteError::none) {
            err << PROGRAM << ": " << printable_label(html) << ": cannot write the HTML page\n";
            return REPORT_UNUSABLE_INPUT;
        }
    }
    out << render_economy_report(analysis, file.allocation, result);
    out.flush();
    if (!out) {
        err << PROGRAM << ": cannot write the summary to standard output\n";
        return REPORT_UNUSABLE_INPUT;
    }
    return analysis.verification.verified() ? REPORT_VERIFIED : REPORT_FAILED_VERIFICATION;
#else
    (void)out;
    err << PROGRAM << ": " << printable_label(model)
        << ": economy files need toml++, which this build was made without\n";
    return REPORT_UNUSABLE_INPUT;
#endif
}

}  // namespace coupletax
