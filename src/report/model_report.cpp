/*
 * Turns a finished analysis of an economy's allocation into plain text, one topic after another,
 * and pairs two analyses for a comparison. The renderer takes its figures from the analysis and
 * the grid it is given, so both must describe the same allocation; it adds only scaling, rounding
 * and the wording of who gains. compare_economy_allocations builds the optional last part: it
 * divides the two gains and takes over the other analysis, which the renderer then reads through a
 * pointer that may be null.
 */
#include "report/model_report.hpp"

#include <cmath>
#include <sstream>

#include "analysis/format.hpp"
#include "report/gains.hpp"
#include "report/report.hpp"
#include "report/view.hpp"

namespace coupletax {

namespace {

// A correlation that is not defined arrives as NaN and is shown as a dash, so no "nan" reaches the
// text.
std::string correlation_text(double r) { return std::isnan(r) ? "—" : format_fixed(r, 3); }

// Each scope other than all_pairs reads as "neighbours", so a further enumerator would need its
// own words here.
std::string scope_words(IncentiveScope scope) {
    return scope == IncentiveScope::all_pairs ? "all pairs" : "neighbours";
}

// Takes a fraction, not a percentage: 0.256 becomes "25.6 %".
std::string percent(double share) { return format_fixed(100.0 * share, 1) + " %"; }

}  // namespace

std::string render_economy_report(const EconomyAnalysis& a, const TypeGrid& g,
                                  const std::string& file_label,
                                  const EconomyComparison* comparison) {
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
    // The cap shortens only this list; conditions_violated in the line above is still the full
    // count from the verification.
    for (std::size_t k = 0; k < v.violations.size() && k < VIOLATIONS_SHOWN; ++k) {
        out << "  " << v.violations[k].description << '\n';
    }
    // g.revenue is multiplied by the total mass to stand on the same footing as v.budget: a
    // revenue of 0.1 with a mass of 2 is printed as 0.200000.
    out << "budget: raises " << format_fixed(v.budget, 6) << " (required "
        << format_fixed(g.revenue * g.total_mass(), 6) << "; the benchmark raises "
        << format_fixed(a.benchmark_budget, 6) << ")\n";
    out << "benchmark: linear tax, husband " << format_fixed(100.0 * a.benchmark.husband_rate, 0)
        << " %, wife " << format_fixed(100.0 * a.benchmark.wife_rate, 0) << " %, transfer "
        << format_fixed(a.benchmark.transfer, 6) << ", welfare "
        << format_fixed(a.benchmark_welfare, 6) << '\n';
    out << "welfare: " << format_fixed(a.welfare, 8) << " (gain over the benchmark "
        << format_signed(a.gain, 8) << ")\n";
    // With NaN the whole line is left out rather than printed with a dash.
    if (!std::isnan(a.consumption_equivalent)) {
        out << "consumption equivalent: the gain is worth "
            << format_signed(100.0 * a.consumption_equivalent, 3)
            << " % of every couple's benchmark consumption\n";
    }
    for (const std::string& line :
         wrap_words("who gains: " + gains_sentence(distribute_gains(a.figures), "types"), 80)) {
        out << line << '\n';
    }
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
    // A null pointer means that no other file was given, and the report ends with the binding
    // conditions.
    if (comparison != nullptr) {
        const EconomyAnalysis& o = comparison->other;
        out << "compared with: " << printable_label(comparison->label) << ", verification "
            << (o.verification.verified() ? "passed" : "FAILED") << ", welfare "
            << format_fixed(o.welfare, 8) << " (gain over the benchmark "
            << format_signed(o.gain, 8) << ")\n";
        // gain_share is NaN when the other file has no gain to divide by; otherwise a share of
        // 0.95 reads "95.0 %".
        out << "gain share: " << printable_label(file_label) << " reaches "
            << (std::isnan(comparison->gain_share)
                    ? std::string("—")
                    : format_fixed(100.0 * comparison->gain_share, 1) + " %")
            << " of the other file's gain over the benchmark\n";
    }
    return out.str();
}

EconomyComparison compare_economy_allocations(const EconomyAnalysis& first,
                                              TypeGrid other_allocation, EconomyAnalysis other,
                                              std::string label) {
    EconomyComparison c;
    // The share is a plain ratio and is not clamped: gains of 0.03 and 0.04 give 0.75, a gain
    // above the other's gives more than 1, and opposite signs give a negative share. A gain of
    // exactly zero in the other file leaves no ratio, hence NaN.
    c.gain_share = other.gain != 0.0 ? first.gain / other.gain : std::nan("");
    // The grid, the analysis and the label were taken by value, so moving them hands their storage
    // to the result and leaves the caller's own copies alone.
    c.allocation = std::move(other_allocation);
    c.other = std::move(other);
    c.label = std::move(label);
    return c;
}

}  // namespace coupletax
