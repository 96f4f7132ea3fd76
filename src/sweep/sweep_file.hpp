// The sweep file: a base economy file and one or two of its numbers with
// the values they take.  Every point of the sweep is the base economy with
// those numbers set; with two parameters the points are every pair, the
// first parameter's index outer:
//
//   name = "wife's wedge against the spouses' wage correlation"   # optional
//   description = "one line"                                       # optional
//   economy = "correlated.toml"      # relative to the sweep file's folder
//
//   [[parameter]]
//   path = "population.correlation"  # a number of the economy file
//   values = [-0.5, 0.0, 0.5]        # or: start = -0.5, stop = 0.5, count = 3
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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
    std::vector<SweepParameter> parameters;  // one or two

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

struct SweepRead {
    std::optional<Sweep> sweep;
    std::string error;  // one line naming the file and the problem
};

// Reads and checks the file itself and reads the base economy's bytes; the
// points' economies are checked by check_point_economies (point_economy.hpp).
SweepRead read_sweep_file(const std::filesystem::path& path);

}  // namespace coupletax
