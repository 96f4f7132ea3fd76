#include "analysis/verification.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "analysis/format.hpp"
#include "analysis/parallel_blocks.hpp"
#include "analysis/pooling.hpp"
#include "model/class_utility_tables.hpp"
#include "model/household.hpp"
#include "model/linear_benchmark.hpp"
#include "model/preferences.hpp"

namespace coupletax {

namespace {

std::string type_label(int i, int j) {
    return "type (" + std::to_string(i) + "," + std::to_string(j) + ")";
}

// Why a type's own bundle lies outside the feasible set; every bound that
// fails is named.
std::string infeasibility_reasons(double c, double h1, double h2) {
    std::string reasons;
    const auto add = [&](const std::string& reason) {
        if (!reasons.empty()) reasons += "; ";
        reasons += reason;
    };
    // Tested the way the household model tests them, so that NaN hours
    // (never produced by finite inputs, but cheap to cover) fail too.
    if (!(c >= MIN_CONSUMPTION)) add("consumption " + format_fixed(c, 6) + " below 0.01");
    if (!(h1 >= 0.0)) add("husband's hours " + format_fixed(h1, 4) + " below 0");
    if (!(h1 <= MAX_HOURS)) add("husband's hours " + format_fixed(h1, 4) + " above 0.99");
    if (!(h2 >= 0.0)) add("wife's hours " + format_fixed(h2, 4) + " below 0");
    if (!(h2 <= MAX_HOURS)) add("wife's hours " + format_fixed(h2, 4) + " above 0.99");
    return reasons;
}

std::string budget_problem(double budget, const VerificationRules& rules) {
    std::string text = "budget: earnings − consumption = " + format_fixed(budget, 6);
    if (rules.lowest_budget == -rules.highest_budget) {
        // A balanced budget up to a tolerance: name the sign of the miss.
        text += budget < 0.0 ? ", a deficit" : budget > 0.0 ? ", a surplus" : "";
        return text + " beyond ±" + format_general(rules.highest_budget, 3);
    }
    if (budget > rules.highest_budget)
        return text + ", above " + format_general(rules.highest_budget, 17);
    return text + ", below the required " + format_general(rules.lowest_budget, 17);
}

}  // namespace

namespace {

// What the pass over the types gathers; the violations are put in their
// order at the end.
struct Findings {
    Verification result;
    std::vector<Violation> infeasible;
    std::vector<Violation> envy;
    double largest_envy = -std::numeric_limits<double>::infinity();
};

Violation infeasible_bundle(const TypeGrid& g, int i, int j) {
    const double w1 = g.husband_wage[static_cast<std::size_t>(i)];
    const double w2 = g.wife_wage[static_cast<std::size_t>(j)];
    const Bundle& own_bundle = g.bundle(i, j);
    std::string description =
        type_label(i, j) + " has an infeasible bundle: " +
        infeasibility_reasons(own_bundle.consumption, own_bundle.husband_income / w1,
                              own_bundle.wife_income / w2);
    return {Violation::Kind::infeasible, i, j, 0, 0, std::move(description)};
}

// Type (i, j) prefers the bundle of (p, q), worth `mimic` to it, by `gain`.
Violation envy_of(int i, int j, int p, int q, double mimic, double own, double gain) {
    std::string description = type_label(i, j) + " would mimic (" + std::to_string(p) + "," +
                              std::to_string(q) + "): " + format_fixed(mimic, 6) + " against own " +
                              format_fixed(own, 6) + " (+" + format_general(gain, 3) + ")";
    return {Violation::Kind::envy, i, j, p, q, std::move(description)};
}

// A condition whose gain (mimic - own) is above the envy tolerance or
// within the binding tolerance: a violation or a binding condition.
void classify_condition(const TypeGrid& g, const VerificationRules& rules, int i, int j, double own,
                        int p, int q, double mimic, double gain, Findings& f) {
    Verification& r = f.result;
    if (gain > rules.envy_tolerance) {
        ++r.conditions_violated;
        f.envy.push_back(envy_of(i, j, p, q, mimic, own, gain));
    } else if (std::fabs(gain) <= rules.binding_tolerance) {
        ++r.conditions_binding;
        const bool same = same_bundle(g.bundle(i, j), g.bundle(p, q), rules.same_bundle_distance);
        r.binding.push_back({{i, j, p, q}, same});
    }
}

// Bundles valued a block at a time in the pass over all pairs: 2 KB, kept
// in the nearest cache between the tables and the gains.
constexpr std::size_t UTILITY_BLOCK = 256;
// What the pass puts in place of a type's utility of its own bundle, which
// is no condition: a gain of -infinity, never the largest.
constexpr double NOT_A_CONDITION = -std::numeric_limits<double>::infinity();

bool to_classify(const VerificationRules& rules, double gain) {
    return gain > rules.envy_tolerance || std::fabs(gain) <= rules.binding_tolerance;
}

// One incentive condition: type (i, j), whose own bundle is worth `own` to
// it, against the bundle of type (p, q), worth `mimic` to it at its own
// wages.
void record_condition(const TypeGrid& g, const VerificationRules& rules, int i, int j, double own,
                      int p, int q, double mimic, Findings& f) {
    const double gain = mimic - own;
    ++f.result.conditions_checked;
    if (gain > f.largest_envy) f.largest_envy = gain;
    if (to_classify(rules, gain)) classify_condition(g, rules, i, j, own, p, q, mimic, gain, f);
}

// The bundles of the neighbours of type (i, j), valued one at a time.
void check_neighbours_of(const TypeGrid& g, const VerificationRules& rules, int i, int j,
                         double own, Findings& f) {
    const double w1 = g.husband_wage[static_cast<std::size_t>(i)];
    const double w2 = g.wife_wage[static_cast<std::size_t>(j)];
    const ConditionBox box =
        condition_box(g.husband_classes(), g.wife_classes(), rules.scope, i, j);
    for (int p = box.p_low; p <= box.p_high; ++p) {
        for (int q = box.q_low; q <= box.q_high; ++q) {
            if (p == i && q == j) continue;
            const double mimic = bundle_utility(g.preferences, w1, w2, g.bundle(p, q));
            record_condition(g, rules, i, j, own, p, q, mimic, f);
        }
    }
}

// Every other type's bundle against type (i, j)'s, valued from the tables
// (the model's utilities to the bit) a block at a time: what
// record_condition does for each in grid order, with the count made once.
// The largest envy is taken by four running maxima, one for every fourth
// gain, then the largest of them: the largest of a set of numbers does not
// depend on the order they are taken in, up to the sign of a zero, and no
// gain is -0 (no utility is: each ends with + ln c, never -0), so this is
// record_condition's running maximum to the bit, without its chain of
// dependent comparisons.  A gain that is not a number is passed over by
// both.
void check_all_pairs_of(const TypeGrid& g, const VerificationRules& rules,
                        const ClassUtilityTables& tables, int i, int j, double own,
                        std::vector<double>& block, Findings& f) {
    const std::size_t types = tables.types();
    const std::size_t self = g.index(i, j);
    const auto m = static_cast<std::size_t>(g.wife_classes());
    double lane[4] = {f.largest_envy, f.largest_envy, f.largest_envy, f.largest_envy};
    for (std::size_t first = 0; first < types; first += block.size()) {
        const std::size_t n = std::min(block.size(), types - first);
        tables.utilities(i, j, first, first + n, block.data());
        if (self >= first && self < first + n) block[self - first] = NOT_A_CONDITION;
        const auto take_apart = [&](std::size_t k, double gain) {
            if (!to_classify(rules, gain) || first + k == self) return;
            const int p = 1 + static_cast<int>((first + k) / m);
            const int q = 1 + static_cast<int>((first + k) % m);
            classify_condition(g, rules, i, j, own, p, q, block[k], gain, f);
        };
        std::size_t k = 0;
        for (; k + 4 <= n; k += 4) {
            double gain[4];
            bool apart = false;
            for (std::size_t l = 0; l < 4; ++l) {
                gain[l] = block[k + l] - own;
                lane[l] = gain[l] > lane[l] ? gain[l] : lane[l];
                apart |= to_classify(rules, gain[l]);
            }
            if (!apart) continue;
            for (std::size_t l = 0; l < 4; ++l) take_apart(k + l, gain[l]);
        }
        for (; k < n; ++k) {
            const double gain = block[k] - own;
            lane[0] = gain > lane[0] ? gain : lane[0];
            take_apart(k, gain);
        }
    }
    for (std::size_t l = 1; l < 4; ++l) lane[0] = lane[l] > lane[0] ? lane[l] : lane[0];
    f.largest_envy = lane[0];
    f.result.conditions_checked += static_cast<int>(types - 1);
}

// The husband classes [first, last], each type in grid order: the
// feasibility of its own bundle and, if that is feasible, its incentive
// conditions (from the tables where they are given: all pairs).
void check_classes(const TypeGrid& g, const VerificationRules& rules,
                   const ClassUtilityTables* tables, int first, int last, Findings& f) {
    std::vector<double> block(tables != nullptr ? UTILITY_BLOCK : 0);
    for (int i = first; i <= last; ++i) {
        const double w1 = g.husband_wage[static_cast<std::size_t>(i)];
        for (int j = 1; j <= g.wife_classes(); ++j) {
            const double w2 = g.wife_wage[static_cast<std::size_t>(j)];
            const double own = bundle_utility(g.preferences, w1, w2, g.bundle(i, j));
            // Not a number or infinite only from numbers that are not (the
            // parser admits none); counted as infeasible all the same.
            if (own == INFEASIBLE || !std::isfinite(own)) {
                // A couple that cannot live on its own bundle has no
                // incentive condition to speak of: it is reported once, here.
                f.infeasible.push_back(infeasible_bundle(g, i, j));
                continue;
            }
            ++f.result.feasible_bundles;
            if (tables != nullptr) {
                check_all_pairs_of(g, rules, *tables, i, j, own, block, f);
            } else {
                check_neighbours_of(g, rules, i, j, own, f);
            }
        }
    }
}

unsigned thread_count(const TypeGrid& g, const VerificationRules& rules) {
    const long long types = static_cast<long long>(g.husband_classes()) * g.wife_classes();
    const long long conditions =
        rules.scope == IncentiveScope::all_pairs ? types * (types - 1) : 8 * types;
    unsigned threads = rules.threads;
    if (threads == 0) {
        threads = conditions >= PARALLEL_VERIFICATION_CONDITIONS
                      ? std::max(1U, std::thread::hardware_concurrency())
                      : 1U;
    }
    return std::clamp(threads, 1U, static_cast<unsigned>(std::max(g.husband_classes(), 1)));
}

// Each block's findings after the blocks before it: the same counts, lists
// and largest envy as one pass in grid order.
Findings joined(std::vector<Findings>& parts) {
    Findings f = std::move(parts.front());
    for (std::size_t k = 1; k < parts.size(); ++k) {
        Findings& part = parts[k];
        Verification& r = f.result;
        r.feasible_bundles += part.result.feasible_bundles;
        r.conditions_checked += part.result.conditions_checked;
        r.conditions_violated += part.result.conditions_violated;
        r.conditions_binding += part.result.conditions_binding;
        r.binding.insert(r.binding.end(), part.result.binding.begin(), part.result.binding.end());
        f.infeasible.insert(f.infeasible.end(), std::make_move_iterator(part.infeasible.begin()),
                            std::make_move_iterator(part.infeasible.end()));
        f.envy.insert(f.envy.end(), std::make_move_iterator(part.envy.begin()),
                      std::make_move_iterator(part.envy.end()));
        if (part.largest_envy > f.largest_envy) f.largest_envy = part.largest_envy;
    }
    return f;
}

}  // namespace

Verification verify_allocation(const TypeGrid& g, const VerificationRules& rules) {
    const unsigned threads = thread_count(g, rules);
    const int classes = g.husband_classes();
    // Eight conditions a type for the neighbours: there the tables would
    // cost more than they save.
    std::optional<ClassUtilityTables> tables;
    if (rules.scope == IncentiveScope::all_pairs) {
        tables.emplace(g.economy(), g.bundles, threads,
                       [](unsigned blocks, const auto& work) { run_blocks(blocks, work); });
    }
    const ClassUtilityTables* all_pairs = tables ? &*tables : nullptr;
    std::vector<Findings> parts(threads);
    run_blocks(threads, [&](unsigned w) {
        const ClassBlock block = class_block(classes, w, threads);
        check_classes(g, rules, all_pairs, block.first, block.last, parts[w]);
    });
    Findings f = joined(parts);

    Verification r = std::move(f.result);
    r.budget = budget_of(g);
    if (r.conditions_checked > 0) r.largest_envy = f.largest_envy;
    r.violations = std::move(f.infeasible);
    r.violations.insert(r.violations.end(), f.envy.begin(), f.envy.end());
    // Negated test, so that a budget that is not a number fails as well.
    if (!(r.budget >= rules.lowest_budget && r.budget <= rules.highest_budget)) {
        r.violations.push_back(
            {Violation::Kind::budget, 0, 0, 0, 0, budget_problem(r.budget, rules)});
    }
    return r;
}

}  // namespace coupletax
