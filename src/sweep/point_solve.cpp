/*
 * Takes one point from the sweep to its files on disk: the economy's text is built and written,
 * solved, and followed by the allocation, the multipliers and the row. The row comes last because
 * the runner judges a point by it, so a solved row must not appear before the files it stands for.
 * Economies with a wife_cost go to a solver of their own; the others try a warm start if allowed
 * and fall back to the linear benchmark. A failed solve still gets a row, while a failed write of
 * another file returns 1 without one.
 */
#include "sweep/point_solve.hpp"

#include <cmath>

#include "analysis/type_figures.hpp"
#include "economy_file/economy_file.hpp"
#include "optimum/output.hpp"
#include "sweep/participation_point.hpp"
#include "sweep/point_economy.hpp"
#include "sweep/point_row.hpp"
#include "sweep/regime_point.hpp"
#include "sweep/sweep_folder.hpp"
#include "sweep/warm_start.hpp"

namespace coupletax {

namespace {

// The result follows the row and not only the write: a failed row that reaches the disk still
// gives 1.
int write_row(const std::filesystem::path& folder, std::size_t point, const Row& row,
              std::ostream& out) {
    if (std::string error =
            write_file(point_path(folder, point, PointFile::row), row.dump(2) + "\n");
        !error.empty()) {
        out << "coupletax-sweep: " << error << '\n';
        return 1;
    }
    return row_solved(row) ? 0 : 1;
}

}  // namespace

int solve_point(const Sweep& sweep, const std::filesystem::path& folder, std::size_t point,
                StartRule start, std::ostream& out) {
    if (point_solved(sweep, folder, point)) {
        out << "point " << point << " is solved in " << folder.string() << " already\n";
        return 0;
    }
    const std::string text = point_economy_text(sweep, point);
    PointEconomy economy = read_point_economy(text, point_file_name(point, PointFile::economy));
    PointContext context;
    context.point = point;
    context.values = sweep.values_of(point);
    context.economy_name = economy.name;
    // The hash is of the same text that is written below, so a row can be matched to its economy
    // file.
    context.economy_hash = fnv1a_hex(text);
    out << "point " << point << ": " << point_label(sweep, point) << '\n';
    if (std::string error = write_file(point_path(folder, point, PointFile::economy), text);
        !error.empty()) {
        out << "coupletax-sweep: " << error << '\n';
        return 1;
    }
    // The economy file is on disk by now, so a text that could not be read stays beside the failed
    // row that quotes its error.
    if (!economy.ok)
        return write_row(folder, point, failed_row(sweep, context, economy.error), out);
    if (economy.economy.wife_cost) {
        // Two bundles per type, always from its own benchmark.
        const Row row = solve_participation_point(sweep, folder, point, economy, context, out);
        return write_row(folder, point, row, out);
    }

    std::optional<WarmStartFrom> warm;
    if (start == StartRule::nearest_solved) {
        warm = warm_start_for(sweep, folder, point, economy.economy);
    }
    OptimumRun run;
    if (warm) {
        // A copy, so that economy.request keeps its own start for a second attempt.
        OptimumRequest request = economy.request;
        request.start = warm->start;
        request.warm_start = warm->multipliers;
        run = compute_optimum(request);
        out << optimum_summary(run, "the optimum of point " + std::to_string(warm->point));
        context.warm_start = warm->point;
        if (!run.succeeded()) {
            // A start far from this point's optimum can lead the solver
            // astray; the point is then solved as a single solve would.
            out << "coupletax-sweep: from point " << warm->point << ": " << run_failure(run)
                << "; solving again from the linear benchmark\n";
            // The row must not name a start its figures do not come from. Emptying warm as well is
            // what lets the next block solve again.
            context.warm_start.reset();
            warm.reset();
        }
    }
    if (!warm) {
        run = compute_optimum(economy.request);
        out << optimum_summary(run, "the linear benchmark's allocation");
    }
    Row row = row_of_run(sweep, context, run);
    // A run that failed without being infeasible still gets the regime's figures; the NaN welfare
    // leaves only the share empty.
    if (!sweep.regime_file.empty() && run.infeasible.empty()) {
        add_regime_figures(row, sweep, economy.economy, run.benchmark,
                           row_solved(row) ? run.welfare : std::nan(""), out);
    }
    if (row_solved(row)) {
        const OptimumFiles files =
            write_optimum_files(run, {point_path(folder, point, PointFile::allocation).string()});
        for (const std::string& warning : files.warnings)
            out << "coupletax-sweep: " << warning << '\n';
        if (!files.error.empty()) {
            out << "coupletax-sweep: " << files.error << '\n';
            return 1;
        }
        const std::string multipliers = multipliers_text(run.solution);
        if (std::string error =
                write_file(point_path(folder, point, PointFile::multipliers), multipliers);
            !error.empty()) {
            out << "coupletax-sweep: " << error << '\n';
            return 1;
        }
    } else {
        out << "coupletax-sweep: point " << point << " failed: " << row["reason"].get<std::string>()
            << '\n';
    }
    return write_row(folder, point, row, out);
}

}  // namespace coupletax
