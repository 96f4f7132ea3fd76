/*
 * Finds the best regime for each base and number of brackets and sets it beside the grid benchmark
 * and, if given, the unrestricted optimum. compare_regimes fills one Comparison: first the
 * benchmark and the reference rows, which the later rows are measured against, then one row per
 * search, each search starting from an earlier result where there is one. A last pass lets joint
 * filing and splitting share the better of their results. The summary, CSV and JSON writers only
 * read the finished Comparison. Rows are recognised by their base text, so those strings have to
 * stay the same in every function that tests them.
 */
#include "regime/comparison.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "analysis/format.hpp"
#include "analysis/verification.hpp"
#include "model/grid_edge.hpp"
#include "model/linear_tax.hpp"
#include "model/preferences.hpp"
#include "model/revenue_requirement.hpp"

namespace coupletax {

namespace {

// One utility per type, in the order of the grid's own index. Classes count from 1, and any entry
// the loops do not reach stays 0, which reads as no change when two such vectors are compared.
std::vector<double> utilities(const TypeGrid& g) {
    std::vector<double> u(g.bundles.size());
    for (int i = 1; i <= g.husband_classes(); ++i) {
        for (int j = 1; j <= g.wife_classes(); ++j) {
            u[g.index(i, j)] =
                bundle_utility(g.preferences, g.husband_wage[static_cast<std::size_t>(i)],
                               g.wife_wage[static_cast<std::size_t>(j)], g.bundle(i, j));
        }
    }
    return u;
}

// Shortest round-trip form of a double.
std::string exact(double v) {
    // JSON has no infinity or NaN, so such a value becomes null. The CSV writer tests a missing
    // share itself to leave the field empty.
    if (!std::isfinite(v)) return "null";
    char buffer[40];
    // Tries one digit more each time until the text reads back as the same double: 0.35 fails with
    // one digit and stops at two. Seventeen digits are enough for an IEEE double, so the loop ends
    // with an exact form, and the longest one fits the buffer.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
        if (std::strtod(buffer, nullptr) == v) break;
    }
    return buffer;
}

std::string percent(double share) { return format_fixed(100.0 * share, 1); }

}  // namespace

// Both grids have to describe the same types in the same order, because entry t of one is compared
// with entry t of the other. Shares use the benchmark's masses: a type of mass 0.2 in a total of
// 0.8 adds 0.25. Changes within 1e-9 count on neither side, so the two shares need not add up to
// 1.
GainsAndLosses gains_and_losses(const TypeGrid& benchmark, const TypeGrid& allocation) {
    const std::vector<double> before = utilities(benchmark);
    const std::vector<double> after = utilities(allocation);
    GainsAndLosses g;
    const double total = benchmark.total_mass();
    for (std::size_t t = 0; t < before.size(); ++t) {
        if (after[t] > before[t] + 1e-9) g.gaining += benchmark.mass_of(t) / total;
        if (after[t] < before[t] - 1e-9) g.losing += benchmark.mass_of(t) / total;
    }
    return g;
}

// Forwards to the overload taking the two rates; with two arguments the call cannot come back
// here.
std::string grid_edge_note(const LinearBenchmark& b) {
    return grid_edge_note(b.husband_rate, b.wife_rate);
}

std::string list_of(const std::vector<double>& values) {
    std::string s;
    for (const double v : values) {
        if (!s.empty()) s += ", ";
        s += format_general(v, 4);
    }
    return s;
}

// Both spouses are written out only for individual taxation by gender. In the other cases the
// husband's brackets stand for the whole schedule and the wife's are not looked at. Rates 0.2 and
// 0.35 with a threshold at 0.5 give "rates 0.2, 0.35 from 0.5"; a single rate has no "from" part.
std::string schedule_text(const TaxSchedule& s, bool gender_based) {
    const auto one = [](const Brackets& b) {
        std::string t = "rates " + list_of(b.rates);
        if (!b.thresholds.empty()) t += " from " + list_of(b.thresholds);
        return t;
    };
    if (s.base == TaxBase::individual && gender_based) {
        return "husband " + one(s.husband) + "; wife " + one(s.wife);
    }
    return one(s.husband);
}

// Reads the benchmark, its welfare and the optimum's welfare from `c`, so these have to be set
// before the first call. The counts of local searches stay 0 for the caller to fill in.
ComparisonRow regime_row(const std::string& label, const std::string& base, int brackets,
                         const RegimeEvaluation& e, const Comparison& c) {
    ComparisonRow row;
    row.label = label;
    row.base = base;
    row.brackets = brackets;
    row.schedule = e.schedule;
    row.welfare = e.welfare;
    row.consumption_equivalent = consumption_equivalent(c.benchmark.allocation, e.welfare);
    // The part of the way from benchmark to optimum that the regime covers: with welfare -1.00 at
    // the benchmark, -0.90 at the optimum and -0.95 here, the share is 0.5. It is negative for a
    // regime worse than the benchmark, and NaN stands for no optimum given.
    row.share = c.optimum_welfare
                    ? (e.welfare - c.benchmark_welfare) / (*c.optimum_welfare - c.benchmark_welfare)
                    : std::nan("");
    row.gains = gains_and_losses(c.benchmark.allocation, e.allocation);
    VerificationRules rules;
    rules.scope = IncentiveScope::all_pairs;
    rules.envy_tolerance = 1e-9;
    rules.lowest_budget = required_revenue(e.allocation) - 1e-9 * (1.0 + e.allocation.total_mass());
    row.verified = verify_allocation(e.allocation, rules).verified();
    return row;
}

namespace {

// The grid benchmark's row and, when given, the optimum's.
void reference_rows(Comparison& c, const ComparisonRequest& request) {
    // The benchmark is the point of comparison, so its consumption equivalent, gains and losses
    // keep their default of 0.
    ComparisonRow grid;
    grid.label = "linear tax on the 10-40 % grid";
    grid.base = "linear grid";
    grid.brackets = 1;
    TaxSchedule s;
    // Thresholds come first, then rates: one rate per spouse and no threshold.
    s.husband = {{}, {c.benchmark.husband_rate}};
    s.wife = {{}, {c.benchmark.wife_rate}};
    s.transfer = c.benchmark.transfer;
    grid.schedule = s;
    grid.welfare = c.benchmark_welfare;
    grid.verified = true;
    grid.share = request.optimum ? 0.0 : std::nan("");
    c.rows.push_back(grid);
    if (!request.optimum) return;
    // Set here and not in compare_regimes, so this function has to run before regime_row, which
    // would otherwise give every regime a NaN share.
    c.optimum_welfare = welfare_of(*request.optimum);
    ComparisonRow row;
    // The base stays empty, the brackets 0 and the schedule unset, because the optimum is no
    // bracket tax; the writers leave those places blank and the figure skips the row.
    row.label = "unrestricted optimum";
    row.welfare = *c.optimum_welfare;
    row.consumption_equivalent = consumption_equivalent(c.benchmark.allocation, row.welfare);
    row.share = 1.0;
    row.gains = gains_and_losses(c.benchmark.allocation, *request.optimum);
    row.verified = true;  // the optimum's own tool verified it when it wrote the file
    c.rows.push_back(row);
}

// The brackets with the top one split in two at the same rate (the same
// tax): the new threshold halfway between the last one and a little above
// the plain start's top threshold.
Brackets split_top(Brackets b, const Brackets& plain) {
    // `plain` needs at least one threshold, so this is for two brackets or more. With the last
    // threshold at 0.4 and the plain top at 0.5, `top` is 0.6 and the new threshold 0.5. With the
    // last at 0.7, already past `top`, it is 1.1 * 0.7 + 0.001 = 0.771. Either way the thresholds
    // stay in rising order.
    const double last = b.thresholds.empty() ? 0.0 : b.thresholds.back();
    const double top = plain.thresholds.back() * 1.2;
    b.thresholds.push_back(last < top ? 0.5 * (last + top) : 1.1 * last + 1e-3);
    b.rates.push_back(b.rates.back());
    return b;
}

// The same tax on the other base: splitting's thresholds are joint filing's
// halved.
TaxSchedule other_base(TaxSchedule s) {
    // Meant for joint and splitting schedules: any base other than joint is treated as splitting.
    // A joint threshold of 1.0 becomes 0.5 and back again. Only the husband's brackets are
    // changed, as they hold the common schedule; rates and transfer carry over.
    const bool to_splitting = s.base == TaxBase::joint;
    s.base = to_splitting ? TaxBase::splitting : TaxBase::joint;
    for (double& z : s.husband.thresholds) z *= to_splitting ? 0.5 : 2.0;
    return s;
}

// With couples alone splitting is joint filing with the thresholds
// doubled: the better of the two searches stands for both.
void equalise_joint_and_splitting(const Economy& economy, Comparison& c) {
    // Rows are replaced in place and none is added, so the references into c.rows stay valid
    // through both loops.
    for (ComparisonRow& joint : c.rows) {
        if (joint.base != "joint") continue;
        for (ComparisonRow& split : c.rows) {
            if (split.base != "splitting" || split.brackets != joint.brackets) continue;
            const bool joint_better = joint.welfare >= split.welfare;
            ComparisonRow& worse = joint_better ? split : joint;
            const ComparisonRow& better = joint_better ? joint : split;
            // The better schedule is converted and evaluated again on the other base, with the
            // transfer balanced anew, so the new row rests on its own evaluation and verification
            // and not on copied figures.
            const RegimeEvaluation e = evaluate_regime(economy, other_base(*better.schedule), true);
            // A tie, or a conversion that brings no gain, keeps the row the search itself found.
            if (!(e.welfare > worse.welfare)) continue;
            ComparisonRow row = regime_row(worse.label, worse.base, worse.brackets, e, c);
            // The counts still describe the search made for this base, although the schedule now
            // comes from the other one.
            row.starts = worse.starts;
            row.starts_at_best = worse.starts_at_best;
            worse = row;
        }
    }
}

// The name becomes the row's base and begins its label. equalise_joint_and_splitting and the
// callers of schedule_text compare against these strings, so a renamed kind has to be renamed
// there too.
struct Kind {
    TaxBase base;
    bool gender_based;
    const char* name;
};

}  // namespace

// The order is part of the method: the benchmark before any row, the reference rows before the
// regimes, and the kinds in the order listed, since later searches start from earlier results.
// With most_brackets = 4 there are 4 + 4 + 3 + 3 = 14 searches.
Comparison compare_regimes(const Economy& economy, const ComparisonRequest& request) {
    Comparison c;
    c.benchmark = linear_benchmark(economy);
    c.benchmark_welfare = welfare_of(c.benchmark.allocation);
    c.benchmark_at_edge = !grid_edge_note(c.benchmark).empty();
    reference_rows(c, request);
    // Individual has to come before joint and splitting, which start from its single rate, and
    // joint before splitting, which starts from its schedules.
    const Kind kinds[] = {{TaxBase::individual, true, "individual by gender"},
                          {TaxBase::individual, false, "individual"},
                          {TaxBase::joint, false, "joint"},
                          {TaxBase::splitting, false, "splitting"}};
    // One more bracket starts from the best with one fewer (split_top), so
    // that more brackets never do worse; splitting starts from joint
    // filing's best with the thresholds halved, the same tax.
    std::vector<TaxSchedule> joint_best;  // K = 2, 3, ...
    TaxSchedule one_rate;
    for (const Kind& kind : kinds) {
        std::optional<TaxSchedule> previous;
        // The single rate is still empty when the second kind begins, but that kind's own K = 1
        // search replaces it before anything is split. Taxation by gender begins with no
        // predecessor, as its first search already has a rate for each spouse.
        if (kind.base != TaxBase::individual || !kind.gender_based) previous = one_rate;
        for (int k = 1; k <= request.most_brackets; ++k) {
            // One rate on every base is the same tax: solved once, on the
            // individual base.
            if (k == 1 && kind.base != TaxBase::individual) continue;
            Regime r = regime_of_kind(economy, kind.base, k, kind.gender_based);
            // Place of this K in joint_best, whose first entry is K = 2. For K = 1 the subtraction
            // wraps to a huge number, which the test of k > 1 below keeps out of use.
            const auto index = static_cast<std::size_t>(k - 2);
            if (kind.base == TaxBase::splitting && k > 1 && index < joint_best.size()) {
                r.schedule = other_base(joint_best[index]);
            } else if (previous && k > 1) {
                // Splitting the top bracket leaves the tax as it was, so the search starts at the
                // welfare already reached with one bracket fewer. The freshly made schedule only
                // supplies the plain top threshold.
                r.schedule.husband = split_top(previous->husband, r.schedule.husband);
                if (kind.base == TaxBase::individual) {
                    // Without a distinction by gender both spouses need the same brackets, so the
                    // wife gets a copy and not a split of her own.
                    r.schedule.wife = kind.gender_based ? split_top(previous->wife, r.schedule.wife)
                                                        : r.schedule.husband;
                }
                r.schedule.transfer = previous->transfer;
            }
            const OptimisedRegime o = optimise_regime(economy, r, request.options);
            previous = o.best.schedule;
            if (k == 1 && !kind.gender_based) one_rate = o.best.schedule;
            if (kind.base == TaxBase::joint) joint_best.push_back(o.best.schedule);
            const std::string label = k == 1 && !kind.gender_based
                                          ? std::string("one rate for all (every base)")
                                          : std::string(kind.name) + ", " + std::to_string(k) +
                                                (k == 1 ? " bracket" : " brackets");
            ComparisonRow row = regime_row(label, kind.name, k, o.best, c);
            row.starts_at_best = o.starts_at_best;
            row.starts = static_cast<int>(o.start_welfares.size());
            c.rows.push_back(row);
        }
    }
    // Has to wait until the rows of both bases are there to be paired.
    equalise_joint_and_splitting(economy, c);
    return c;
}

std::string comparison_summary(const Comparison& c) {
    std::ostringstream out;
    out << "grid benchmark: husband " << format_fixed(c.benchmark.husband_rate, 2) << ", wife "
        << format_fixed(c.benchmark.wife_rate, 2) << ", transfer "
        << format_fixed(c.benchmark.transfer, 6) << ", welfare "
        << format_fixed(c.benchmark_welfare, 6) << '\n';
    const std::string edge = grid_edge_note(c.benchmark);
    if (!edge.empty()) {
        out << "note: the grid benchmark's best pair lies on the grid's edge (" << edge
            << "); its gain partly measures where the grid ends\n";
    }
    if (!c.optimum_welfare) out << "(no optimum file given: no shares of its gain)\n";
    out << pad_right("regime", 34) << pad_left("welfare", 16) << pad_left("cons. eq. %", 12)
        << pad_left("share %", 9) << pad_left("gain %", 8) << pad_left("lose %", 8)
        << "  starts  schedule\n";
    for (const ComparisonRow& r : c.rows) {
        // A missing share shows as a dash. Rows without a search leave the starts column blank;
        // otherwise 3/8 means that three of eight local searches ended at the best result.
        out << pad_right(r.label, 34) << pad_left(format_fixed(r.welfare, 6), 16)
            << pad_left(format_fixed(100.0 * r.consumption_equivalent, 3), 12)
            << pad_left(std::isnan(r.share) ? "-" : percent(r.share), 9)
            << pad_left(percent(r.gains.gaining), 8) << pad_left(percent(r.gains.losing), 8)
            << pad_left(r.starts == 0
                            ? ""
                            : std::to_string(r.starts_at_best) + "/" + std::to_string(r.starts),
                        8)
            << "  ";
        if (r.schedule) {
            out << schedule_text(*r.schedule,
                                 r.base == "individual by gender" || r.base == "linear grid")
                << "; transfer " << format_fixed(r.schedule->transfer, 4);
        }
        if (!r.verified) out << " (NOT VERIFIED)";
        out << '\n';
    }
    return out.str();
}

// Numbers go through exact(), so reading the file back gives the same doubles, unlike the rounded
// summary.
std::string comparison_csv(const Comparison& c) {
    std::ostringstream out;
    out << "regime,base,brackets,welfare,consumption_equivalent,share_of_optimum_gain,gaining,"
           "losing,husband_rates,husband_thresholds,wife_rates,wife_thresholds,transfer,verified\n";
    // Values within one field are parted by spaces, since a comma would begin a new column.
    const auto joined = [](const std::vector<double>& v) {
        std::string s;
        for (const double x : v) {
            if (!s.empty()) s += ' ';
            s += exact(x);
        }
        return s;
    };
    for (const ComparisonRow& r : c.rows) {
        // The label is quoted because it can hold a comma itself, as in "joint, 2 brackets".
        out << '"' << r.label << "\"," << r.base << ',' << r.brackets << ',' << exact(r.welfare)
            << ',' << exact(r.consumption_equivalent) << ','
            << (std::isnan(r.share) ? "" : exact(r.share)) << ',' << exact(r.gains.gaining) << ','
            << exact(r.gains.losing) << ',';
        if (r.schedule) {
            const TaxSchedule& s = *r.schedule;
            // On a common schedule the wife's two fields stay empty, so that her unused brackets
            // are not taken for a second schedule.
            const bool both = s.base == TaxBase::individual;
            out << joined(s.husband.rates) << ',' << joined(s.husband.thresholds) << ','
                << (both ? joined(s.wife.rates) : "") << ','
                << (both ? joined(s.wife.thresholds) : "") << ',' << exact(s.transfer);
        } else {
            // Four commas part the five empty fields from the husband's rates to the transfer,
            // which keeps `verified` in its column.
            out << ",,,,";
        }
        out << ',' << (r.verified ? "yes" : "no") << '\n';
    }
    return out.str();
}

// Built by hand with exact() for the numbers. Labels and bases go in unescaped, which holds as
// long as they are the fixed texts made in this file, without quotes or backslashes.
std::string comparison_json(const Comparison& c) {
    std::ostringstream out;
    const auto array = [](const std::vector<double>& v) {
        std::string s = "[";
        for (std::size_t k = 0; k < v.size(); ++k) {
            if (k > 0) s += ", ";
            s += exact(v[k]);
        }
        s += ']';
        return s;
    };
    out << "{\n  \"benchmark\": {\"husband_rate\": " << exact(c.benchmark.husband_rate)
        << ", \"wife_rate\": " << exact(c.benchmark.wife_rate)
        << ", \"transfer\": " << exact(c.benchmark.transfer)
        << ", \"welfare\": " << exact(c.benchmark_welfare)
        << ", \"at_grid_edge\": " << (c.benchmark_at_edge ? "true" : "false") << "},\n";
    out << "  \"optimum_welfare\": " << (c.optimum_welfare ? exact(*c.optimum_welfare) : "null")
        << ",\n  \"rows\": [\n";
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
        const ComparisonRow& r = c.rows[k];
        out << "    {\"regime\": \"" << r.label << "\", \"base\": \"" << r.base
            << "\", \"brackets\": " << r.brackets << ", \"welfare\": " << exact(r.welfare)
            << ", \"consumption_equivalent\": " << exact(r.consumption_equivalent)
            << ", \"share_of_optimum_gain\": " << exact(r.share)
            << ", \"gaining\": " << exact(r.gains.gaining)
            << ", \"losing\": " << exact(r.gains.losing);
        // The optimum has no such keys at all, and a common schedule lacks the wife's two, so a
        // reader has to allow for absent keys. A missing share, in contrast, is present as null.
        if (r.schedule) {
            const TaxSchedule& s = *r.schedule;
            out << ", \"husband_rates\": " << array(s.husband.rates)
                << ", \"husband_thresholds\": " << array(s.husband.thresholds);
            if (s.base == TaxBase::individual) {
                out << ", \"wife_rates\": " << array(s.wife.rates)
                    << ", \"wife_thresholds\": " << array(s.wife.thresholds);
            }
            out << ", \"transfer\": " << exact(s.transfer);
        }
        // JSON permits no comma after the last element.
        out << ", \"verified\": " << (r.verified ? "true" : "false") << '}'
            << (k + 1 < c.rows.size() ? "," : "") << '\n';
    }
    out << "  ]\n}\n";
    return out.str();
}

}  // namespace coupletax
