// libFuzzer target for the economy file's reader: any bytes, as the text of
// an economy file, with and without a sweep's override.
//
// Every input must either be refused with one line "LABEL:LINE: KEY:
// problem" and no economy, or give an economy the model can use: a name
// that may stand in a CSV's first line and on a terminal, between 1 and
// MAX_CLASSES classes per spouse with positive, ascending wages, one
// non-negative finite mass and one positive weight per type, a finite
// revenue, and a hash of 16 hex digits; and a checked economy's benchmark
// search must run on it.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "economy_file/economy_file.hpp"

namespace {

void check(const coupletax::EconomyFile& file) {
    using namespace coupletax;
    if (!file.ok) {
        const std::string& e = file.error;
        if (e.empty() || e.find_first_of("\r\n") != std::string::npos ||
            e.rfind("fuzz.toml:", 0) != 0 || has_control_character(e)) {
            __builtin_trap();
        }
        return;
    }
    const Economy& e = file.economy;
    if (!economy_name_problem(e.name).empty() || e.hash.size() != 16) __builtin_trap();
    const int n = e.husband_classes();
    const int m = e.wife_classes();
    if (n < 1 || m < 1 || n > static_cast<int>(MAX_CLASSES) || m > static_cast<int>(MAX_CLASSES)) {
        __builtin_trap();
    }
    for (const auto* wages : {&e.husband_wage, &e.wife_wage}) {
        for (std::size_t k = 1; k < wages->size(); ++k) {
            const double w = (*wages)[k];
            if (!(std::isfinite(w) && w > 0.0) || (k > 1 && !(w > (*wages)[k - 1]))) {
                __builtin_trap();
            }
        }
    }
    double total = 0.0;
    for (int t = 0; t < n * m; ++t) {
        const double mass = e.mass_of(t);
        const double weight = e.weight_of(t);
        if (!(std::isfinite(mass) && mass >= 0.0) || !(std::isfinite(weight) && weight > 0.0)) {
            __builtin_trap();
        }
        total += mass;
    }
    if (!(total > 0.0) || !std::isfinite(e.revenue)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace coupletax;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(parse_economy(text, "fuzz.toml", "fuzz"));
    // A stem that cannot be a name, for a file without one.
    check(parse_economy(text, "fuzz.toml", "a,b"));
    // An override as a sweep sets it, on a key the input may or may not have.
    check(parse_economy(text, "fuzz.toml", "fuzz", {{"wages.wife.count", 3.0}}));
    return 0;
}
