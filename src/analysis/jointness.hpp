// Jointness of the tax system: does one spouse's marginal rate depend on
// what the other spouse earns?  Under a tax on individual incomes it does
// not; under joint taxation (or an optimal schedule for couples) it may.
// The question asked of a couples' tax is usually whether the wife's rate
// falls or rises as her husband earns more, and symmetrically.
//
// The direction is decided within lines: a line holds the spouse's own
// class fixed and follows the other spouse's classes, so that only the
// other spouse's earnings change along it.  Pooled over all lines, a
// correlation of the wedge with the other spouse's income also picks up
// the effect of the spouse's own wage (higher-wage husbands have both
// higher wedges and wives who earn more, say), and can be near zero while
// the wedge falls within every line.  The pooled figure is kept as a
// secondary one.
//
// Measures, all on the wedges (implicit marginal rates) of working
// spouses: the steps along each line, counted as rising, falling or
// staying; Spearman's rank correlation between the wedge and the other
// spouse's income within each line; and the same correlation pooled over
// every type in which the spouse works.
//
// Ranks tie wedges, and incomes, that lie within FIGURE_TIE_TOLERANCE of
// each other (chained; tied_ranks.hpp): two solves of one economy from
// different starts agree only to the solver's tolerance, and ranked exactly
// that noise would decide the order of types the optimum treats alike.
// Ranking a column of the CSV export the same way (sorted, each value
// within 1e-6 of the one before it sharing its group's average rank)
// reproduces every correlation exactly.
//
// A figure is the economy's only if no two values lie about as close as a
// tolerance: each spouse's figures are measured again with ties within a
// third and within three times FIGURE_TIE_TOLERANCE, and with steps held to
// WEDGE_STEP_TOLERANCE less and more three times FIGURE_TIE_TOLERANCE.
// Where those give another figure (a correlation by more than half its
// printed unit, 5e-4; any count or direction), the figure is called not
// determined by the economy and is not printed as a finding.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "analysis/type_figures.hpp"

namespace coupletax {

// A step of a wedge by at most this much (a tenth of a percentage point)
// counts as staying: the file's six decimals move a wedge by up to about
// 5e-7 / (w - y), which stays below this for anyone working under 99.9 %
// of the hours, and smaller changes carry no economic meaning.
inline constexpr double WEDGE_STEP_TOLERANCE = 1e-3;

struct WedgeSteps {
    int rise = 0;
    int fall = 0;
    int stay = 0;
    int total() const { return rise + fall + stay; }
};

// How the wedge moves along one line (own class fixed).
enum class LineDirection {
    not_followed,  // fewer than two types of the line have this spouse working
    falls,         // rank correlation negative and more steps fall than rise
    rises,         // rank correlation positive and more steps rise than fall
    flat,          // every step stays within WEDGE_STEP_TOLERANCE
    mixed,         // anything else
};

// The verdict, from the lines' directions.
enum class JointnessDirection {
    not_followed,  // no line can be followed
    none,          // every line that can be followed is flat
    falls,         // most followed lines fall, none rises
    mostly_falls,  // most followed lines fall, some rise
    rises,
    mostly_rises,
    inconsistent,  // neither direction holds in most lines
};

struct SpouseJointness {
    // Steps of this spouse's wedge from one class of the other spouse to
    // the next, own class fixed, where this spouse works at both ends.
    WedgeSteps steps;
    // The same per line: by_line[k - 1] counts the steps with this
    // spouse's own class k (for the wife a column of the grid, for the
    // husband a row).
    std::vector<WedgeSteps> by_line;
    // Within line k: Spearman's rho between this spouse's wedge and the
    // other spouse's income over the line's types in which this spouse
    // works (NaN as for the pooled figure), its direction, and the count
    // of those types.
    std::vector<double> line_correlation;
    std::vector<LineDirection> line_direction;
    std::vector<int> line_workers;
    int lines_falling = 0;
    int lines_rising = 0;
    int lines_flat = 0;
    int lines_mixed = 0;
    int lines_followed() const { return lines_falling + lines_rising + lines_flat + lines_mixed; }
    JointnessDirection direction = JointnessDirection::not_followed;
    // Spearman's rho between this spouse's wedge and the other spouse's
    // income over the types in which this spouse works; NaN when fewer
    // than three such types exist or either side does not vary (all
    // wedges within WEDGE_STEP_TOLERANCE of each other, as under a linear
    // tax).
    // This is the pooled figure, secondary to the lines'.
    double rank_correlation = std::numeric_limits<double>::quiet_NaN();
    int workers = 0;  // types in which this spouse works
    // Whether the economy determines the figures (see above): the pooled
    // correlation, with its range over the tolerances when it does not;
    // what is read along the lines (the steps, the lines' directions, their
    // counts and the verdict); and the lines' correlations.
    bool pooled_determined = true;
    double rank_correlation_low = std::numeric_limits<double>::quiet_NaN();
    double rank_correlation_high = std::numeric_limits<double>::quiet_NaN();
    bool lines_determined = true;
    bool line_correlations_determined = true;
};

struct Jointness {
    SpouseJointness wife;     // her wedge as her husband's class and income rise
    SpouseJointness husband;  // his wedge as his wife's class and income rise
};

// Where the figures' numbers come from, and so whether what the economy
// determines of them is checked.
enum class FigureSource {
    // The computed doubles of an optimum (an economy's CSV, a sweep's
    // point): their last digits are the solver's, so each figure is checked
    // against the neighbouring tolerances.
    solver,
    // Numbers as a file gives them at six decimals (the program's result, a
    // built-in optimum's result file): rounding fixed their last digits, so
    // the figures are the file's and are not checked.
    six_decimals,
};

// `figures` as type_figures returns them, for a grid of any N x M classes
// (its shape is read from the figures; `classes` is not needed).
Jointness measure_jointness(const std::vector<TypeFigures>& figures, int classes,
                            FigureSource source = FigureSource::solver);

// One sentence on the direction of the wife's (wife = true) or the
// husband's wedge in the other spouse's income, worded from the lines and
// with the pooled correlation beside it.  The report and the optimum's
// summary both use it, so that they say the same.
std::string jointness_sentence(const SpouseJointness& s, bool wife);

// The direction's name in the exports (JSON, the sweep's table):
// "falls", "mostly falls", "not followed" and so on.
const char* direction_name(JointnessDirection d);

// Spearman's rank correlation: Pearson's correlation of the ranks, equal
// values sharing their average rank (tied_rank_correlation with no
// tolerance).  NaN for fewer than two pairs or when either side is constant.
double spearman_correlation(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace coupletax
