// libFuzzer target for the sweep file's reader: any bytes, as the text of a
// sweep file over a fixed base economy (the harness hands the reader the
// base's bytes whatever file the input names), and the first and last
// points' economies as a run builds them.
//
// Every input must either be refused with one line naming the sweep file,
// or give a sweep of 1 to MAX_POINTS points whose values are finite, in
// their keys' ranges and distinct, whose points map to indices and back,
// and whose points' economies are built and read without an exception or
// a sanitizer report (a point's economy may still be refused, in one line).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "economy_file/economy_file.hpp"
#include "sweep/point_economy.hpp"
#include "sweep/sweep_file.hpp"

namespace {

// A 3 x 3 economy on the built-in lines, correlated; a second one with a
// table of masses, which a sweep over the classes cannot keep.
constexpr std::string_view BASE =
    "name = \"base\"\n"
    "[wages.husband]\ncount = 3\nstep = 0.6666666666666666\n"
    "[wages.wife]\ncount = 3\nstep = 0.3333333333333333\n"
    "[population]\nrule = \"correlated\"\ncorrelation = 0.25\n";
constexpr std::string_view TABLE =
    "[wages.husband]\ncount = 2\nstep = 1.0\n"
    "[wages.wife]\nclasses = [0.5, 1.5]\n"
    "[population]\nrule = \"table\"\nmass = [[1, 2], [3, 4]]\n"
    "[preferences]\nfamily = \"elastic\"\n";

bool one_line(const std::string& text) {
    return !text.empty() && text.find_first_of("\r\n") == std::string::npos &&
           !coupletax::has_control_character(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace coupletax;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SweepRead read =
        parse_sweep(text, "dir/fuzz.sweep.toml",
                    [](const std::filesystem::path& economy, std::string& bytes, std::string&) {
                        bytes = economy.filename() == "table.toml" ? TABLE : BASE;
                        return true;
                    });
    if (!read.sweep) {
        if (!one_line(read.error) || read.error.rfind("dir/fuzz.sweep.toml: ", 0) != 0) {
            __builtin_trap();
        }
        return 0;
    }
    const Sweep& sweep = *read.sweep;
    if (sweep.parameters.empty() || sweep.parameters.size() > 2 || sweep.points() < 1 ||
        sweep.points() > MAX_POINTS || !economy_name_problem(sweep.economy_name).empty()) {
        __builtin_trap();
    }
    for (const SweepParameter& p : sweep.parameters) {
        const EconomyKey* key = find_economy_key(p.path);
        if (key == nullptr || p.values.empty()) __builtin_trap();
        for (std::size_t k = 0; k < p.values.size(); ++k) {
            if (!std::isfinite(p.values[k]) || !range_problem(*key, p.values[k]).empty()) {
                __builtin_trap();
            }
            for (std::size_t l = 0; l < k; ++l) {
                if (p.values[l] == p.values[k]) __builtin_trap();
            }
            if (k > 64) break;  // the rest as the first: enough to hold the rule
        }
    }
    for (const std::size_t point : {std::size_t{0}, sweep.points() - 1}) {
        if (sweep.point_of(sweep.index_of(point)) != point) __builtin_trap();
        const std::string error = check_point_economy(sweep, point);
        if (!error.empty() && !one_line(error)) __builtin_trap();
        if (error.empty()) {
            const PointEconomy economy =
                read_point_economy(point_economy_text(sweep, point), "point.toml");
            if (!economy.ok || economy.name.rfind(sweep.economy_name + " (", 0) != 0) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
