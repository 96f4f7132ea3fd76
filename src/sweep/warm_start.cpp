#include "sweep/warm_start.hpp"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "analysis/type_figures.hpp"
#include "sweep/point_economy.hpp"
#include "sweep/point_row.hpp"
#include "sweep/sweep_folder.hpp"

namespace coupletax {

namespace {

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (std::size_t comma = line.find(','); comma != std::string::npos;
         comma = line.find(',', begin)) {
        fields.push_back(line.substr(begin, comma - begin));
        begin = comma + 1;
    }
    fields.push_back(line.substr(begin));
    return fields;
}

}  // namespace

bool point_solved(const std::filesystem::path& folder, std::size_t point) {
    std::string text;
    if (!read_text(point_path(folder, point, PointFile::row), text)) return false;
    const Row row = Row::parse(text, nullptr, false);
    return !row.is_discarded() && row_solved(row) &&
           std::filesystem::exists(point_path(folder, point, PointFile::allocation));
}

std::size_t point_distance(const Sweep& sweep, std::size_t a, std::size_t b) {
    const PointIndex x = sweep.index_of(a);
    const PointIndex y = sweep.index_of(b);
    std::size_t distance = 0;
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
    std::sort(by_distance.begin(), by_distance.end());
    for (const auto& [distance, other] : by_distance) {
        if (!point_solved(folder, other)) continue;
        const PointEconomy economy = read_point_economy(point_economy_text(sweep, other),
                                                        point_file_name(other, PointFile::economy));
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
            if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
            values->push_back(v);
        }
    }
    return warm;
}

std::optional<TypeGrid> read_allocation_csv(const std::filesystem::path& path,
                                            const TypeGrid& economy) {
    std::string text;
    if (!read_text(path, text)) return std::nullopt;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line)) return std::nullopt;
    const std::vector<std::string> header = split(line);
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    const std::size_t c = column("consumption");
    const std::size_t y1 = column("husband_income");
    const std::size_t y2 = column("wife_income");
    if (std::max({c, y1, y2}) >= header.size()) return std::nullopt;
    TypeGrid grid = economy;
    std::size_t t = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const std::vector<std::string> fields = split(line);
        if (t >= grid.bundles.size() || fields.size() != header.size()) return std::nullopt;
        double values[3] = {};
        const std::size_t at[3] = {c, y1, y2};
        for (int k = 0; k < 3; ++k) {
            const std::string& f = fields[at[k]];
            const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), values[k]);
            if (ec != std::errc{} || end != f.data() + f.size()) return std::nullopt;
        }
        grid.bundles[t++] = {values[0], values[1], values[2]};
    }
    if (t != grid.bundles.size()) return std::nullopt;
    return grid;
}

}  // namespace coupletax
