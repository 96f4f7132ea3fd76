// Where a point's solve starts: the optimum of the nearest point of the
// sweep already solved, when its grid of types is the same size.  Nearby
// economies have nearby optima, so the solver begins close to its answer;
// the answer itself does not depend on the start beyond the solver's
// tolerance (about 1e-8 in welfare), which the tests check.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "model/type_grid.hpp"
#include "optimum/solve.hpp"
#include "sweep/sweep_file.hpp"

namespace coupletax {

// Whether the folder holds the point's row (of that point), solved, and its
// allocation.
bool point_solved(const Sweep& sweep, const std::filesystem::path& folder, std::size_t point);

// The distance between two points: the sum over the parameters of how many
// values apart they are.
std::size_t point_distance(const Sweep& sweep, std::size_t a, std::size_t b);

// The solved point in the folder nearest to `point` whose economy has
// `husband_classes` x `wife_classes` types, the lowest-numbered among
// equally near ones; nullopt when there is none.
std::optional<std::size_t> nearest_solved_point(const Sweep& sweep,
                                                const std::filesystem::path& folder,
                                                std::size_t point, int husband_classes,
                                                int wife_classes);

// A solve's multipliers as text: three lines, "row", "lower" and "upper",
// each followed by the numbers in shortest round-trip form, so that they
// read back to the same bits.
std::string multipliers_text(const PlanningSolution& solution);

// The multipliers of such a file; nullopt when it does not read.
std::optional<WarmStart> read_multipliers(const std::filesystem::path& path);

// The start of `point`'s solve taken from the nearest solved point of the
// same size: its allocation (its CSV, read for its own economy) as the
// starting bundles and its multipliers; nullopt when there is none.
struct WarmStartFrom {
    std::size_t point = 0;
    TypeGrid start;  // the nearest point's bundles on this point's economy
    std::optional<WarmStart> multipliers;
};
std::optional<WarmStartFrom> warm_start_for(const Sweep& sweep, const std::filesystem::path& folder,
                                            std::size_t point, const Economy& economy);

}  // namespace coupletax
