/*
 * Takes an economy with a participation margin from input to a written CSV. The linear benchmark
 * supplies the starting point, the solver improves on it, and the resulting point is valued again
 * with the household model before it counts as a success. The stages fill one ParticipationRun in
 * order, and an early return leaves the later fields at their defaults, so the reports must look
 * at infeasible and at solution.x before they use the rest. With all pairs in scope the solve is a
 * loop that adds the conditions its last point comes too close to breaking. The CSV is written
 * only after the run has succeeded.
 */
#include "optimum/participation_run.hpp"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "model/household.hpp"
#include "model/preferences.hpp"
#include "model/revenue_requirement.hpp"
#include "optimum/optimum_check.hpp"
#include "optimum/optimum_run.hpp"
#include "optimum/participation_solve.hpp"
#include "output/file_writer.hpp"
#include "output/printable_name.hpp"
#include "output/write_message.hpp"

namespace coupletax {

namespace {

// Seventeen significant digits are enough for a double to be read back as the same value, which is
// why the CSV uses the default. The format must take exactly one double; text beyond 63 characters
// is cut off by snprintf.
std::string number(double v, const char* format = "%.17g") {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Counts all failures but keeps the text of the first. The test reads the count before it is
// raised: at 0 the message is stored and the count becomes 1, and later messages are dropped. It
// holds a reference, so the check must outlive it.
struct Tally {
    ParticipationCheck& check;
    void fail(const std::string& what) {
        if (check.violations++ == 0) check.first_violation = what;
    }
};

}  // namespace

// Goes through all the checks without stopping at a failure, so violations is a full count. x must
// hold problem.variables() values in the order of participation_problem.hpp.
ParticipationCheck check_participation(const ParticipationProblem& problem, const double* x) {
    ParticipationCheck check;
    Tally tally{check};
    const VariableBounds bounds = participation_bounds(problem);
    for (std::size_t v = 0; v < problem.variables(); ++v) {
        // Written as a negated conjunction so that a NaN fails: its comparisons are false, and the
        // negation makes that a violation. The budget and the preference tests below are negated
        // for the same reason.
        if (!(x[v] >= bounds.lower[v] && x[v] <= bounds.upper[v])) {
            tally.fail("variable " + std::to_string(v) + " outside its bounds");
        }
    }
    const ParticipationGrid grid = participation_grid_of(problem, x);
    const Economy& e = problem.economy;
    const auto m = static_cast<std::size_t>(e.wife_classes());
    for (std::size_t t = 0; t < problem.types(); ++t) {
        if (working_utility(grid, t) == INFEASIBLE || idle_utility(grid, t) == INFEASIBLE) {
            tally.fail("type " + std::to_string(t) + " has a bundle outside the feasible set");
        }
    }
    // The slack is taken against the bare floor, while the solver is asked for floor + margin. The
    // margin is what lets a solution that is slightly off in the solver's tolerance still pass
    // here at zero tolerance.
    check.budget_slack = participation_budget(grid) - problem.budget_floor;
    if (!(check.budget_slack >= 0.0)) tally.fail("the budget falls short of the floor");
    for (const IncentivePair& c : problem.working_conditions) {
        // Types run with the wife class fastest and the wages are read from index 1. With m = 10,
        // type 23 has husband slot 23 / 10 = 2 and wife slot 23 % 10 = 3, so it reads
        // husband_wage[3] and wife_wage[4].
        const double w1 = e.husband_wage[c.type / m + 1];
        const double w2 = e.wife_wage[c.type % m + 1];
        const double own = bundle_utility(e.preferences, w1, w2, grid.working[c.type]);
        const double other = bundle_utility(e.preferences, w1, w2, grid.working[c.other]);
        if (!(own >= other)) {
            tally.fail("working type " + std::to_string(c.type) + " prefers the bundle of " +
                       std::to_string(c.other));
        }
        // A bundle out of the type's reach cannot tempt it, so such a pair is not counted as
        // binding, and the sentinel is kept out of the subtraction.
        if (other != INFEASIBLE && own - other <= BINDING_SLACK) ++check.binding_working;
    }
    for (const ClassPair& c : problem.idle_conditions) {
        const double w1 = e.husband_wage[c.husband_class + 1];
        // The wife earns nothing in a non-working bundle, so her wage has no bearing on its value;
        // 1.0 merely fills the argument.
        const double own = bundle_utility(e.preferences, w1, 1.0, grid.idle[c.husband_class]);
        const double other = bundle_utility(e.preferences, w1, 1.0, grid.idle[c.other]);
        if (!(own >= other)) {
            tally.fail("non-working class " + std::to_string(c.husband_class + 1) +
                       " prefers the bundle of class " + std::to_string(c.other + 1));
        }
        if (other != INFEASIBLE && own - other <= BINDING_SLACK) ++check.binding_idle;
    }
    return check;
}

namespace {

// All pairs by constraint generation, as without the margin
// (constraint_generation.hpp): the neighbours' conditions first, then
// every pair of the full list whose slack at the solver's point is below
// GENERATION_SLACK, added and solved again from that point, until none is.
// Listing every pair from the start costs minutes at 10 x 10 classes: most
// of them bend the Lagrangian the wrong way far from the optimum.
constexpr double GENERATION_SLACK = 1e-6;
// A round that adds no condition returns, so this limit matters only while new conditions keep
// turning up. It allows the first solve and up to twenty more.
constexpr int MAX_GENERATION_ROUNDS = 20;

// Solves with a growing part of the full list. run.problem must already hold that full list; the
// round and condition counts are written into run, and the caller stores the returned solution.
// iterations and seconds come back as totals over the solves.
PlanningSolution solve_all_pairs(ParticipationRun& run, const std::vector<double>& start,
                                 const SolveOptions& options) {
    const ParticipationProblem& full = run.problem;
    // Both problems share the economy, floor and margin, and the variables do not depend on the
    // conditions. A point of the small problem can therefore be put straight into the full
    // problem's constraints.
    ParticipationProblem working = make_participation_problem(
        full.economy, IncentiveScope::neighbours, full.budget_floor, full.margin);
    // Changed after the conditions have been built, so the list still starts with the neighbours
    // alone.
    working.scope = IncentiveScope::all_pairs;
    const std::size_t working_rows = full.working_conditions.size();
    // Which rows of the full list the working problem holds.
    std::vector<bool> held(full.constraints(), false);
    const auto mark = [&](const ParticipationProblem& from) {
        for (const IncentivePair& c : from.working_conditions) {
            // The full list is type outer, every other type inner, in grid order.
            const std::size_t other = c.other < c.type ? c.other : c.other - 1;
            // A type has no row against itself, so the others after it move down one place. With 4
            // types, type 2 owns rows 7, 8 and 9 for the others 0, 1 and 3: the pair (2, 3) has
            // its other shifted to 2 and lands on 1 + 2 * 3 + 2 = 9. The leading 1 is the budget
            // row.
            held[1 + c.type * (full.types() - 1) + other] = true;
        }
        for (const ClassPair& c : from.idle_conditions) {
            const std::size_t other = c.other < c.husband_class ? c.other : c.other - 1;
            // The non-working rows start after all working rows of the full list, hence the offset
            // by its count and not by that of the smaller problem.
            held[1 + working_rows + c.husband_class * (full.classes() - 1) + other] = true;
        }
    };
    mark(working);
    PlanningSolution solution = solve_participation_problem(working, start, options);
    std::vector<double> g(full.constraints());
    // A solve that does not converge leaves the loop with its own status, and its point is not
    // used to pick conditions.
    for (int round = 0; round < MAX_GENERATION_ROUNDS && solution.converged; ++round) {
        participation_constraints(full, solution.x.data(), g.data());
        int added = 0;
        // Starts at 1 because the budget row is part of the working problem from the beginning.
        // Rows already held are passed over, which keeps a condition from being added twice.
        for (std::size_t r = 1; r < g.size(); ++r) {
            if (held[r] || g[r] >= GENERATION_SLACK) continue;
            held[r] = true;
            ++added;
            if (r <= working_rows) {
                // Row 1 is the first working condition, hence r - 1. With 12 working rows, row 13
                // is the first non-working one: 13 - 1 - 12 = 0.
                working.working_conditions.push_back(full.working_conditions[r - 1]);
            } else {
                working.idle_conditions.push_back(full.idle_conditions[r - 1 - working_rows]);
            }
        }
        run.generation_rounds = round + 1;
        run.generated_conditions =
            working.working_conditions.size() + working.idle_conditions.size();
        // No row outside the working problem has a slack below the threshold, so the point also
        // meets the conditions that were left out. The counts are stored before this return so
        // that the last round is included.
        if (added == 0) return solution;
        // Point, iterations and time are saved first because the next solve replaces the whole
        // solution; the totals are added back afterwards.
        const std::vector<double> from = solution.x;
        const int iterations = solution.iterations;
        const double seconds = solution.seconds;
        solution = solve_participation_problem(working, from, options);
        solution.iterations += iterations;
        solution.seconds += seconds;
    }
    // Still converged here means the rounds ran out: the last solve's point has not been held
    // against the full list, so it must not pass as a solution.
    if (solution.converged) {
        solution.converged = false;
        solution.status = "constraint generation did not end";
    }
    return solution;
}

}  // namespace

// The order matters: the revenue test comes before any solving, the benchmark gives the start, and
// run.problem must be set before solve_all_pairs reads it. A point that did not converge is still
// valued and checked, so that the summary can describe it.
ParticipationRun compute_participation_optimum(const Economy& economy, IncentiveScope scope,
                                               const SolveOptions& options) {
    ParticipationRun run;
    run.infeasible = revenue_infeasibility(economy);
    if (!run.infeasible.empty()) return run;
    run.benchmark = linear_participation_benchmark(economy);
    // The economy's own requirement, as without the margin (optimum_run.cpp).
    run.budget_floor = required_revenue(economy);
    run.problem = make_participation_problem(economy, scope, run.budget_floor, CONSTRAINT_MARGIN);
    const std::vector<double> start = participation_variables(run.benchmark.allocation);
    if (scope != IncentiveScope::all_pairs) {
        run.solution = solve_participation_problem(run.problem, start, options);
    } else {
        run.solution = solve_all_pairs(run, start, options);
    }
    // Without a point there is nothing to value; allocation, welfare and check keep their
    // defaults.
    if (run.solution.x.empty()) return run;
    run.allocation = participation_grid_of(run.problem, run.solution.x.data());
    run.welfare = participation_welfare(run.allocation);
    run.check = check_participation(run.problem, run.solution.x.data());
    return run;
}

// Needs a run whose allocation is filled and an economy with wife_cost set, which is dereferenced
// without a test. The sixteen names of the header and the sixteen values of a row are listed
// separately and must be kept in the same order.
std::string participation_csv(const ParticipationRun& run) {
    const Economy& e = run.problem.economy;
    std::ostringstream out;
    out << "# economy " << e.name << " hash " << e.hash << " participation "
        << cost_law_name(e.wife_cost->law) << " mean " << number(e.wife_cost->mean) << " scale "
        << number(e.wife_cost->scale) << '\n';
    out << "husband_class,wife_class,husband_wage,wife_wage,mass,working_share,"
           "working_consumption,working_husband_income,working_wife_income,"
           "idle_consumption,idle_husband_income,participation_tax_rate,"
           "benchmark_working_share,benchmark_participation_tax_rate,participation_elasticity,"
           "working_wife_wedge\n";
    const ParticipationGrid& g = run.allocation;
    for (std::size_t t = 0; t < g.working.size(); ++t) {
        const Bundle& w = g.working[t];
        // The non-working bundle belongs to the husband class, so its figures repeat on the rows
        // of all wife classes of that husband.
        const Bundle& n = g.idle[g.husband_slot(t)];
        out << g.husband_slot(t) + 1 << ',' << g.wife_slot(t) + 1 << ','
            << number(e.husband_wage[g.husband_slot(t) + 1]) << ','
            << number(e.wife_wage[g.wife_slot(t) + 1]) << ',' << number(e.mass_of(t)) << ','
            << number(working_share(g, t)) << ',' << number(w.consumption) << ','
            << number(w.husband_income) << ',' << number(w.wife_income) << ','
            << number(n.consumption) << ',' << number(n.husband_income) << ','
            << number(participation_tax_rate(g, t)) << ','
            << number(working_share(run.benchmark.allocation, t)) << ','
            << number(participation_tax_rate(run.benchmark.allocation, t)) << ','
            << number(participation_elasticity(g, t)) << ',' << number(working_wife_wedge(g, t))
            << '\n';
    }
    return out.str();
}

// Can also be called for a failed solve: without a point it ends after the solver's lines, because
// the figures below need an allocation and multipliers.
std::string participation_summary(const ParticipationRun& run) {
    std::ostringstream out;
    const ParticipationGrid& g = run.allocation;
    const Economy& e = run.problem.economy;
    out << "participation margin: wife's cost of working " << cost_law_name(e.wife_cost->law)
        << ", mean " << number(e.wife_cost->mean, "%g") << ", scale "
        << number(e.wife_cost->scale, "%g") << '\n';
    out << "solver: " << run.solution.status << ", " << run.solution.iterations << " iterations, "
        << number(run.solution.seconds, "%.2f") << " s\n";
    if (run.generation_rounds > 0) {
        out << "all pairs by constraint generation: " << run.generation_rounds << " round(s), "
            << run.generated_conditions << " of " << run.problem.constraints() - 1
            << " conditions carried\n";
    }
    if (run.solution.x.empty()) return out.str();
    out << "welfare: " << number(run.welfare, "%.10f") << " (linear benchmark "
        << number(run.benchmark.welfare, "%.10f") << ", rates "
        << number(run.benchmark.husband_rate, "%.2f") << " / "
        << number(run.benchmark.wife_rate, "%.2f") << ", transfer "
        << number(run.benchmark.transfer, "%.6f") << ")\n";
    out << "budget multiplier: " << number(run.solution.row_multipliers[0], "%.10f") << '\n';
    // first_violation is empty after a pass, so it can be printed in both cases.
    out << "verification: " << (run.check.verified() ? "passed" : "FAILED: ")
        << run.check.first_violation << " (binding: " << run.check.binding_working << " working, "
        << run.check.binding_idle << " non-working conditions)\n";
    out << "wives work in " << number(100.0 * working_share_overall(g), "%.1f")
        << " % of couples (benchmark "
        << number(100.0 * working_share_overall(run.benchmark.allocation), "%.1f") << " %)\n";
    out << "by husband class: class, husband wage, wives working %, mean participation tax rate "
           "and marginal wedge of working wives who earn, %\n";
    const std::vector<ClassParticipation> classes = participation_by_class(g);
    for (std::size_t i = 0; i < classes.size(); ++i) {
        out << "  " << i + 1 << "  " << number(e.husband_wage[i + 1], "%.4f") << "  "
            << number(100.0 * classes[i].share, "%5.1f") << "  "
            << number(100.0 * classes[i].tax_rate, "%6.1f") << "  "
            << number(100.0 * classes[i].wedge, "%6.1f") << '\n';
    }
    return out.str();
}

// Returns 1 when the requirement cannot be met, the run fails, the file cannot be written or the
// output stream has failed, and 0 otherwise. The summary is still printed for a failed solve or
// write, so the user sees how far it came.
int run_participation_tool(const Economy& economy, IncentiveScope scope,
                           const SolveOptions& options, const std::string& output,
                           std::ostream& out, std::ostream& err) {
    const ParticipationRun run = compute_participation_optimum(economy, scope, options);
    if (!run.infeasible.empty()) {
        err << "coupletax-optimum: " << run.infeasible << "; nothing written\n";
        return 1;
    }
    const std::string summary = participation_summary(run);
    if (!run.succeeded()) {
        out << summary;
        err << "coupletax-optimum: "
            << (run.solution.converged
                    ? "the solver's point does not verify: " + run.check.first_violation
                    : "the solver did not converge (" + run.solution.status + ")")
            << "; nothing written\n";
        return 1;
    }
    const std::string csv = participation_csv(run);
    const WriteResult result = write_file(TextContent(csv), output.c_str());
    const std::string message = describe_write(result, "the optimum's CSV", output);
    if (result.error != WriteError::none) {
        out << summary;
        err << "coupletax-optimum: " << message << '\n';
        return 1;
    }
    // A message without an error is passed on but does not change the exit status.
    if (!message.empty()) err << "coupletax-optimum: " << message << '\n';
    out << summary << "written: " << printable_label(output) << '\n';
    // Flushed before the stream is tested, so that a failure held back by buffering still reaches
    // the exit status.
    out.flush();
    return out ? 0 : 1;
}

}  // namespace coupletax
