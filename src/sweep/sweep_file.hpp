// The sweep file: a base economy file and one or two of its numbers with
// the values they take.  Every point of the sweep is the base economy with
// those numbers set; with two parameters the points are every pair, the
// first parameter's index outer:
//
//   name = "wife's wedge against the spouses' wage correlation"   # optional
//   description = "one line"                                       # optional
//   economy = "correlated.toml"      # relative to the sweep file's folder
//
//   regime = "regimes/joint.toml"    # optional: a tax regime at every point
//   optimise_regime = false          # optional (regime_point.hpp)
//
//   [[parameter]]
//   path = "population.correlation"  # a number of the economy file
//   values = [-0.5, 0.0, 0.5]        # or: start = -0.5, stop = 0.5, count = 3
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/economy_keys.hpp"

namespace coupletax {

struct SweepParameter {
    std::string path;
    KeyKind kind = KeyKind::real;
    std::vector<double> values;
};

// A point's position: one index per parameter.
using PointIndex = std::vector<std::size_t>;

struct Sweep {
    std::filesystem::path file;
    std::string file_hash;  // of the sweep file's bytes (economy_file.hpp's FNV-1a)
    std::string name;
    std::string description;
    std::filesystem::path economy_file;
    std::string economy_text;  // the base economy file's bytes
    std::string economy_hash;
    // The base economy's name: its `name`, or the stem of its file as a
    // single solve of it names it; the points' names extend it.
    std::string economy_name;
    std::vector<SweepParameter> parameters;  // one or two
    // The tax regime evaluated (or optimised) at every point, when the
    // sweep names one (regime_point.hpp): its file (relative paths resolved
    // as the base economy's), bytes and hash, and the columns it adds to
    // every row.
    std::filesystem::path regime_file;  // empty: no regime
    std::string regime_text;
    std::string regime_hash;
    bool optimise_regime = false;
    std::vector<std::string> regime_columns;

    std::size_t points() const;
    PointIndex index_of(std::size_t point) const;
    std::size_t point_of(const PointIndex& index) const;
    std::vector<double> values_of(std::size_t point) const;
};

// The values of start, stop and count: start + k (stop - start) / (count - 1)
// with the quotient taken last, so that the ends are start and stop exactly.
std::vector<double> spaced_values(double start, double stop, int count);

// A sweep cannot have more points than this; a mistyped count is refused
// rather than run for days.
inline constexpr std::size_t MAX_POINTS = 100000;

// A sweep file may have at most this many bytes (a list of every point's
// value takes well under it).
inline constexpr std::size_t MAX_SWEEP_FILE_BYTES = std::size_t{1} << 20U;

struct SweepRead {
    std::optional<Sweep> sweep;
    std::string error;  // one line naming the file and the problem
};

// Reads and checks the file itself, every parameter's values against the
// range of its key, and the base economy file (read as a single solve reads
// it), before any point's economy is built; the points' economies are
// checked by check_point_economies (point_economy.hpp).
SweepRead read_sweep_file(const std::filesystem::path& path);

// The bytes of an input file the sweep names (the base economy, the
// regime) for its path, or false with the problem in `problem` (without the
// file's name).
using BaseEconomyReader =
    std::function<bool(const std::filesystem::path&, std::string& bytes, std::string& problem)>;

// The same from the sweep file's bytes in memory, `path` naming it (its
// folder locates the base economy and the regime); read_sweep_file reads
// the files with the caps above (a regime file has an economy file's).
SweepRead parse_sweep(std::string_view bytes, const std::filesystem::path& path,
                      const BaseEconomyReader& read_economy);

}  // namespace coupletax
