/*
 * Makes the economy of one point as text and reads it back. The base file is parsed into a table,
 * the point's values and the longer name are set in it, and the table is printed as TOML;
 * parse_economy then turns that text into the economy and the request to solve. The checks take
 * both steps for one point after another and stop at the first problem. A base that is not TOML
 * makes point_economy_text throw, which only the check here turns into a message.
 */
#include "sweep/point_economy.hpp"

#include <toml++/toml.h>
#include <sstream>

#include "analysis/type_figures.hpp"
#include "economy_file/economy_file.hpp"
#include "model/economy.hpp"
#include "output/printable_name.hpp"
#include "sweep/sweep_folder.hpp"

namespace coupletax {

namespace {

// The cast drops any fraction, so a whole key must already hold a whole number: 10.0 gives "10".
std::string value_text(double value, KeyKind kind) {
    if (kind == KeyKind::whole) return std::to_string(static_cast<long long>(value));
    return round_trip_text(value);
}

// Sets table[a][b]...[z] = value, making the tables on the way.
void set_path(toml::table& root, const std::string& path, double value, KeyKind kind) {
    toml::table* table = &root;
    std::size_t begin = 0;
    // Each turn goes down one table: "wages.wife.step" passes through "wages" and "wife", and what
    // follows the last dot, "step", is the key set below. A path without a dot skips the loop and
    // is set at the root.
    for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', begin)) {
        const std::string segment = path.substr(begin, dot - begin);
        toml::node* next = table->get(segment);
        // A node that is not a table is replaced by an empty one and its old value is lost. It is
        // then fetched again, because the pointer from before does not lead to the new table.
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

// The N x N economy on the built-in lines (economy_with_classes): both
// counts N, steps 2.0 / N and 1.0 / N.  Written with 17 digits the steps
// read back to the same doubles, so the wages are those products.
void set_classes(toml::table& root, double value) {
    const auto n = static_cast<std::int64_t>(value);
    set_path(root, "wages.husband.count", value, KeyKind::whole);
    set_path(root, "wages.wife.count", value, KeyKind::whole);
    // An explicit list of classes in the base is erased, so that it does not stand beside the new
    // count and step. The path is cut at its last dot to reach the spouse's table, which the two
    // calls above have made if it was absent.
    for (const char* key : {"wages.husband.classes", "wages.wife.classes"}) {
        const std::string path = key;
        if (toml::node* spouse = root.at_path(path.substr(0, path.rfind('.'))).node()) {
            if (spouse->is_table()) spouse->as_table()->erase("classes");
        }
    }
    // For 20 classes the steps are 0.1 and 0.05, so the top wages stay at 2 and 1 whatever the
    // count.
    set_path(root, "wages.husband.step", 2.0 / static_cast<double>(n), KeyKind::real);
    set_path(root, "wages.wife.step", 1.0 / static_cast<double>(n), KeyKind::real);
}

// The request of a single solve of the economy (coupletax-optimum --model):
// its own benchmark, its own scope.
void request_for(const Economy& economy, PointEconomy& point) {
    point.request.economy = economy;
    point.request.scope = economy.scope;
}

}  // namespace

std::string point_label(const Sweep& sweep, std::size_t point) {
    const std::vector<double> values = sweep.values_of(point);
    std::string label;
    for (std::size_t k = 0; k < values.size(); ++k) {
        // A semicolon, because the label becomes part of the economy's name, which must hold no
        // comma.
        if (!label.empty()) label += "; ";
        label += sweep.parameters[k].path + " = " + value_text(values[k], sweep.parameters[k].kind);
    }
    return label;
}

std::string point_economy_text(const Sweep& sweep, std::size_t point) {
    toml::table root = toml::parse(sweep.economy_text, sweep.economy_file.string());
    const std::vector<double> values = sweep.values_of(point);
    // Values are set in the order of the parameters, so a later one overwrites what an earlier one
    // wrote to the same key.
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (sweep.parameters[k].path == CLASSES_KEY) {
            set_classes(root, values[k]);
        } else {
            set_path(root, sweep.parameters[k].path, values[k], sweep.parameters[k].kind);
        }
    }
    root.insert_or_assign("name", sweep.economy_name + " (" + point_label(sweep, point) + ")");
    std::ostringstream out;
    out << root << '\n';
    return out.str();
}

PointEconomy read_point_economy(const std::string& text, const std::string& label) {
    PointEconomy point;
    const EconomyFile file = parse_economy(text, label);
    // On failure only `error` is filled; the other fields keep their defaults, so `ok` must be
    // tested before they are used.
    if (!file.ok) {
        point.error = file.error;
        return point;
    }
    point.economy = file.economy;
    point.name = file.economy.name;
    point.husband_classes = file.economy.husband_classes();
    point.wife_classes = file.economy.wife_classes();
    request_for(file.economy, point);
    point.ok = true;
    return point;
}

std::string check_point_economy(const Sweep& sweep, std::size_t point) {
    std::string text;
    try {
        text = point_economy_text(sweep, point);
    } catch (const toml::parse_error& e) {
        return printable_label(sweep.economy_file.string()) + ": " +
               printable_label(e.description());
    }
    const PointEconomy economy =
        read_point_economy(text, point_file_name(point, PointFile::economy));
    if (!economy.ok) {
        return "point " + std::to_string(point) + " (" + point_label(sweep, point) +
               "): " + economy.error;
    }
    return "";
}

std::string check_point_economies(const Sweep& sweep) {
    // Builds and parses every point up to the first bad one; a sweep without points passes.
    for (std::size_t point = 0; point < sweep.points(); ++point) {
        if (std::string error = check_point_economy(sweep, point); !error.empty()) return error;
    }
    return "";
}

}  // namespace coupletax
