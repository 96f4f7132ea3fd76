/*
 * Solves one point whose economy has a participation margin and fills a row as far as the run got.
 * An infeasible run returns with its reason alone, and a run without a solution vector stops after
 * the benchmark and the solver's figures. The allocation file is written last and only for a
 * solved point, so a write error can still turn the row to failed.
 */
#include "sweep/participation_point.hpp"

#include <cmath>
#include <ostream>

#include "economy_file/economy_file.hpp"
#include "optimum/participation_run.hpp"
#include "sweep/sweep_folder.hpp"

namespace coupletax {

// Parses the base text afresh at each call; a base that the reader refuses counts as having no
// participation margin.
bool sweep_has_participation(const Sweep& sweep) {
    const EconomyFile base = parse_economy(sweep.economy_text, sweep.economy_file.string());
    return base.ok && base.economy.wife_cost.has_value();
}

const std::vector<std::string>& participation_columns() {
    static const std::vector<std::string> columns{
        "participation_tax_poorest", "participation_tax_richest", "participation_tax_fall"};
    return columns;
}

namespace {

// JSON has no NaN or infinity, so either becomes null, an empty field.
nlohmann::ordered_json number(double value) {
    if (!std::isfinite(value)) return nullptr;
    return value;
}

}  // namespace

Row solve_participation_point(const Sweep& sweep, const std::filesystem::path& folder,
                              std::size_t point, const PointEconomy& economy,
                              const PointContext& context, std::ostream& out) {
    const ParticipationRun run = compute_participation_optimum(
        economy.economy, economy.request.scope, economy.request.solver);
    Row row = empty_row(sweep, context);
    if (!run.infeasible.empty()) {
        row["status"] = "failed";
        row["reason"] = run.infeasible;
        return row;
    }
    out << participation_summary(run);
    row["status"] = run.succeeded() ? "solved" : "failed";
    // Convergence decides the wording: only a converged point is blamed on the check.
    if (!run.succeeded()) {
        row["reason"] = run.solution.converged
                            ? "the solver's point does not verify: " + run.check.first_violation
                            : "the solver did not converge (" + run.solution.status + ")";
    }
    row["benchmark_husband_rate"] = run.benchmark.husband_rate;
    row["benchmark_wife_rate"] = run.benchmark.wife_rate;
    row["benchmark_welfare"] = number(run.benchmark.welfare);
    row["solver_status"] = run.solution.status;
    row["iterations"] = run.solution.iterations;
    row["seconds"] = run.solution.seconds;
    // Everything below reads the allocation or the multipliers, which need a solution.
    if (run.solution.x.empty()) return row;
    row["optimum_welfare"] = number(run.welfare);
    row["welfare_gain"] = number(run.welfare - run.benchmark.welfare);
    row["marginal_value_of_funds"] = number(run.solution.row_multipliers.front());
    row["wife_participation"] = number(working_share_overall(run.allocation));
    row["binding_conditions"] = run.check.binding_working + run.check.binding_idle;
    const std::vector<double> rates = working_wives_tax_by_class(run.allocation);
    row["participation_tax_poorest"] = number(rates.front());
    row["participation_tax_richest"] = number(rates.back());
    // Positive when the rate falls as the husband's class rises: 0.30 in the first class and 0.12
    // in the last give 0.18.
    row["participation_tax_fall"] = number(rates.front() - rates.back());
    if (run.succeeded()) {
        const std::filesystem::path file = point_path(folder, point, PointFile::allocation);
        // On a write error the figures stay in the row; only the status and the reason change.
        if (std::string error = write_file(file, participation_csv(run)); !error.empty()) {
            out << "coupletax-sweep: " << error << '\n';
            row["status"] = "failed";
            row["reason"] = error;
        }
    }
    return row;
}

}  // namespace coupletax
