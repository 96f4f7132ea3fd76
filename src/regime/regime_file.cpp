/*
 * Turns the TOML text of a regime into a Regime, or into a one-line error naming the label, the
 * line and the key. parse_regime parses the text and gives the table to a Reader; read then checks
 * the keys and fills in the base, the brackets, the transfer and the fixed groups in that order,
 * since later steps depend on earlier ones. The first problem found throws BadInput through
 * Reader::fail, and parse_regime catches it, so callers get a RegimeFile and not that exception.
 */
#include "regime/regime_file.hpp"

#include <toml++/toml.h>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <optional>

#include "output/input_file.hpp"
#include "output/printable_name.hpp"

namespace coupletax {

namespace {

// Carries the finished error line from Reader::fail to the catch in parse_regime.
struct BadInput {
    std::string line;
};

// Holds the table by reference, so the table must outlive the Reader; the label is copied.
class Reader {
public:
    Reader(std::string_view label, const toml::table& top) : label_(label), top_(top) {}

    // Being noreturn, it lets callers use a pointer right after the check that rejects null, and
    // lets read_base end without a return.
    [[noreturn]] void fail(const toml::source_region& where, std::string_view key,
                           std::string_view problem) const {
        throw BadInput{label_ + ":" + std::to_string(where.begin.line) + ": " + std::string(key) +
                       ": " + std::string(problem)};
    }

    const toml::node* get(std::string_view key) const { return top_.get(key); }

    std::vector<double> numbers(std::string_view key) const {
        const toml::node* node = top_.get(key);
        // An absent key gives an empty list, the same as an empty array; a caller that requires
        // the key has to test for it separately.
        if (node == nullptr) return {};
        if (!node->is_array()) fail(node->source(), key, "must be an array of numbers");
        std::vector<double> values;
        for (const toml::node& entry : *node->as_array()) {
            if (!entry.is_number()) fail(entry.source(), key, "must be an array of numbers");
            const double v = entry.value<double>().value_or(std::nan(""));
            // TOML can write inf and nan as numbers, so they pass is_number and are stopped here,
            // along with a value that fails to convert to double.
            if (!std::isfinite(v)) fail(entry.source(), key, "must hold finite numbers");
            values.push_back(v);
        }
        return values;
    }

    // The brackets of `thresholds_key` and `rates_key`, checked.
    Brackets brackets(std::string_view thresholds_key, std::string_view rates_key) const {
        Brackets b{numbers(thresholds_key), numbers(rates_key)};
        const toml::node* rates = top_.get(rates_key);
        // This test has to come before the uses of rates->source() below.
        if (rates == nullptr) fail(top_.source(), rates_key, "missing");
        for (const double t : b.rates) {
            if (!(t >= 0.0 && t < 1.0)) fail(rates->source(), rates_key, "a rate outside [0, 1)");
        }
        const toml::node* thresholds = top_.get(thresholds_key);
        // Without a thresholds key the error points at the line of the rates instead.
        const toml::source_region where =
            thresholds != nullptr ? thresholds->source() : rates->source();
        // Three rates need two thresholds. One rate needs none, so a flat tax can leave the
        // thresholds key out, while an empty rates array fails here because 0 is not 0 + 1.
        if (b.rates.size() != b.thresholds.size() + 1) {
            fail(where, thresholds_key,
                 "needs one entry fewer than " + std::string(rates_key) + " (" +
                     std::to_string(b.rates.size()) + " rates, " +
                     std::to_string(b.thresholds.size()) + " thresholds)");
        }
        // Runs only once the counts agree; an empty text means that no problem was found.
        const std::string problem = brackets_problem(b);
        if (!problem.empty()) fail(where, thresholds_key, problem);
        return b;
    }

private:
    std::string label_;
    const toml::table& top_;
};

// Rejecting unknown keys turns a misspelt optional key, such as "transfers", into an error instead
// of a silently used default.
void check_keys(const Reader& r, const toml::table& top) {
    static constexpr std::string_view KNOWN[] = {"name",
                                                 "base",
                                                 "transfer",
                                                 "thresholds",
                                                 "rates",
                                                 "husband_rates",
                                                 "husband_thresholds",
                                                 "wife_rates",
                                                 "wife_thresholds",
                                                 "fixed"};
    for (auto&& [key, node] : top) {
        if (std::find(std::begin(KNOWN), std::end(KNOWN), key.str()) == std::end(KNOWN)) {
            r.fail(key.source(), key.str(), "unknown key");
        }
        (void)node;
    }
}

TaxBase read_base(const Reader& r, const toml::table& top) {
    const toml::node* base = r.get("base");
    if (base == nullptr) r.fail(top.source(), "base", "missing");
    if (!base->is_string()) r.fail(base->source(), "base", "must be a string");
    const std::string b = base->as_string()->get();
    if (b == "individual") return TaxBase::individual;
    if (b == "joint") return TaxBase::joint;
    if (b == "splitting") return TaxBase::splitting;
    r.fail(base->source(), "base",
           "\"" + b + "\" is not a base: \"individual\", \"joint\" or \"splitting\"");
}

// The brackets: each spouse's own (base "individual" only), or one set.
void read_brackets(const Reader& r, Regime& regime) {
    // The first of the four keys present is enough to select separate schedules, and its line
    // serves the errors below. If only wife_rates is given, the husband's brackets then fail as
    // missing.
    const toml::node* own = nullptr;
    for (const char* key :
         {"husband_rates", "wife_rates", "husband_thresholds", "wife_thresholds"}) {
        if (own == nullptr) own = r.get(key);
    }
    if (own == nullptr) {
        regime.schedule.husband = r.brackets("thresholds", "rates");
        if (regime.schedule.base == TaxBase::individual) {
            // Under the individual base the wife's brackets are read as well, so a shared set is
            // stored twice. The other bases leave hers untouched.
            regime.schedule.wife = regime.schedule.husband;
        }
        return;
    }
    if (regime.schedule.base != TaxBase::individual) {
        r.fail(own->source(), "husband_rates",
               "each spouse's own schedule needs base = \"individual\"");
    }
    if (r.get("rates") != nullptr || r.get("thresholds") != nullptr) {
        r.fail(own->source(), "rates",
               "give either rates and thresholds or each spouse's own, not both");
    }
    // read_fixed tests this flag to decide which key names it accepts, so the brackets must be
    // read before it.
    regime.gender_based = true;
    regime.schedule.husband = r.brackets("husband_thresholds", "husband_rates");
    regime.schedule.wife = r.brackets("wife_thresholds", "wife_rates");
}

void read_transfer(const Reader& r, Regime& regime) {
    const toml::node* transfer = r.get("transfer");
    if (transfer == nullptr) return;
    // Leaving out the key and writing "balance" mean the same: regime.balance and the transfer
    // keep their initial values.
    if (transfer->is_string() && transfer->as_string()->get() == "balance") return;
    if (!transfer->is_number()) {
        r.fail(transfer->source(), "transfer", "must be a number or \"balance\"");
    }
    // A number given in the file is used as it stands, so balancing is turned off.
    regime.balance = false;
    regime.schedule.transfer = transfer->value<double>().value_or(std::nan(""));
    if (!std::isfinite(regime.schedule.transfer)) {
        r.fail(transfer->source(), "transfer", "must be a finite number");
    }
}

// Marks the groups that the optimiser must leave alone. Layout later skips each marked group, so
// its numbers stay as the file gives them.
void read_fixed(const Reader& r, Regime& regime) {
    const toml::node* fixed = r.get("fixed");
    if (fixed == nullptr) return;
    if (!fixed->is_array()) r.fail(fixed->source(), "fixed", "must be an array of key names");
    for (const toml::node& entry : *fixed->as_array()) {
        if (!entry.is_string()) r.fail(entry.source(), "fixed", "must hold key names");
        const std::string k = entry.as_string()->get();
        const bool husband_only = k.rfind("husband_", 0) == 0;
        const bool wife_only = k.rfind("wife_", 0) == 0;
        // Strips the spouse's prefix, 8 characters for "husband_" and 5 for "wife_", so
        // "wife_rates" becomes "rates".
        const std::string rest = husband_only ? k.substr(8) : wife_only ? k.substr(5) : k;
        // A prefix is required when each spouse has a schedule and refused when they share one:
        // "rates" fails beside husband_rates, and "wife_rates" fails beside rates.
        if ((rest != "rates" && rest != "thresholds") ||
            (husband_only || wife_only) != regime.gender_based) {
            r.fail(entry.source(), "fixed",
                   "\"" + k + "\" is not one of the file's rates or thresholds keys");
        }
        const bool rates = rest == "rates";
        // A name without a prefix sets the flags of both spouses, a prefixed name just one.
        if (!wife_only)
            (rates ? regime.fixed_husband_rates : regime.fixed_husband_thresholds) = true;
        if (!husband_only) (rates ? regime.fixed_wife_rates : regime.fixed_wife_thresholds) = true;
    }
}

// The base must be known before read_brackets, which checks it and copies by it. The default name
// stands unless the file gives its own.
Regime read(const Reader& r, const toml::table& top, std::string_view default_name) {
    check_keys(r, top);
    Regime regime;
    regime.name = std::string(default_name);
    if (const toml::node* name = r.get("name")) {
        if (!name->is_string()) r.fail(name->source(), "name", "must be a string");
        regime.name = name->as_string()->get();
    }
    regime.schedule.base = read_base(r, top);
    read_brackets(r, regime);
    read_transfer(r, regime);
    read_fixed(r, regime);
    return regime;
}

}  // namespace

RegimeFile parse_regime(std::string_view text, std::string_view label,
                        std::string_view default_name) {
    RegimeFile file;
    // Declared outside both try blocks because the Reader in the second one refers to it.
    toml::table top;
    try {
        top = toml::parse(text, std::string(label));
    } catch (const toml::parse_error& e) {
        file.error = std::string(label) + ":" + std::to_string(e.source().begin.line) +
                     ": (syntax): " + std::string(e.description());
        return file;
    }
    try {
        const Reader r(label, top);
        file.regime = read(r, top, default_name);
        // Reached only when read returns without throwing; after a BadInput, file.regime has not
        // been assigned.
        file.ok = true;
    } catch (const BadInput& bad) {
        file.error = bad.line;
    }
    return file;
}

RegimeFile read_regime_file(const std::filesystem::path& path) {
    const InputFile input = read_input_file(path.string(), MAX_REGIME_FILE_BYTES);
    if (!input.ok) {
        RegimeFile file;
        file.error = printable_label(path.string()) + ":0: (file): " + input.problem;
        return file;
    }
    // The file's stem becomes the default name: "flat.toml" gives "flat".
    return parse_regime(input.bytes, path.string(), path.stem().string());
}

}  // namespace coupletax
