/*
 * Turns the TOML text of an economy into an Economy, or into a single line that says where the
 * input is wrong. parse_economy drives it: it parses the text, writes the overrides into the
 * parsed tree, then has read_economy walk the sections. Wages come first because the population
 * and the planner's weights are sized by the class counts, and participation comes after the
 * planner because it checks the aversion. Problems found below are thrown as BadInput and caught
 * in parse_economy, so they reach the caller as EconomyFile::error. The hash covers the raw text
 * and the overrides, and is set only once the reading has succeeded.
 */
#include "economy_file/economy_file.hpp"

#include <toml++/toml.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "model/builtin_economy.hpp"
#include "output/input_file.hpp"
#include "output/printable_name.hpp"

namespace coupletax {

namespace {

// The one line of a bad input, thrown from deep inside the reading and
// caught once at the top.
struct BadInput {
    // Already complete when thrown: label, line, key and problem are joined in fail_at, and the
    // catch copies it unchanged into the result.
    std::string line;
};

// Typed access to the parsed tree. A getter that looks up a key returns nullptr or nullopt when it
// is absent, so the caller picks the default or reports it missing; a value of the wrong type is
// thrown as an error and never replaced by a default.
class Reader {
public:
    explicit Reader(std::string_view label) : label_(label) {}

    [[noreturn]] void fail(const toml::source_region& where, std::string_view key,
                           std::string_view problem) const {
        fail_at(where.begin.line, key, problem);
    }

    [[noreturn]] void fail_at(std::uint32_t line, std::string_view key,
                              std::string_view problem) const {
        // The key and the problem may quote the file's own text (a key, a
        // word): shown as a message shows a name, so that nothing of the
        // file reaches a terminal raw.
        throw BadInput{label_ + ":" + std::to_string(line) + ": " + printable_label(key) + ": " +
                       printable_label(problem)};
    }

    // Every key of `table` must be one of `known`; `path` is the table's
    // dotted path ("" for the top).
    void only_keys(const toml::table& table, const std::string& path,
                   std::initializer_list<std::string_view> known) const {
        // toml++ keeps a table's keys sorted, so with several unknown keys the one reported is the
        // first by name, not the first in the file.
        for (auto&& [key, node] : table) {
            if (std::find(known.begin(), known.end(), key.str()) == known.end()) {
                fail(key.source(), join(path, key.str()), "unknown key");
            }
            (void)node;
        }
    }

    // The top table has the empty path and gets no leading dot: "" and "name" give "name", "wages"
    // and "husband" give "wages.husband".
    static std::string join(const std::string& path, std::string_view key) {
        return path.empty() ? std::string(key) : path + "." + std::string(key);
    }

    // The pointer leads into the parsed tree and is valid only as long as the tree is, which
    // parse_economy holds for the whole reading.
    const toml::table* table_at(const toml::table& parent, const std::string& path,
                                std::string_view key) const {
        const toml::node* node = parent.get(key);
        if (node == nullptr) return nullptr;
        if (!node->is_table()) fail(node->source(), join(path, key), "must be a table");
        return node->as_table();
    }

    std::optional<double> number(const toml::table& t, const std::string& path,
                                 std::string_view key) const {
        const toml::node* node = t.get(key);
        if (node == nullptr) return std::nullopt;
        return number_of(*node, join(path, key));
    }

    // Whole numbers are accepted too, so 2 and 2.0 read alike.
    double number_of(const toml::node& node, const std::string& key) const {
        if (!node.is_number()) fail(node.source(), key, "must be a number");
        // A conversion that toml++ declines becomes NaN, so the finite check below refuses it
        // together with the inf and nan that TOML can spell.
        const double v = node.value<double>().value_or(std::nan(""));
        if (!std::isfinite(v)) fail(node.source(), key, "must be a finite number");
        return v;
    }

    std::optional<std::string> text(const toml::table& t, const std::string& path,
                                    std::string_view key) const {
        const toml::node* node = t.get(key);
        if (node == nullptr) return std::nullopt;
        if (!node->is_string()) fail(node->source(), join(path, key), "must be a string");
        return std::string(node->as_string()->get());
    }

    const toml::array& array_of(const toml::node& node, const std::string& key) const {
        if (!node.is_array()) fail(node.source(), key, "must be an array");
        return *node.as_array();
    }

    // An `expected` of 0 accepts an array of any length, including an empty one; the caller must
    // then check the size itself, as read_wages does.
    std::vector<double> numbers(const toml::node& node, const std::string& key,
                                std::size_t expected) const {
        const toml::array& a = array_of(node, key);
        if (expected != 0 && a.size() != expected) {
            fail(node.source(), key,
                 "has " + std::to_string(a.size()) + " entries, the classes need " +
                     std::to_string(expected));
        }
        std::vector<double> values;
        for (std::size_t k = 0; k < a.size(); ++k) {
            // Indices in messages count from 0: a bad third entry of population.wife is reported
            // as "population.wife[2]".
            values.push_back(number_of(a[k], key + "[" + std::to_string(k) + "]"));
        }
        return values;
    }

    // An N x M table given as N rows of M numbers.
    std::vector<double> grid(const toml::node& node, const std::string& key, int rows,
                             int columns) const {
        const toml::array& a = array_of(node, key);
        if (a.size() != static_cast<std::size_t>(rows)) {
            fail(node.source(), key,
                 "has " + std::to_string(a.size()) + " rows, the husband's classes need " +
                     std::to_string(rows));
        }
        // Rows are laid end to end, so row r, column c lands at r * columns + c, the same
        // husband-first order that the other population rules produce.
        std::vector<double> values;
        for (std::size_t r = 0; r < a.size(); ++r) {
            // Each row's length is checked on its own, so a ragged table is refused with the name
            // of the short or long row, for example "planner.weights[1]".
            const std::vector<double> row = numbers(a[r], key + "[" + std::to_string(r) + "]",
                                                    static_cast<std::size_t>(columns));
            values.insert(values.end(), row.begin(), row.end());
        }
        return values;
    }

    const std::string& label() const { return label_; }

private:
    // Goes into messages as given, unlike the key and the problem; read_economy_file makes it
    // printable before passing it on.
    std::string label_;
};

// One spouse's wages: a count and a step (wage k * step, the product), or an
// explicit strictly ascending list of positive wages.  Slot 0 unused.
std::vector<double> read_wages(const Reader& r, const toml::table& wages, std::string_view spouse) {
    const std::string path = "wages." + std::string(spouse);
    const toml::table* t = r.table_at(wages, "wages", spouse);
    if (t == nullptr) r.fail(wages.source(), path, "missing");
    r.only_keys(*t, path, {"count", "step", "classes"});
    // The placeholder makes class k sit at index k. The checks on `given` below run before it is
    // appended and count from 0.
    std::vector<double> w{0.0};
    if (const toml::node* list = t->get("classes")) {
        if (t->contains("count") || t->contains("step")) {
            r.fail(list->source(), path + ".classes", "give either classes or count and step");
        }
        // The size is checked before any entry is converted. A value that is not an array skips
        // this test and is refused by numbers() with its own message.
        if (list->is_array() && list->as_array()->size() > MAX_CLASSES) {
            r.fail(list->source(), path + ".classes",
                   "has " + std::to_string(list->as_array()->size()) + " classes, more than " +
                       std::to_string(MAX_CLASSES));
        }
        const std::vector<double> given = r.numbers(*list, path + ".classes", 0);
        if (given.empty()) r.fail(list->source(), path + ".classes", "needs at least one class");
        for (std::size_t k = 0; k < given.size(); ++k) {
            if (!(given[k] > 0.0))
                r.fail(list->source(), path + ".classes", "wages must be positive");
            // Equal neighbours are refused as well: 10, 10, 20 fails at the second entry.
            if (k > 0 && !(given[k] > given[k - 1])) {
                r.fail(list->source(), path + ".classes", "wages must be strictly ascending");
            }
        }
        w.insert(w.end(), given.begin(), given.end());
        return w;
    }
    const toml::node* count = t->get("count");
    const toml::node* step = t->get("step");
    // One of the two alone is as incomplete as neither, so a lone count gets the same message.
    if (count == nullptr || step == nullptr) {
        r.fail(t->source(), path, "needs classes, or count and step");
    }
    // A count written as 3.0 is refused, which is why apply_override stores an overridden count as
    // an integer.
    if (!count->is_integer()) r.fail(count->source(), path + ".count", "must be a whole number");
    const std::int64_t n = count->as_integer()->get();
    // Compared in 64 bits, before the cast to int in the loop below, so that a huge count cannot
    // wrap round into the accepted range.
    if (n < 1 || n > static_cast<std::int64_t>(MAX_CLASSES)) {
        r.fail(count->source(), path + ".count",
               "must be from 1 to " + std::to_string(MAX_CLASSES));
    }
    const double s = r.number_of(*step, path + ".step");
    if (!(s > 0.0)) r.fail(step->source(), path + ".step", "must be positive");
    for (int k = 1; k <= static_cast<int>(n); ++k) w.push_back(class_wage(k, s));
    // With a positive step the wages grow with k, so the last is the largest and testing it covers
    // them all. A finite step can still overflow: 1e308 with a count of 10 gives infinity.
    if (!std::isfinite(w.back())) {
        r.fail(step->source(), path + ".step", "too large: count * step is not a finite number");
    }
    return w;
}

// Single classes may be empty as long as someone is left: 0, 2, 0 passes and 0, 0, 0 does not. The
// error points at the start of the whole array, not at the entry.
void require_masses(const Reader& r, const toml::node& node, const std::string& key,
                    const std::vector<double>& masses) {
    double total = 0.0;
    for (const double m : masses) {
        if (m < 0.0) r.fail(node.source(), key, "masses must not be negative");
        total += m;
    }
    if (!(total > 0.0)) r.fail(node.source(), key, "masses must not all be zero");
}

// Needs both wage lists filled in, since the class counts fix the sizes. The uniform rule and an
// absent table both leave e.mass untouched.
void read_population(const Reader& r, const toml::table* t, Economy& e) {
    if (t == nullptr) return;  // one couple of each type
    const int n = e.husband_classes();
    const int m = e.wife_classes();
    const std::string rule = r.text(*t, "population", "rule").value_or("uniform");
    if (rule == "uniform") {
        // Each rule admits only its own keys, so a correlation left beside rule = "uniform" is an
        // error and not silently ignored.
        r.only_keys(*t, "population", {"rule"});
    } else if (rule == "independent") {
        r.only_keys(*t, "population", {"rule", "husband", "wife"});
        const toml::node* h = t->get("husband");
        const toml::node* w = t->get("wife");
        if (h == nullptr || w == nullptr) {
            r.fail(t->source(), "population", "independent needs husband and wife masses");
        }
        const std::vector<double> hm =
            r.numbers(*h, "population.husband", static_cast<std::size_t>(n));
        const std::vector<double> wm =
            r.numbers(*w, "population.wife", static_cast<std::size_t>(m));
        require_masses(r, *h, "population.husband", hm);
        require_masses(r, *w, "population.wife", wm);
        for (const double a : hm) {
            // The husband's class is the outer loop, which gives the row order of grid(): husband
            // 1, 2 and wife 3, 4 become 3, 4, 6, 8.
            for (const double b : wm) e.mass.push_back(a * b);
        }
    } else if (rule == "correlated") {
        r.only_keys(*t, "population", {"rule", "correlation"});
        const toml::node* c = t->get("correlation");
        if (c == nullptr) r.fail(t->source(), "population.correlation", "missing");
        const double rho = r.number_of(*c, "population.correlation");
        // The ends are excluded because correlated_masses divides by 1 - rho * rho, which is zero
        // at -1 and 1.
        if (!(rho > -1.0 && rho < 1.0)) {
            r.fail(c->source(), "population.correlation", "must lie strictly between -1 and 1");
        }
        e.mass = correlated_masses(n, m, rho);
    } else if (rule == "table") {
        r.only_keys(*t, "population", {"rule", "mass"});
        const toml::node* mass = t->get("mass");
        if (mass == nullptr) r.fail(t->source(), "population.mass", "missing");
        e.mass = r.grid(*mass, "population.mass", n, m);
        require_masses(r, *mass, "population.mass", e.mass);
    } else {
        // get("rule") cannot be null here: an absent rule reads as "uniform" and has taken the
        // first branch.
        r.fail(t->get("rule")->source(), "population.rule",
               "must be uniform, independent, correlated or table, not \"" + rule + "\"");
    }
}

// For keys of the preferences table only, as the path in its messages is fixed. The fallback is
// returned unchecked, so it must itself be positive.
double positive(const Reader& r, const toml::table& t, std::string_view key, double fallback) {
    const std::optional<double> v = r.number(t, "preferences", key);
    if (!v) return fallback;
    if (!(*v > 0.0))
        r.fail(t.get(key)->source(), "preferences." + std::string(key), "must be positive");
    return *v;
}

void read_preferences(const Reader& r, const toml::table* t, Economy& e) {
    if (t == nullptr) return;  // the built-in log utility
    const std::string family = r.text(*t, "preferences", "family").value_or("log");
    Preferences& p = e.preferences;
    if (family == "log") {
        // As with the population rules, the keys of the other family are refused, so an elasticity
        // cannot be given to log utility without notice.
        r.only_keys(*t, "preferences", {"family", "husband_leisure_weight", "wife_leisure_weight"});
        p.family = PreferenceFamily::log;
        p.husband.leisure_weight = positive(r, *t, "husband_leisure_weight", 1.0);
        p.wife.leisure_weight = positive(r, *t, "wife_leisure_weight", 1.0);
    } else if (family == "elastic") {
        r.only_keys(*t, "preferences",
                    {"family", "husband_elasticity", "wife_elasticity", "husband_disutility",
                     "wife_disutility"});
        p.family = PreferenceFamily::elastic;
        p.husband.elasticity = positive(r, *t, "husband_elasticity", 1.0);
        p.wife.elasticity = positive(r, *t, "wife_elasticity", 1.0);
        p.husband.disutility = positive(r, *t, "husband_disutility", 1.0);
        p.wife.disutility = positive(r, *t, "wife_disutility", 1.0);
    } else {
        r.fail(t->get("family")->source(), "preferences.family",
               "must be log or elastic, not \"" + family + "\"");
    }
}

void read_planner(const Reader& r, const toml::table* t, Economy& e) {
    if (t == nullptr) return;
    r.only_keys(*t, "planner", {"aversion", "weights"});
    if (const std::optional<double> rho = r.number(*t, "planner", "aversion")) {
        // Both ends are allowed; 0 is the utilitarian planner.
        if (!(*rho >= 0.0 && *rho <= 50.0)) {
            r.fail(t->get("aversion")->source(), "planner.aversion", "must be from 0 to 50");
        }
        e.planner.aversion = *rho;
    }
    if (const toml::node* w = t->get("weights")) {
        e.planner.weights = r.grid(*w, "planner.weights", e.husband_classes(), e.wife_classes());
        for (const double v : e.planner.weights) {
            // Stricter than for the masses: a zero weight is refused even when others are
            // positive.
            if (!(v > 0.0)) r.fail(w->source(), "planner.weights", "weights must be positive");
        }
    }
}

void read_rest(const Reader& r, const toml::table& top, Economy& e) {
    if (const toml::table* b = r.table_at(top, "", "budget")) {
        r.only_keys(*b, "budget", {"revenue"});
        // No range check: the revenue may be negative as well as positive, and a budget table
        // without it means 0.
        e.revenue = r.number(*b, "budget", "revenue").value_or(0.0);
    }
    // Without the table the scope keeps the value Economy starts with; a table without a scope
    // sets neighbours explicitly.
    if (const toml::table* in = r.table_at(top, "", "incentives")) {
        r.only_keys(*in, "incentives", {"scope"});
        const std::string scope = r.text(*in, "incentives", "scope").value_or("neighbours");
        if (scope == "neighbours") {
            e.scope = IncentiveScope::neighbours;
        } else if (scope == "all-pairs") {
            e.scope = IncentiveScope::all_pairs;
        } else {
            r.fail(in->get("scope")->source(), "incentives.scope",
                   "must be neighbours or all-pairs, not \"" + scope + "\"");
        }
    }
}

// The wife's cost of working: its law, mean and scale
// (model/participation.hpp).  The expected welfare over the cost is in
// closed form for the utilitarian planner with either law and for an
// averse one with the normal law; an averse planner with the logistic is
// refused.
void read_participation(const Reader& r, const toml::table* t, Economy& e) {
    if (t == nullptr) return;
    r.only_keys(*t, "participation", {"wife_cost_law", "wife_cost_mean", "wife_cost_scale"});
    CostDistribution cost;
    const std::string law = r.text(*t, "participation", "wife_cost_law").value_or("logistic");
    if (const std::optional<CostLaw> known = cost_law_of(law)) {
        cost.law = *known;
    } else {
        r.fail(t->get("wife_cost_law")->source(), "participation.wife_cost_law",
               "must be logistic or normal, not \"" + law + "\"");
    }
    // Once the table is present, mean and scale have no defaults. The mean may have either sign,
    // while the scale must be positive.
    const std::optional<double> mean = r.number(*t, "participation", "wife_cost_mean");
    if (!mean) r.fail(t->source(), "participation.wife_cost_mean", "missing");
    cost.mean = *mean;
    const std::optional<double> scale = r.number(*t, "participation", "wife_cost_scale");
    if (!scale) r.fail(t->source(), "participation.wife_cost_scale", "missing");
    if (!(*scale > 0.0)) {
        r.fail(t->get("wife_cost_scale")->source(), "participation.wife_cost_scale",
               "must be positive");
    }
    cost.scale = *scale;
    // An exact comparison with zero, so an aversion as small as 0.001 already demands the normal
    // law. Since the law defaults to logistic, such a file has to name its law.
    if (e.planner.aversion != 0.0 && cost.law != CostLaw::normal) {
        r.fail(t->source(), "participation",
               "an averse planner (planner.aversion > 0) needs wife_cost_law = \"normal\": the "
               "expected welfare over a logistic cost is in closed form only for aversion 0");
    }
    e.wife_cost = cost;
}

Economy read_economy(const Reader& r, const toml::table& top, std::string_view default_name) {
    r.only_keys(top, "",
                {"name", "description", "wages", "population", "preferences", "planner", "budget",
                 "incentives", "participation"});
    Economy e;
    if (const std::optional<std::string> name = r.text(top, "", "name")) {
        if (const std::string problem = economy_name_problem(*name); !problem.empty()) {
            r.fail(top.get("name")->source(), "name", problem);
        }
        e.name = *name;
    } else {
        // The file's stem stands for the name; a stem that cannot be a name
        // is refused here rather than given a place in the file it lacks.
        if (const std::string problem = economy_name_problem(default_name); !problem.empty()) {
            r.fail_at(0, "name",
                      "missing, and the file's name \"" + printable_label(default_name) +
                          "\" cannot stand for it (" + problem + "); give the economy a name");
        }
        e.name = std::string(default_name);
    }
    if (const std::optional<std::string> description = r.text(top, "", "description")) {
        if (has_control_character(*description)) {
            r.fail(top.get("description")->source(), "description",
                   "must be one line without control characters");
        }
    }
    // The one section a file must have; the readers of the others return without complaint when
    // their table is absent.
    const toml::table* wages = r.table_at(top, "", "wages");
    if (wages == nullptr) r.fail(top.source(), "wages", "missing");
    r.only_keys(*wages, "wages", {"husband", "wife"});
    e.husband_wage = read_wages(r, *wages, "husband");
    e.wife_wage = read_wages(r, *wages, "wife");
    read_population(r, r.table_at(top, "", "population"), e);
    read_preferences(r, r.table_at(top, "", "preferences"), e);
    read_planner(r, r.table_at(top, "", "planner"), e);
    read_rest(r, top, e);
    read_participation(r, r.table_at(top, "", "participation"), e);
    return e;
}

// Phi^-1 by bisection on the normal distribution function, to the last bit.
double normal_quantile(double p) {
    // p must lie strictly between 0 and 1. The root stays between low and high: each step replaces
    // the end on the same side as the middle, halving the bracket.
    double low = -40.0;
    double high = 40.0;
    for (int step = 0; step < 200; ++step) {
        const double middle = 0.5 * (low + high);
        // Once low and high are neighbouring doubles their middle rounds to one of them, and no
        // further step can narrow the bracket.
        if (!(middle > low && middle < high)) break;
        // Phi(x) written as erfc(-x / sqrt 2) / 2, which keeps its relative precision far into the
        // lower tail, where 1 + erf would cancel to zero.
        if (0.5 * std::erfc(-middle / std::sqrt(2.0)) < p) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return 0.5 * (low + high);
}

}  // namespace

// Returns the masses by husband class, then wife class. Both counts must be at least 1 and the
// correlation strictly between -1 and 1; read_population checks this for the values in a file.
std::vector<double> correlated_masses(int husband_classes, int wife_classes, double correlation) {
    const auto n = static_cast<std::size_t>(husband_classes);
    const auto m = static_cast<std::size_t>(wife_classes);
    std::vector<double> z1(n);
    std::vector<double> z2(m);
    for (std::size_t i = 0; i < n; ++i) {
        // The half keeps the ranks off 0 and 1, where the quantile is infinite: four classes give
        // 0.125, 0.375, 0.625 and 0.875.
        z1[i] = normal_quantile((static_cast<double>(i) + 0.5) / static_cast<double>(n));
    }
    for (std::size_t j = 0; j < m; ++j) {
        z2[j] = normal_quantile((static_cast<double>(j) + 0.5) / static_cast<double>(m));
    }
    // The Gaussian copula's density at the rank midpoints.
    const double r = correlation;
    const double q = 1.0 - r * r;
    std::vector<double> mass(n * m);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            const double exponent =
                -(r * r * (z1[i] * z1[i] + z2[j] * z2[j]) - 2.0 * r * z1[i] * z2[j]) / (2.0 * q);
            mass[i * m + j] = std::exp(exponent) / std::sqrt(q);
        }
    }
    // Equal shares for every class of each spouse: M couples per husband
    // class, N per wife class (at r = 0 every factor is exactly 1).
    for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < n; ++i) {
            double row = 0.0;
            for (std::size_t j = 0; j < m; ++j) row += mass[i * m + j];
            const double factor = static_cast<double>(m) / row;
            for (std::size_t j = 0; j < m; ++j) mass[i * m + j] *= factor;
        }
        for (std::size_t j = 0; j < m; ++j) {
            double column = 0.0;
            for (std::size_t i = 0; i < n; ++i) column += mass[i * m + j];
            const double factor = static_cast<double>(n) / column;
            for (std::size_t i = 0; i < n; ++i) mass[i * m + j] *= factor;
        }
    }
    return mass;
}

// 64-bit FNV-1a; the product is meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
// It identifies a text and is no cryptographic digest.
std::string fnv1a_hex(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        // Without the cast a byte above 0x7f would be sign-extended where char is signed and would
        // flip the upper bits too, so the hash would depend on the platform.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text(16, '0');
    // Filled from the lowest four bits at the right end, so leading zeros stay and the text is
    // always 16 digits long.
    for (int k = 15; k >= 0; --k) {
        text[static_cast<std::size_t>(k)] = DIGITS[h & 0xfu];
        h >>= 4u;
    }
    return text;
}

namespace {

// Sets the scalar at a dotted path, making the tables on the way; a path
// through a value that is not a table is refused like any bad key.
void apply_override(const Reader& r, toml::table& top, const EconomyOverride& o) {
    toml::table* table = &top;
    std::string_view rest = o.path;
    std::string walked;
    // Each round enters one table and drops its name from `rest`: "wages.husband.step" passes
    // through wages and husband and leaves "step" as the key to set. A path without a dot sets a
    // key at the top.
    for (std::size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
        const std::string_view part = rest.substr(0, dot);
        walked = Reader::join(walked, part);
        toml::node* node = table->get(part);
        // A section the file leaves out can still be overridden. Nothing checks here whether the
        // name is known; only_keys does that afterwards, when read_economy meets the new table.
        if (node == nullptr) node = &table->insert_or_assign(part, toml::table{}).first->second;
        if (!node->is_table()) r.fail(node->source(), walked, "must be a table");
        table = node->as_table();
        rest.remove_prefix(dot + 1);
    }
    // A class count is a whole number in the file's schema; every other
    // scalar a sweep varies is a real number.
    if (rest == "count") {
        // Rounds to the nearest whole number and does not truncate, so a swept 9.9999999 means 10.
        // Only the last part of the path decides, whichever table it is in.
        table->insert_or_assign(rest, static_cast<std::int64_t>(std::llround(o.value)));
    } else {
        table->insert_or_assign(rest, o.value);
    }
}

}  // namespace

std::string override_text(const EconomyOverride& o) {
    char value[40];
    // 17 significant digits tell any two different doubles apart, so different values give
    // different hashes; 0.1 is written as 0.10000000000000001.
    std::snprintf(value, sizeof value, "%.17g", o.value);
    std::string text = o.path;
    text.append(" = ").append(value);
    return text;
}

EconomyFile parse_economy(std::string_view text, std::string_view label,
                          std::string_view default_name,
                          const std::vector<EconomyOverride>& overrides) {
    EconomyFile file;
    const Reader reader(label);
    // Starts from the raw text, not from what was read, so a changed comment or space changes the
    // hash even though the economy is the same.
    std::string hashed(text);
    try {
        toml::table top = toml::parse(text, label);
        // Applied in the order given: of two overrides for the same path the later one wins, yet
        // both enter the hash. The tree is changed before read_economy runs, so overridden values
        // pass the same checks as written ones.
        for (const EconomyOverride& o : overrides) {
            apply_override(reader, top, o);
            hashed.append(1, '\n').append(override_text(o));
        }
        file.economy = read_economy(reader, top, default_name);
    } catch (const toml::parse_error& e) {
        // Text that is not valid TOML has no key to name, so "(syntax)" stands in the key's place
        // and the line keeps its usual form.
        file.error = std::string(label) + ":" + std::to_string(e.source().begin.line) +
                     ": (syntax): " + printable_label(e.description());
        return file;
    } catch (const BadInput& bad) {
        file.error = bad.line;
        return file;
    }
    // Must follow the assignment of file.economy above, which would otherwise overwrite it.
    file.economy.hash = fnv1a_hex(hashed);
    file.ok = true;
    return file;
}

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // The cast makes bytes from 0x80 up compare as large values, so UTF-8 letters pass; as
        // negative chars they would count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// An empty result means the name can be used. It serves both a name given in the file and the
// file's stem, and its words are put straight into the error.
std::string economy_name_problem(std::string_view name) {
    if (name.empty()) return "must not be empty";
    if (has_control_character(name)) return "must be one line without control characters";
    if (name.find_first_of(",\"") != std::string_view::npos) {
        return "must be one line without commas or quotes";
    }
    return "";
}

EconomyFile read_economy_file(const std::filesystem::path& path,
                              const std::vector<EconomyOverride>& overrides) {
    const std::string label = printable_label(path.string());
    const InputFile input = read_input_file(path.string(), MAX_ECONOMY_FILE_BYTES);
    if (!input.ok) {
        EconomyFile file;
        file.error = label + ":0: (file): " + input.problem;
        return file;
    }
    // The stem is the name without directory and last extension: "runs/base.toml" offers "base",
    // used only if the text gives no name.
    return parse_economy(input.bytes, label, path.stem().string(), overrides);
}

}  // namespace coupletax
