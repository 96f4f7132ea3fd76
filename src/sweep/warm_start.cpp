/*
 * Finds a starting guess for one point's solve among the points already solved in the folder.
 * warm_start_for asks nearest_solved_point for a neighbour with the same class counts, rebuilds
 * that neighbour's economy from the sweep, reads its allocation against it and moves the bundles
 * onto the new point's grid. The multipliers written by multipliers_text come back through
 * read_multipliers and are optional. Any other failure gives nullopt, so the caller simply has no
 * warm start.
 */
#include "sweep/warm_start.hpp"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "analysis/allocation_csv.hpp"
#include "analysis/type_figures.hpp"
#include "sweep/point_economy.hpp"
#include "sweep/point_row.hpp"
#include "sweep/sweep_folder.hpp"

namespace coupletax {

bool point_solved(const Sweep& sweep, const std::filesystem::path& folder, std::size_t point) {
    const std::optional<Row> row = point_row(sweep, folder, point);
    return row && row_solved(*row) &&
           std::filesystem::exists(point_path(folder, point, PointFile::allocation));
}

std::size_t point_distance(const Sweep& sweep, std::size_t a, std::size_t b) {
    const PointIndex x = sweep.index_of(a);
    const PointIndex y = sweep.index_of(b);
    std::size_t distance = 0;
    // The indices are unsigned, so the smaller is taken from the larger to avoid wrapping. Points
    // at (1, 4) and (3, 2) are 2 + 2 = 4 apart.
    for (std::size_t k = 0; k < x.size(); ++k) distance += x[k] > y[k] ? x[k] - y[k] : y[k] - x[k];
    return distance;
}

std::optional<std::size_t> nearest_solved_point(const Sweep& sweep,
                                                const std::filesystem::path& folder,
                                                std::size_t point, int husband_classes,
                                                int wife_classes) {
    std::vector<std::pair<std::size_t, std::size_t>> by_distance;  // (distance, point)
    for (std::size_t other = 0; other < sweep.points(); ++other) {
        if (other != point) by_distance.emplace_back(point_distance(sweep, point, other), other);
    }
    // Pairs sort by distance first and point number second, which settles ties in favour of the
    // lowest number. The loop below stops at the first match, so farther points are not looked at.
    std::sort(by_distance.begin(), by_distance.end());
    for (const auto& [distance, other] : by_distance) {
        if (!point_solved(sweep, folder, other)) continue;
        const PointEconomy economy = read_point_economy(point_economy_text(sweep, other),
                                                        point_file_name(other, PointFile::economy));
        // The class counts must agree because warm_start_for copies the bundles over as they are,
        // without interpolating.
        if (economy.ok && economy.husband_classes == husband_classes &&
            economy.wife_classes == wife_classes) {
            return other;
        }
    }
    return std::nullopt;
}

std::string multipliers_text(const PlanningSolution& solution) {
    std::string text;
    const auto line = [&](const char* name, const std::vector<double>& values) {
        text += name;
        for (const double v : values) {
            text += ' ';
            text += round_trip_text(v);
        }
        text += '\n';
    };
    line("row", solution.row_multipliers);
    line("lower", solution.lower_multipliers);
    line("upper", solution.upper_multipliers);
    return text;
}

std::optional<WarmStart> read_multipliers(const std::filesystem::path& path) {
    std::string text;
    if (!read_text(path, text)) return std::nullopt;
    WarmStart warm;
    std::istringstream lines(text);
    // The three lines must come in the order multipliers_text writes them. A name with no numbers
    // after it is accepted and gives an empty list.
    for (const auto& [name, values] :
         {std::pair<const char*, std::vector<double>*>{"row", &warm.row_multipliers},
          {"lower", &warm.lower_multipliers},
          {"upper", &warm.upper_multipliers}}) {
        std::string line;
        if (!std::getline(lines, line)) return std::nullopt;
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word != name) return std::nullopt;
        while (words >> word) {
            double v = 0.0;
            const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
            // The whole word has to be a number: 1.5x stops after 1.5 and the file is refused,
            // rather than a shortened value being used.
            if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
            values->push_back(v);
        }
    }
    return warm;
}

std::optional<WarmStartFrom> warm_start_for(const Sweep& sweep, const std::filesystem::path& folder,
                                            std::size_t point, const Economy& economy) {
    const std::optional<std::size_t> nearest = nearest_solved_point(
        sweep, folder, point, economy.husband_classes(), economy.wife_classes());
    if (!nearest) return std::nullopt;
    const PointEconomy other = read_point_economy(point_economy_text(sweep, *nearest),
                                                  point_file_name(*nearest, PointFile::economy));
    std::string text;
    const std::filesystem::path path = point_path(folder, *nearest, PointFile::allocation);
    if (!other.ok || !read_text(path, text)) return std::nullopt;
    // Read against the neighbour's economy, not this point's, because the file describes that
    // economy's types.
    const AllocationCsv file = read_allocation_csv(text, path.string(), other.economy);
    if (!file.ok) return std::nullopt;
    WarmStartFrom warm;
    warm.point = *nearest;
    // The grid is built on this point's economy and only the bundles are replaced, so the start
    // belongs to the problem about to be solved.
    warm.start = TypeGrid(economy);
    warm.start.bundles = file.allocation.bundles;
    // May be nullopt when the file is absent or does not read; the bundles are still returned as a
    // start.
    warm.multipliers = read_multipliers(point_path(folder, *nearest, PointFile::multipliers));
    return warm;
}

}  // namespace coupletax
