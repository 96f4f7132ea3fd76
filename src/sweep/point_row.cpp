/*
 * Turns the outcome of a point into a flat JSON row and reads stored rows back. A row starts from
 * empty_row, which sets the figures to null, and later steps overwrite what the run can supply, so
 * a failed point keeps its columns. row_columns names the table's columns from the same lists. On
 * the way back, point_row accepts a stored row only if row_belongs finds the point's number and
 * its exact parameter values in it; otherwise the row counts as absent.
 */
#include "sweep/point_row.hpp"

#include <cmath>

#include "analysis/jointness.hpp"
#include "analysis/participation.hpp"
#include "analysis/pooling.hpp"
#include "analysis/type_figures.hpp"
#include "optimum/optimum_check.hpp"
#include "optimum/wedge_pattern.hpp"
#include "sweep/participation_point.hpp"
#include "sweep/sweep_folder.hpp"

namespace coupletax {

namespace {

// The figures after the parameters, in the table's order.
const std::vector<std::string>& figure_columns() {
    // Both empty_row and row_columns read this list, so a figure that is set in a row but not
    // named here would be missing from the table's columns and from the rows of points that stop
    // early.
    static const std::vector<std::string> columns{
        "status",
        "reason",
        "economy",
        "economy_hash",
        "benchmark_husband_rate",
        "benchmark_wife_rate",
        "benchmark_welfare",
        "optimum_welfare",
        "welfare_gain",
        "consumption_equivalent",
        "first_best_welfare",
        "marginal_value_of_funds",
        "wife_wedge_direction",
        "wife_lines_falling",
        "wife_lines_rising",
        "wife_lines_flat",
        "wife_lines_mixed",
        "wife_line_rank_correlation",
        "wife_wedge_falls",
        "wife_wedge_rises",
        "wife_wedge_stays",
        "wife_pooled_rank_correlation",
        "husband_wedge_direction",
        "husband_lines_falling",
        "husband_lines_rising",
        "husband_lines_flat",
        "husband_lines_mixed",
        "husband_line_rank_correlation",
        "husband_wedge_falls",
        "husband_wedge_rises",
        "husband_wedge_stays",
        "husband_pooled_rank_correlation",
        "husband_participation",
        "wife_participation",
        "distinct_bundles",
        "binding_conditions",
        "binding_between_distinct",
        "not_determined",
        "solver_status",
        "iterations",
        "seconds",
        "warm_start",
    };
    return columns;
}

// NaN as JSON's null, the row's empty field.
nlohmann::ordered_json number(double value) {
    // Infinities become null as well.
    if (!std::isfinite(value)) return nullptr;
    return value;
}

// Binding conditions between two types whose bundles differ as written: a
// condition between two types that share a bundle binds trivially.
int binding_between_distinct(const OptimumRun& run, const TypeGrid& written) {
    // `written` must hold the rounded figures, since the comparison below is exact. Consumptions
    // of 0.51234561 and 0.51234562 both round to 0.512346 and count as the same, while unrounded
    // they would make a pooled pair look distinct. One differing component of the three is enough
    // to count the condition.
    int count = 0;
    for (const IncentiveCondition& c : run.check.verification.binding) {
        const Bundle& own = written.bundle(c.i, c.j);
        const Bundle& other = written.bundle(c.p, c.q);
        if (own.consumption != other.consumption || own.husband_income != other.husband_income ||
            own.wife_income != other.wife_income) {
            ++count;
        }
    }
    return count;
}

// The mean of the lines' rank correlations where they are defined.
double mean_line_correlation(const SpouseJointness& j) {
    // Lines without a defined correlation count neither in the sum nor in the divisor: 1, NaN and
    // -0.5 give 0.5 / 2 = 0.25. With no defined line the result is NaN, which the row holds as
    // null.
    double sum = 0.0;
    int lines = 0;
    for (const double rho : j.line_correlation) {
        if (std::isfinite(rho)) {
            sum += rho;
            ++lines;
        }
    }
    return lines == 0 ? std::nan("") : sum / lines;
}

// The spouse's jointness figures; those the economy does not determine
// (jointness.hpp) are left empty and named in `not_determined`.
void add_jointness(Row& row, const char* spouse, const SpouseJointness& j,
                   std::string& not_determined) {
    const std::string s = spouse;
    // Blanks a column and adds its name to a list separated by spaces. The list is the caller's
    // and is shared by both spouses, so the second call appends to the names of the first.
    const auto undetermined = [&](const std::string& column) {
        row[column] = nullptr;
        not_determined += (not_determined.empty() ? "" : " ") + column;
    };
    row[s + "_wedge_direction"] = direction_name(j.direction);
    row[s + "_lines_falling"] = j.lines_falling;
    row[s + "_lines_rising"] = j.lines_rising;
    row[s + "_lines_flat"] = j.lines_flat;
    row[s + "_lines_mixed"] = j.lines_mixed;
    row[s + "_line_rank_correlation"] = number(mean_line_correlation(j));
    row[s + "_wedge_falls"] = j.steps.fall;
    row[s + "_wedge_rises"] = j.steps.rise;
    row[s + "_wedge_stays"] = j.steps.stay;
    // The blanking must come after the figures are set, or the assignments above would put the
    // undetermined values back. The line figures, the mean line correlation and the pooled
    // correlation each have their own flag, so one group can be empty while another is kept.
    if (!j.lines_determined) {
        for (const char* column :
             {"_wedge_direction", "_lines_falling", "_lines_rising", "_lines_flat", "_lines_mixed",
              "_wedge_falls", "_wedge_rises", "_wedge_stays"}) {
            undetermined(s + column);
        }
    }
    if (!j.line_correlations_determined) undetermined(s + "_line_rank_correlation");
    row[s + "_pooled_rank_correlation"] = number(j.rank_correlation);
    if (!j.pooled_determined) undetermined(s + "_pooled_rank_correlation");
}

}  // namespace

// Every row begins here. `context.values` must hold a value for each of the sweep's parameters, in
// the same order.
Row empty_row(const Sweep& sweep, const PointContext& context) {
    Row row;
    row["point"] = context.point;
    for (std::size_t k = 0; k < sweep.parameters.size(); ++k) {
        // Whole parameters are stored as integers, so a count is written as 10 and not as 10.0.
        if (sweep.parameters[k].kind == KeyKind::whole) {
            row[sweep.parameters[k].path] = static_cast<long long>(context.values[k]);
        } else {
            row[sweep.parameters[k].path] = context.values[k];
        }
    }
    for (const std::string& column : figure_columns()) row[column] = nullptr;
    for (const std::string& column : sweep.regime_columns) row[column] = nullptr;
    // These follow the loops above because their columns are in figure_columns and would be reset
    // to null. `warm_start` stays null when the context has none.
    row["economy"] = context.economy_name;
    row["economy_hash"] = context.economy_hash;
    if (context.warm_start) row["warm_start"] = *context.warm_start;
    return row;
}

std::vector<std::string> row_columns(const Sweep& sweep) {
    std::vector<std::string> columns{"point"};
    for (const SweepParameter& p : sweep.parameters) columns.push_back(p.path);
    columns.insert(columns.end(), figure_columns().begin(), figure_columns().end());
    // The participation columns stand between the common figures and the regime columns, and only
    // for a sweep whose base has that margin. The test parses the base economy again at each call.
    if (sweep_has_participation(sweep)) {
        columns.insert(columns.end(), participation_columns().begin(),
                       participation_columns().end());
    }
    columns.insert(columns.end(), sweep.regime_columns.begin(), sweep.regime_columns.end());
    return columns;
}

// Gives the first reason that applies, or "" for a solved point. The order matters: infeasibility
// comes before anything that concerns a solution, and convergence before verification, so that a
// run that stopped early is reported as such and not by the conditions it violates.
std::string run_failure(const OptimumRun& run) {
    if (!run.infeasible.empty()) return run.infeasible;
    if (!run.solution.converged) return "the solver did not converge (" + run.solution.status + ")";
    if (!run.check.verified()) {
        return "the solver's point does not verify: " +
               run.check.verification.violations.front().description;
    }
    // Even a verified optimum fails here: a condition left out of the model that binds through the
    // continuation is enough.
    if (run.check.continuation.binding > 0) {
        return std::to_string(run.check.continuation.binding) +
               " condition(s) that the model drops bind through the continuation of the leisure "
               "term";
    }
    return "";
}

// Fills the row in stages and returns at the first one the run did not reach. A run that failed
// but has a solution still gets all its figures, so the status, not the presence of numbers, tells
// whether the point is solved.
Row row_of_run(const Sweep& sweep, const PointContext& context, const OptimumRun& run) {
    Row row = empty_row(sweep, context);
    const std::string failure = run_failure(run);
    row["status"] = failure.empty() ? "solved" : "failed";
    if (!failure.empty()) row["reason"] = failure;
    // An infeasible run leaves only the point's identity, the status and the reason.
    if (!run.infeasible.empty()) return row;
    row["benchmark_husband_rate"] = run.benchmark.husband_rate;
    row["benchmark_wife_rate"] = run.benchmark.wife_rate;
    row["benchmark_welfare"] = number(run.benchmark_welfare);
    int iterations = run.solution.iterations;
    double seconds = run.solution.seconds;
    // With an earlier phase the row shows the totals of both: 25 iterations there and 40 in the
    // main solve give 65. The solver's status is that of the main solve alone.
    if (run.neighbours_phase) {
        iterations += run.neighbours_phase->iterations;
        seconds += run.neighbours_phase->seconds;
    }
    row["solver_status"] = run.solution.status;
    row["iterations"] = iterations;
    row["seconds"] = seconds;
    // Without a solution vector the welfare, jointness and pooling figures stay null.
    if (run.solution.x.empty()) return row;

    const double gain = run.welfare - run.benchmark_welfare;
    row["optimum_welfare"] = number(run.welfare);
    row["welfare_gain"] = number(gain);
    row["consumption_equivalent"] =
        number(consumption_equivalent(run.benchmark.allocation, run.welfare));
    row["first_best_welfare"] = number(run.first_best_welfare);
    row["marginal_value_of_funds"] = number(run.solution.row_multipliers.front());

    // Jointness and participation as the tool's summary and the report read
    // the written file: an economy file's allocation exactly as computed
    // (round-trip CSV), a built-in grid's at the result file's six decimals.
    // Pooling is read at six decimals always: pooled types agree only to
    // about 1e-8 at an interior-point solver's optimum, so on the exact
    // numbers every bundle would be distinct and every binding condition
    // one between distinct bundles.
    const TypeGrid written = as_written(run.allocation);
    const TypeGrid& read = run.economy_file ? run.allocation : written;
    const std::vector<TypeFigures> figures = type_figures(read);
    // The source passed here has to match the choice of `read` above, so both depend on
    // `economy_file`: exact numbers go with `solver`, rounded ones with `six_decimals`.
    const Jointness jointness =
        measure_jointness(figures, read.husband_classes(),
                          run.economy_file ? FigureSource::solver : FigureSource::six_decimals);
    std::string not_determined;
    add_jointness(row, "wife", jointness.wife, not_determined);
    add_jointness(row, "husband", jointness.husband, not_determined);
    // An empty string means that nothing was undetermined; null means that the run never got this
    // far.
    row["not_determined"] = not_determined;
    // Shares of the couples, each type counted by its mass.
    double husbands = 0.0;
    double wives = 0.0;
    // `figures` and the masses of `read` are matched by the same index t. With masses 2, 1 and 1
    // and an idle wife in the first type, `wives` is 2 and her participation is 2 / 4 = 0.5, not
    // the 2 / 3 that a plain count of types would give.
    for (std::size_t t = 0; t < figures.size(); ++t) {
        const TypeFigures& f = figures[t];
        if (works(f.husband_income, f.husband_wage)) husbands += read.mass_of(t);
        if (works(f.wife_income, f.wife_wage)) wives += read.mass_of(t);
    }
    row["husband_participation"] = husbands / read.total_mass();
    row["wife_participation"] = wives / read.total_mass();
    row["distinct_bundles"] = find_pooling(type_figures(written)).distinct_bundles;
    row["binding_conditions"] = run.check.verification.conditions_binding;
    // Takes the rounded grid, as the count of distinct bundles does, so that both figures agree on
    // which types are pooled.
    row["binding_between_distinct"] = binding_between_distinct(run, written);
    return row;
}

// For a point that has no run to report: the parameters and the economy's identity are kept, and
// the other figures stay null.
Row failed_row(const Sweep& sweep, const PointContext& context, const std::string& reason) {
    Row row = empty_row(sweep, context);
    row["status"] = "failed";
    row["reason"] = reason;
    return row;
}

// A missing, null or non-string status counts as not solved.
bool row_solved(const Row& row) {
    const auto status = row.find("status");
    return status != row.end() && status->is_string() && status->get<std::string>() == "solved";
}

bool row_belongs(const Row& row, const Sweep& sweep, std::size_t point) {
    if (!row.is_object()) return false;
    const auto number = row.find("point");
    // The parser stores a non-negative integer as unsigned, so -1 and 3.0 are both refused as
    // point numbers.
    if (number == row.end() || !number->is_number_unsigned() ||
        number->get<std::size_t>() != point) {
        return false;
    }
    const std::vector<double> values = sweep.values_of(point);
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto value = row.find(sweep.parameters[k].path);
        // Exact comparison works because the JSON library writes doubles so that they read back
        // unchanged, and an integer such as 10 converts to 10.0. If a sweep's value moves from 0.5
        // to 0.6, the stored row no longer belongs to the point.
        if (value == row.end() || !value->is_number() || value->get<double>() != values[k]) {
            return false;
        }
    }
    return true;
}

// An absent, malformed or foreign row gives nullopt alike. A failed row that belongs to the point
// is returned, so a caller that needs a solved one must also ask row_solved.
std::optional<Row> point_row(const Sweep& sweep, const std::filesystem::path& folder,
                             std::size_t point) {
    std::string text;
    if (!read_text(point_path(folder, point, PointFile::row), text)) return std::nullopt;
    // With exceptions turned off, text that is not JSON, such as a truncated file, gives a
    // discarded value instead of a throw.
    Row row = Row::parse(text, nullptr, false);
    if (row.is_discarded() || !row_belongs(row, sweep, point)) return std::nullopt;
    return row;
}

}  // namespace coupletax
