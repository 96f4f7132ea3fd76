#include "sweep/point_economy.hpp"

#include <toml++/toml.h>
#include <sstream>

#include "analysis/type_figures.hpp"

namespace coupletax {

namespace {

std::string value_text(double value, KeyKind kind) {
    if (kind == KeyKind::whole) return std::to_string(static_cast<long long>(value));
    return round_trip_text(value);
}

// Sets table[a][b]...[z] = value, making the tables on the way.
void set_path(toml::table& root, const std::string& path, double value, KeyKind kind) {
    toml::table* table = &root;
    std::size_t begin = 0;
    for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', begin)) {
        const std::string segment = path.substr(begin, dot - begin);
        toml::node* next = table->get(segment);
        if (next == nullptr || !next->is_table()) {
            table->insert_or_assign(segment, toml::table{});
            next = table->get(segment);
        }
        table = next->as_table();
        begin = dot + 1;
    }
    const std::string last = path.substr(begin);
    if (kind == KeyKind::whole) {
        table->insert_or_assign(last, static_cast<std::int64_t>(value));
    } else {
        table->insert_or_assign(last, value);
    }
}

// Until the economy file's reader is in the model layer, the optimum solves
// the N x N economy of --classes (wages 2i/N and j/N), the built-in
// preferences and planner and one couple of each type.  These are the keys
// that economy can take; any other is refused by name.
std::string read_fixed_economy(const toml::table& root, PointEconomy& economy) {
    economy.name = root["name"].value_or(std::string("builtin"));
    const std::optional<std::int64_t> husband =
        root.at_path("wages.husband.count").value<std::int64_t>();
    const std::optional<std::int64_t> wife = root.at_path("wages.wife.count").value<std::int64_t>();
    const std::int64_t n = husband.value_or(wife.value_or(10));
    if (n < 2 || n > 100) {
        return "wages.husband.count must be a whole number from 2 to 100, not " + std::to_string(n);
    }
    if (husband && wife && *husband != *wife) {
        return "this build solves N x N economies only (wages.husband.count = " +
               std::to_string(*husband) + ", wages.wife.count = " + std::to_string(*wife) + ")";
    }
    economy.husband_classes = static_cast<int>(n);
    economy.wife_classes = static_cast<int>(n);
    economy.request.classes = static_cast<int>(n);
    const std::string scope = root.at_path("incentives.scope").value_or(std::string("neighbours"));
    if (scope == "neighbours") {
        economy.request.scope = IncentiveScope::neighbours;
    } else if (scope == "all-pairs") {
        economy.request.scope = IncentiveScope::all_pairs;
    } else {
        return "incentives.scope must be \"neighbours\" or \"all-pairs\", not \"" + scope + "\"";
    }
    for (const auto& [key, node] : root) {
        const std::string_view k = key.str();
        if (k == "name" || k == "description" || k == "incentives") continue;
        if (k == "wages") {
            for (const auto& [spouse, table] : *node.as_table()) {
                if (!table.is_table())
                    return "wages." + std::string(spouse.str()) + " must be a table";
                for (const auto& [field, v] : *table.as_table()) {
                    if (field.str() != "count") {
                        return "wages." + std::string(spouse.str()) + "." +
                               std::string(field.str()) +
                               ": not solved by this build's optimum yet (wage classes by count "
                               "only)";
                    }
                }
            }
            continue;
        }
        std::string message = "[";
        message += k;
        message +=
            "]: not solved by this build's optimum yet (the built-in preferences, planner, "
            "budget and population only)";
        return message;
    }
    return "";
}

}  // namespace

std::string point_label(const Sweep& sweep, std::size_t point) {
    const std::vector<double> values = sweep.values_of(point);
    std::string label;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!label.empty()) label += "; ";
        label += sweep.parameters[k].path + " = " + value_text(values[k], sweep.parameters[k].kind);
    }
    return label;
}

std::string point_economy_text(const Sweep& sweep, std::size_t point) {
    toml::table root = toml::parse(sweep.economy_text, sweep.economy_file.string());
    const std::vector<double> values = sweep.values_of(point);
    for (std::size_t k = 0; k < values.size(); ++k) {
        set_path(root, sweep.parameters[k].path, values[k], sweep.parameters[k].kind);
    }
    const std::string base = root["name"].value_or(std::string("builtin"));
    root.insert_or_assign("name", base + " (" + point_label(sweep, point) + ")");
    std::ostringstream out;
    out << root << '\n';
    return out.str();
}

PointEconomy read_point_economy(const std::string& text) {
    PointEconomy economy;
    try {
        const toml::table root = toml::parse(text);
        economy.error = read_fixed_economy(root, economy);
    } catch (const toml::parse_error& e) {
        economy.error = std::string(e.description());
    }
    economy.ok = economy.error.empty();
    return economy;
}

std::string check_point_economies(const Sweep& sweep) {
    for (std::size_t point = 0; point < sweep.points(); ++point) {
        std::string text;
        try {
            text = point_economy_text(sweep, point);
        } catch (const toml::parse_error& e) {
            return sweep.economy_file.string() + ": " + std::string(e.description());
        }
        const PointEconomy economy = read_point_economy(text);
        if (!economy.ok) {
            return "point " + std::to_string(point) + " (" + point_label(sweep, point) +
                   "): " + economy.error;
        }
    }
    return "";
}

}  // namespace coupletax
