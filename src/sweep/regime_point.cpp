/*
 * Puts a tax regime's figures into a point's row, in two builds chosen by COUPLETAX_SWEEP_REGIMES.
 * With it, read_sweep_regime checks the regime and fixes the names of the extra columns once for
 * the sweep, and add_regime_figures later evaluates or optimises the regime for one point and
 * fills those columns. The two build the bracket names separately, so a change to a name in one
 * has to be made in the other. Without it, the same functions exist but reading a regime gives an
 * error.
 */
#include "sweep/regime_point.hpp"

#include <cmath>
#include <ostream>

#include "output/printable_name.hpp"
#include "sweep/participation_point.hpp"

#ifdef COUPLETAX_SWEEP_REGIMES
#include "analysis/format.hpp"
#include "regime/comparison.hpp"
#include "regime/evaluate.hpp"
#include "regime/optimise.hpp"
#include "regime/regime_file.hpp"
#endif

namespace coupletax {

#ifdef COUPLETAX_SWEEP_REGIMES

namespace {

// Works from the text held in the sweep and does not open the file again, so every point uses the
// same regime even if the file changes during a run. The path only supplies the label for messages
// and the stem handed over as a name.
RegimeFile parse_sweep_regime(const Sweep& sweep) {
    return parse_regime(sweep.regime_text, printable_label(sweep.regime_file.string()),
                        sweep.regime_file.stem().string());
}

// The columns of a schedule's brackets: "regime_rate_1", ...,
// "regime_threshold_1", ...; for a schedule by gender each spouse's
// ("regime_husband_rate_1", ..., "regime_wife_threshold_1", ...).
void add_bracket_columns(std::vector<std::string>& columns, const std::string& spouse,
                         const Brackets& brackets) {
    // A schedule of n brackets has n rates but n - 1 thresholds between them: three brackets give
    // rate_1 to rate_3 and threshold_1 to threshold_2. Names count from 1, the vectors in
    // set_brackets from 0.
    for (int k = 1; k <= brackets.count(); ++k) {
        columns.push_back("regime_" + spouse + "rate_" + std::to_string(k));
    }
    for (int k = 1; k < brackets.count(); ++k) {
        columns.push_back("regime_" + spouse + "threshold_" + std::to_string(k));
    }
}

// Must build the same keys as add_bracket_columns. They agree as long as the evaluated schedule
// has as many brackets as the one in the regime file, from which the columns were counted.
void set_brackets(nlohmann::ordered_json& row, const std::string& spouse,
                  const Brackets& brackets) {
    for (int k = 1; k <= brackets.count(); ++k) {
        row["regime_" + spouse + "rate_" + std::to_string(k)] =
            brackets.rates[static_cast<std::size_t>(k - 1)];
    }
    for (int k = 1; k < brackets.count(); ++k) {
        row["regime_" + spouse + "threshold_" + std::to_string(k)] =
            brackets.thresholds[static_cast<std::size_t>(k - 1)];
    }
}

// JSON has no NaN or infinity, so such a value becomes null, which is also how a row marks a
// figure it lacks.
nlohmann::ordered_json number(double value) {
    if (!std::isfinite(value)) return nullptr;
    return value;
}

}  // namespace

bool sweeps_take_regimes() { return true; }

// The columns are set only when both checks pass; on an error sweep.regime_columns is left as it
// was.
std::string read_sweep_regime(Sweep& sweep) {
    const RegimeFile file = parse_sweep_regime(sweep);
    if (!file.ok) return "the regime: " + printable_label(file.error);
    if (sweep_has_participation(sweep)) {
        return "regime: the base economy has a participation margin, which a tax regime's "
               "couples' choice does not model";
    }
    const Regime& regime = file.regime;
    sweep.regime_columns = {"regime_welfare", "regime_consumption_equivalent",
                            "regime_share",   "regime_gaining",
                            "regime_losing",  "regime_verified",
                            "regime_transfer"};
    if (regime.gender_based) {
        add_bracket_columns(sweep.regime_columns, "husband_", regime.schedule.husband);
        add_bracket_columns(sweep.regime_columns, "wife_", regime.schedule.wife);
    } else {
        // A schedule that is not by gender is read from the husband's brackets alone, here and
        // when the row is filled.
        add_bracket_columns(sweep.regime_columns, "", regime.schedule.husband);
    }
    return "";
}

void add_regime_figures(nlohmann::ordered_json& row, const Sweep& sweep, const Economy& economy,
                        const LinearBenchmark& benchmark, double optimum_welfare,
                        std::ostream& out) {
    // The bytes were read and checked with the sweep file.
    const Regime regime = parse_sweep_regime(sweep).regime;
    RegimeEvaluation evaluation;
    if (sweep.optimise_regime) {
        OptimiseOptions options;
        options.threads = 1;
        evaluation = optimise_regime(economy, regime, options).best;
    } else {
        evaluation = evaluate_regime(economy, regime.schedule, regime.balance);
    }
    Comparison comparison;
    comparison.benchmark = benchmark;
    comparison.benchmark_welfare = welfare_of(benchmark.allocation);
    // Left unset for a point that did not solve, so the comparison has no optimum to measure
    // against and the share ends as null in the row and "-" in the log line.
    if (std::isfinite(optimum_welfare)) comparison.optimum_welfare = optimum_welfare;
    const ComparisonRow figures =
        regime_row(regime.name, base_name(regime.schedule.base), regime.schedule.husband.count(),
                   evaluation, comparison);
    row["regime_welfare"] = number(figures.welfare);
    row["regime_consumption_equivalent"] = number(figures.consumption_equivalent);
    row["regime_share"] = number(figures.share);
    row["regime_gaining"] = figures.gains.gaining;
    row["regime_losing"] = figures.gains.losing;
    row["regime_verified"] = figures.verified;
    // The transfer and the brackets below come from the evaluated schedule and not from the regime
    // file, so after optimising they show the schedule that was found.
    row["regime_transfer"] = evaluation.schedule.transfer;
    if (regime.gender_based) {
        set_brackets(row, "husband_", evaluation.schedule.husband);
        set_brackets(row, "wife_", evaluation.schedule.wife);
    } else {
        set_brackets(row, "", evaluation.schedule.husband);
    }
    out << "regime " << regime.name << (sweep.optimise_regime ? " (optimised)" : "") << ": welfare "
        << format_fixed(figures.welfare, 6) << ", share of the optimum's gain "
        << (std::isfinite(figures.share) ? format_fixed(figures.share, 4) : std::string("-"))
        << (figures.verified ? "" : " (NOT verified: all pairs, budget)") << '\n';
}

#else

bool sweeps_take_regimes() { return false; }

std::string read_sweep_regime(Sweep&) {
    return "regime: this coupletax-sweep was built without tax regimes (coupletax-regime needs "
           "NLopt; Debian: libnlopt-cxx-dev)";
}

// Does nothing, but has to exist so that solve_point links in this build too.
void add_regime_figures(nlohmann::ordered_json&, const Sweep&, const Economy&,
                        const LinearBenchmark&, double, std::ostream&) {}

#endif

}  // namespace coupletax
