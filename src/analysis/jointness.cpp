/*
 * Follows a spouse's wedge along the other spouse's classes, classifies each line from its steps
 * and its rank correlation, and draws a verdict from the counts of lines. One routine measures one
 * spouse under one set of tolerances; figures from the solver go through it three times and the
 * results are compared, while six-decimal figures take a single pass. The sentence is worded from
 * the finished struct alone, so the flags and the correlation range must be filled in before it is
 * asked for.
 */
#include "analysis/jointness.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "analysis/tied_ranks.hpp"

namespace coupletax {

namespace {

constexpr double NOT_DEFINED = std::numeric_limits<double>::quiet_NaN();

// The tolerances a measurement is taken with: ties among the ranked values
// and the size of a step that counts as staying.
struct Tolerances {
    double tie = FIGURE_TIE_TOLERANCE;
    double step = WEDGE_STEP_TOLERANCE;
};

// Spearman's rho of the wedges against the other spouse's incomes, NaN for
// fewer than `least` pairs or wedges that do not vary beyond the step
// tolerance.
double wedge_correlation(const std::vector<double>& wedges, const std::vector<double>& incomes,
                         std::size_t least, const Tolerances& tolerances) {
    // Tested before the minimum and maximum are read, since an empty vector has neither. Callers
    // have already dropped the NaN wedges.
    if (wedges.size() < least) return NOT_DEFINED;
    const auto [low, high] = std::minmax_element(wedges.begin(), wedges.end());
    // Wedges of 0.2000, 0.2002 and 0.2004 are far enough apart to get different ranks, but their
    // spread of 0.0004 is within the step tolerance, so no correlation is reported for them.
    if (!(*high - *low > tolerances.step)) return NOT_DEFINED;
    return tied_rank_correlation(incomes, wedges, tolerances.tie);
}

// The correlation and the majority of steps must agree, or the line is mixed. Wedges 0.30, 0.28,
// 0.26, 0.40 at rising incomes have two falls and one rise but a rho of +0.2, so neither direction
// holds.
LineDirection direction_of(const WedgeSteps& steps, double rho, int workers) {
    // Two workers can still leave no step: if only classes 1 and 3 of the other spouse have this
    // spouse working, no neighbouring pair has both wedges.
    if (workers < 2 || steps.total() == 0) return LineDirection::not_followed;
    // Decided before rho is looked at: three steps of 0.0008 each stay, although together they
    // give a rho of 1.
    if (steps.stay == steps.total()) return LineDirection::flat;
    // A line of two workers has no correlation to speak of; its one step
    // decides.
    const bool falling = std::isnan(rho) ? workers == 2 : rho < 0.0;
    // With two workers and no rho both flags are true and the step counts choose; with more
    // workers and no rho both are false and the line ends up mixed.
    const bool rising = std::isnan(rho) ? workers == 2 : rho > 0.0;
    if (falling && steps.fall > steps.rise) return LineDirection::falls;
    if (rising && steps.rise > steps.fall) return LineDirection::rises;
    return LineDirection::mixed;
}

// Reads only the line counters, which must be final by then.
JointnessDirection verdict_of(const SpouseJointness& s) {
    const int followed = s.lines_followed();
    if (followed == 0) return JointnessDirection::not_followed;
    if (s.lines_flat == followed) return JointnessDirection::none;
    // Most of the lines that move at all must agree.
    const int moving = followed - s.lines_flat;
    // A strict majority, so falling and rising cannot both pass. With five lines followed and one
    // flat, four move: two falling are not enough (4 > 4 fails), three are. The fourth line then
    // matters only if it rises; a mixed one still leaves the verdict at falls.
    if (2 * s.lines_falling > moving) {
        return s.lines_rising == 0 ? JointnessDirection::falls : JointnessDirection::mostly_falls;
    }
    if (2 * s.lines_rising > moving) {
        return s.lines_falling == 0 ? JointnessDirection::rises : JointnessDirection::mostly_rises;
    }
    return JointnessDirection::inconsistent;
}

// Expects the full grid in order, without gaps, because types are found by position and the shape
// is taken from the last one.
SpouseJointness measure(const std::vector<TypeFigures>& figures, bool wife,
                        const Tolerances& tolerances) {
    SpouseJointness s;
    // The grid's shape from its last type, (N, M): husband class outer.
    const int husband_classes = figures.empty() ? 0 : figures.back().husband_class;
    const int wife_classes = figures.empty() ? 0 : figures.back().wife_class;
    const int own_classes = wife ? wife_classes : husband_classes;
    const int other_classes = wife ? husband_classes : wife_classes;
    const auto at = [&](int own, int other) -> const TypeFigures& {
        // Husband class outer: the wife's own class is the column.
        const int i = wife ? other : own;
        const int j = wife ? own : other;
        // With four wife classes, type (2, 3) sits at (2 - 1) * 4 + (3 - 1) = 6.
        return figures[static_cast<std::size_t>((i - 1) * wife_classes + (j - 1))];
    };
    const auto wedge = [&](const TypeFigures& f) { return wife ? f.wife_wedge : f.husband_wedge; };
    // Every own class gets an entry, even one in which nobody works, so the index k - 1 means the
    // same line here and in the vectors filled by push_back below.
    s.by_line.assign(static_cast<std::size_t>(own_classes), WedgeSteps{});
    for (int own = 1; own <= own_classes; ++own) {
        WedgeSteps& line = s.by_line[static_cast<std::size_t>(own - 1)];
        std::vector<double> line_wedges;
        std::vector<double> line_incomes;
        for (int other = 1; other <= other_classes; ++other) {
            const TypeFigures& f = at(own, other);
            // A NaN wedge drops the type from both vectors at once, which keeps each wedge paired
            // with its income.
            if (std::isnan(wedge(f))) continue;
            line_wedges.push_back(wedge(f));
            line_incomes.push_back(wife ? f.husband_income : f.wife_income);
        }
        for (int other = 2; other <= other_classes; ++other) {
            const double before = wedge(at(own, other - 1));
            const double after = wedge(at(own, other));
            // A gap is not bridged: a non-working class between two working ones removes both
            // steps that touch it, though the two wedges still count in the line's correlation.
            if (std::isnan(before) || std::isnan(after)) continue;
            const double step = after - before;
            // A step of exactly the tolerance, up or down, counts as staying.
            if (step > tolerances.step) {
                ++line.rise;
            } else if (step < -tolerances.step) {
                ++line.fall;
            } else {
                ++line.stay;
            }
        }
        s.steps.rise += line.rise;
        s.steps.fall += line.fall;
        s.steps.stay += line.stay;
        const int workers = static_cast<int>(line_wedges.size());
        // At least three pairs, as two could only give a rho of plus or minus one.
        const double rho = wedge_correlation(line_wedges, line_incomes, 3, tolerances);
        const LineDirection d = direction_of(line, rho, workers);
        s.line_correlation.push_back(rho);
        s.line_direction.push_back(d);
        s.line_workers.push_back(workers);
        // Each comparison adds 0 or 1. A line that is not followed raises none of the four
        // counters, which is how lines_followed() leaves it out.
        s.lines_falling += d == LineDirection::falls;
        s.lines_rising += d == LineDirection::rises;
        s.lines_flat += d == LineDirection::flat;
        s.lines_mixed += d == LineDirection::mixed;
    }
    s.direction = verdict_of(s);
    std::vector<double> wedges;
    std::vector<double> partner_incomes;
    // All types are ranked together afresh here; the pooled figure is not an average of the lines'
    // correlations.
    for (const TypeFigures& f : figures) {
        const double w = wedge(f);
        if (std::isnan(w)) continue;
        wedges.push_back(w);
        partner_incomes.push_back(wife ? f.husband_income : f.wife_income);
    }
    s.workers = static_cast<int>(wedges.size());
    s.rank_correlation = wedge_correlation(wedges, partner_incomes, 3, tolerances);
    return s;
}

// Two correlations the same to half the printed unit (both not defined, or
// both defined and that close).
bool same_correlation(double a, double b) {
    // A correlation defined under one tolerance but not under the other counts as a difference.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 5e-4;
}

bool same_steps(const WedgeSteps& a, const WedgeSteps& b) {
    return a.rise == b.rise && a.fall == b.fall && a.stay == b.stay;
}

// The steps, the lines' directions and the verdict.
bool same_lines(const SpouseJointness& a, const SpouseJointness& b) {
    // The sizes are compared before the loop indexes both vectors. Worker counts are left out
    // because no tolerance affects them, and the counts per direction follow from the directions.
    if (!same_steps(a.steps, b.steps) || a.direction != b.direction ||
        a.line_direction != b.line_direction || a.by_line.size() != b.by_line.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.by_line.size(); ++k) {
        if (!same_steps(a.by_line[k], b.by_line[k])) return false;
    }
    return true;
}

bool same_line_correlations(const SpouseJointness& a, const SpouseJointness& b) {
    if (a.line_correlation.size() != b.line_correlation.size()) return false;
    for (std::size_t k = 0; k < a.line_correlation.size(); ++k) {
        if (!same_correlation(a.line_correlation[k], b.line_correlation[k])) return false;
    }
    return true;
}

// The figures at the nominal tolerances, with what the economy determines
// of them: the same at a third and at three times the tie tolerance, the
// step tolerance moved by three times it either way.
SpouseJointness measure_determined(const std::vector<TypeFigures>& figures, bool wife) {
    // This nominal measurement is the one returned; the two below only set its flags and range.
    SpouseJointness s = measure(figures, wife, Tolerances{});
    // The step tolerance becomes 0.000997 and 0.001003. A step of 0.0010004 rises at the nominal
    // and the narrow setting but stays at the wide one, so the lines are then not determined.
    const double band = 3.0 * FIGURE_TIE_TOLERANCE;
    const SpouseJointness narrow =
        measure(figures, wife, Tolerances{FIGURE_TIE_TOLERANCE / 3.0, WEDGE_STEP_TOLERANCE - band});
    const SpouseJointness wide =
        measure(figures, wife, Tolerances{band, WEDGE_STEP_TOLERANCE + band});
    s.pooled_determined = same_correlation(s.rank_correlation, narrow.rank_correlation) &&
                          same_correlation(s.rank_correlation, wide.rank_correlation);
    // At least one of the three is a number here, since three NaNs would have compared as the
    // same. When the figure is determined, the range stays NaN.
    if (!s.pooled_determined) {
        // fmin and fmax pass over a correlation that is not defined.
        s.rank_correlation_low = std::fmin(std::fmin(s.rank_correlation, narrow.rank_correlation),
                                           wide.rank_correlation);
        s.rank_correlation_high = std::fmax(std::fmax(s.rank_correlation, narrow.rank_correlation),
                                            wide.rank_correlation);
    }
    s.lines_determined = same_lines(s, narrow) && same_lines(s, wide);
    s.line_correlations_determined =
        same_line_correlations(s, narrow) && same_line_correlations(s, wide);
    return s;
}

// The sign is always written, as in "+0.412". Callers test for NaN first and word that case
// themselves.
std::string fixed3(double value) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%+.3f", value);
    return text.data();
}

std::string count_of(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Built in two parts, what the lines show and then the pooled correlation, each with its own
// wording when not determined, so one can be withheld while the other is stated.
std::string jointness_sentence(const SpouseJointness& s, bool wife) {
    const std::string spouse = wife ? "wife" : "husband";
    const std::string partner = wife ? "her husband" : "his wife";
    const std::string own_class = wife ? "wife class" : "husband class";
    const std::string own_classes = own_class + "es";
    const int followed = s.lines_followed();
    std::string text = "The " + spouse + "'s marginal rate ";
    if (!s.lines_determined) {
        // Not one of several values: what the lines show depends on a step
        // or a tie as close to its tolerance as solves from different
        // starts differ.
        text += "along " + partner + "'s classes is not determined by the economy: a step or a " +
                "gap between two wedges lies within 3e-6 of its tolerance. Pooled over all " +
                own_classes + ", which mixes in the effect of the " + spouse +
                "'s own wage, the rank correlation with " + (wife ? "his" : "her") + " income is ";
    } else {
        switch (s.direction) {
            case JointnessDirection::not_followed:
                // The only case that returns early, without the pooled correlation.
                return text + "cannot be followed along " + partner +
                       "'s classes: no two adjacent types have a working " + spouse + ".";
            case JointnessDirection::none:
                text += "does not depend on " + partner + "'s income";
                break;
            case JointnessDirection::falls:
                text += "falls as " + partner + " earns more";
                break;
            case JointnessDirection::mostly_falls:
                text += "mostly falls as " + partner + " earns more";
                break;
            case JointnessDirection::rises:
                text += "rises as " + partner + " earns more";
                break;
            case JointnessDirection::mostly_rises:
                text += "mostly rises as " + partner + " earns more";
                break;
            case JointnessDirection::inconsistent:
                text += "has no consistent direction in " + partner + "'s income";
                break;
        }
        // Shared by the verdicts that break out of the switch. The four line counts add up to the
        // number followed, and the three step counts to the total.
        text += ": of the " + count_of(followed, own_class.c_str(), own_classes.c_str()) +
                " along which it can be followed (own class fixed), it falls along " +
                std::to_string(s.lines_falling) + ", rises along " +
                std::to_string(s.lines_rising) + ", is flat along " + std::to_string(s.lines_flat) +
                " and mixed along " + std::to_string(s.lines_mixed) + " (of " +
                std::to_string(s.steps.total()) + " steps " + std::to_string(s.steps.fall) +
                " fall, " + std::to_string(s.steps.rise) + " rise, " +
                std::to_string(s.steps.stay) + " stay within 0.1 point). Pooled over all " +
                own_classes + ", which mixes in the effect of the " + spouse +
                "'s own wage, the rank correlation with " + (wife ? "his" : "her") + " income is ";
    }
    const std::string workers = wife ? "working wives" : "working husbands";
    // Tested before NaN, because the nominal correlation can itself be undefined while a
    // neighbouring tolerance gives a number.
    if (!s.pooled_determined) {
        text += "not determined by the economy (" + fixed3(s.rank_correlation_low) + " to " +
                fixed3(s.rank_correlation_high) + " as values within 3e-7 to 3e-6 tie) over " +
                std::to_string(s.workers) + " " + workers + ".";
    } else if (std::isnan(s.rank_correlation) && s.workers < 3) {
        text += "not defined (" + std::to_string(s.workers) + " " + workers + ").";
    } else if (std::isnan(s.rank_correlation)) {
        text += "not defined: the " + std::to_string(s.workers) + " " + workers +
                "' wedges are all equal within 0.1 point.";
    } else {
        text +=
            fixed3(s.rank_correlation) + " over " + std::to_string(s.workers) + " " + workers + ".";
    }
    return text;
}

// With a tolerance of zero only exactly equal values share a rank, and neither the minimum of
// three pairs nor the spread test of the wedge correlations applies.
double spearman_correlation(const std::vector<double>& x, const std::vector<double>& y) {
    return tied_rank_correlation(x, y, 0.0);
}

Jointness measure_jointness(const std::vector<TypeFigures>& figures, int /*classes*/,
                            FigureSource source) {
    // The determined flags keep their default of true on this path, so the sentence states these
    // figures as findings. In both returns the wife comes first, matching the order of the
    // members.
    if (source == FigureSource::six_decimals) {
        return {measure(figures, true, Tolerances{}), measure(figures, false, Tolerances{})};
    }
    return {measure_determined(figures, true), measure_determined(figures, false)};
}

const char* direction_name(JointnessDirection d) {
    switch (d) {
        case JointnessDirection::not_followed:
            return "not followed";
        case JointnessDirection::none:
            return "none";
        case JointnessDirection::falls:
            return "falls";
        case JointnessDirection::mostly_falls:
            return "mostly falls";
        case JointnessDirection::rises:
            return "rises";
        case JointnessDirection::mostly_rises:
            return "mostly rises";
        case JointnessDirection::inconsistent:
            return "inconsistent";
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler that
    // checks switches can point out an enumerator added later.
    return "";
}

}  // namespace coupletax
