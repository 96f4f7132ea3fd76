#include "optimum/output.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "result_file/result_file.hpp"
#include "result_file/result_writer.hpp"
#include "optimum/wedge_pattern.hpp"
#include "report/type_figures.hpp"

namespace coupletax {

namespace {

constexpr const char* OPTIMUM_STEM =
    "\xe5\xa4\xab\xe5\xa9\xa6\xe3\x81\xae\xe6\x9c\x80\xe9\x81\xa9\xe6\x89\x80\xe5\xbe\x97"
    "\xe7\xa8\x8e_\xe6\x9c\x80\xe9\x81\xa9\xe8\xa7\xa3";  // 夫婦の最適所得税_最適解

Allocation allocation_table(const TypeGrid& grid) {
    Allocation allocation;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const Bundle& b = grid.bundle(i, j);
            allocation.consumption[i][j] = b.consumption;
            allocation.husband_income[i][j] = b.husband_income;
            allocation.wife_income[i][j] = b.wife_income;
        }
    }
    return allocation;
}

// What went wrong in one line: the step and, where the system gave one,
// its reason.  The earlier file, if any, is untouched either way.
std::string write_failure(const WriteResult& result, const std::string& path) {
    std::string text = "cannot write " + path;
    if (result.system_error != 0) text += std::string(": ") + std::strerror(result.system_error);
    return text + " (the earlier file, if any, is as it was)";
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string signed_fixed(double value, int decimals) {
    std::string text = fixed(value, decimals);
    if (value >= 0.0) text.insert(text.begin(), '+');
    return text;
}

std::string general(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3g", value);
    return buffer;
}

std::string scope_text(IncentiveScope scope) {
    switch (scope) {
        case IncentiveScope::none:
            return "none";
        case IncentiveScope::neighbours:
            return "neighbours";
        case IncentiveScope::all_pairs:
            return "all pairs";
    }
    return "";
}

void write_wedges(std::ostringstream& out, const std::string& label, const TypeGrid& grid) {
    const WedgePattern p = wife_wedge_pattern(grid);
    out << "  " << label << ": rank correlation with her husband's income "
        << (std::isnan(p.rank_correlation) ? std::string("—") : fixed(p.rank_correlation, 3))
        << " over " << p.working_wives << " working wives; of " << p.column_steps
        << " steps down a column it falls on " << p.falling_steps << ", rises on " << p.rising_steps
        << " and stays level on " << p.level_steps << '\n';
}

}  // namespace

std::string default_output_name(int classes) {
    if (classes == CLASS_COUNT) return std::string(OPTIMUM_STEM) + ".txt";
    return std::string(OPTIMUM_STEM) + "_" + std::to_string(classes) + "x" +
           std::to_string(classes) + ".csv";
}

bool is_program_result_name(const std::string& path) {
    return std::filesystem::path(path).filename() == std::filesystem::path(RESULT_FILE_NAME);
}

std::string write_optimum_file(const OptimumRun& run, const std::string& path) {
    // The program's own format where the grid is the program's, the
    // report's CSV columns elsewhere; either way written as the program
    // writes its result (complete or not at all, never through a link).
    const WriteResult result =
        run.allocation.classes == CLASS_COUNT
            ? write_result_file(allocation_table(run.allocation), path)
            : write_text_file(
                  figures_csv(type_figures(run.allocation, &run.benchmark.allocation), true),
                  path.c_str());
    return result == WriteError::none ? "" : write_failure(result, path);
}

std::string optimum_summary(const OptimumRun& run, const std::string& start_label) {
    std::ostringstream out;
    const int n = run.problem.economy.classes;
    const double gain = run.welfare - run.benchmark_welfare;
    out << "economy: " << n << " x " << n << " couple types, " << run.problem.conditions.size()
        << " incentive conditions (" << scope_text(run.problem.scope) << ")\n";
    out << "benchmark: linear tax, husband " << fixed(100.0 * run.benchmark.husband_rate, 0)
        << " %, wife " << fixed(100.0 * run.benchmark.wife_rate, 0) << " %, transfer "
        << fixed(run.benchmark.transfer, 6) << "; sum of utilities "
        << fixed(run.benchmark_welfare, 6) << ", budget " << general(run.budget_floor) << '\n';
    out << "start: " << start_label << '\n';
    const auto solve_text = [](const PlanningSolution& s) {
        return s.status + ", " + std::to_string(s.iterations) + " iterations, " +
               fixed(s.seconds, 3) + " s";
    };
    if (run.neighbours_phase) {
        out << "solver: neighbours first: " << solve_text(*run.neighbours_phase)
            << "; then all pairs from there: " << solve_text(run.solution) << " (total "
            << fixed(run.neighbours_phase->seconds + run.solution.seconds, 3) << " s)\n";
    } else {
        out << "solver: " << solve_text(run.solution) << '\n';
    }
    if (run.solution.x.empty()) return out.str();

    out << "sum of utilities: " << fixed(run.welfare, 8) << " (gain over the benchmark "
        << signed_fixed(gain, 8) << ")\n";
    if (run.start_welfare) {
        const double start_gain = *run.start_welfare - run.benchmark_welfare;
        out << "start file: sum of utilities " << fixed(*run.start_welfare, 6) << ", gain "
            << signed_fixed(start_gain, 6) << ", " << fixed(100.0 * start_gain / gain, 1)
            << " % of the attainable gain\n";
    }
    out << "first best (budget only, the upper bound): " << fixed(run.first_best_welfare, 6)
        << " (gain " << signed_fixed(run.first_best_welfare - run.benchmark_welfare, 6) << ", "
        << run.first_best.status << ")\n";
    out << "budget multiplier (marginal value of public funds): "
        << fixed(run.solution.row_multipliers.front(), 6) << " utility per unit of revenue\n";
    out << "largest constraint violation " << general(run.solution.constraint_violation)
        << ", dual infeasibility " << general(run.solution.dual_infeasibility) << "; the margin of "
        << general(CONSTRAINT_MARGIN) << " costs at most " << general(run.margin_cost) << '\n';

    const Verification& v = run.check.verification;
    out << "verification at zero tolerance: ";
    if (v.verified()) {
        out << "passed (" << v.feasible_bundles << " bundles feasible, " << v.conditions_checked
            << " conditions, largest envy " << general(v.largest_envy) << ", budget "
            << general(v.budget) << " >= " << general(run.budget_floor) << ")\n";
    } else {
        out << "FAILED, " << v.violations.size()
            << " faults, first: " << v.violations.front().description << '\n';
    }
    out << "binding incentive conditions (slack <= " << general(BINDING_SLACK)
        << "): " << v.conditions_binding << " of " << v.conditions_checked << '\n';
    out << "conditions resting on the continuation of ln(1 - h) past 0.99 hours: "
        << run.check.continuation.conditions << ", binding: " << run.check.continuation.binding
        << (run.check.continuation.binding > 0
                ? " (the point may be the optimum of a tighter problem only)"
                : "")
        << '\n';
    if (run.problem.scope != IncentiveScope::all_pairs) {
        const Verification& all = run.check.all_pairs;
        out << "all " << all.conditions_checked
            << " ordered pairs: " << (all.verified() ? "no condition violated" : "violated")
            << ", largest envy " << general(all.largest_envy) << '\n';
    }
    out << "wife's wedge (1 - c / (w2 - y2)):\n";
    write_wedges(out, "optimum", run.allocation);
    if (run.start) write_wedges(out, "start file", *run.start);
    write_wedges(out, "benchmark", run.benchmark.allocation);
    return out.str();
}

}  // namespace coupletax
