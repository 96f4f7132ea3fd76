/*
 * Turns the text of a sweep file into a checked Sweep, or into a one-line error. read_sweep_file
 * reads the bytes under a size cap and passes them, with a callback that reads the files the sweep
 * names, to parse_sweep; that parses the TOML and has read_root fill one Sweep in order: base
 * economy, parameters, base name, regime. The helpers return "" for success and a message
 * otherwise, and callers put their own context in front as it travels up. The Sweep members at the
 * end convert between a point's number and its indices.
 */
#include "sweep/sweep_file.hpp"

#include "economy_file/economy_file.hpp"

#include <toml++/toml.h>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "output/input_file.hpp"
#include "output/printable_name.hpp"
#include "sweep/regime_point.hpp"

namespace coupletax {

namespace {

std::string in_quotes(std::string_view text) {
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

// Seventeen significant digits identify a double uniquely, so the value in a message is exactly
// the one refused, at the price that 0.1 prints as 0.10000000000000001.
std::string number_text(double value) {
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

// Takes TOML integers as well as floats, so that 1 and 1.0 mean the same value. TOML's inf and nan
// are floats and pass here; check_values refuses them later.
std::optional<double> number_of(const toml::node& node) {
    if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
    if (const auto* f = node.as_floating_point()) return f->get();
    return std::nullopt;
}

// The values of one [[parameter]] table, or an error naming what is wrong.
std::string read_values(const toml::table& table, SweepParameter& parameter) {
    const toml::node* values = table.get("values");
    // Any one of the three keys counts as the spaced form, so a stray count beside values is an
    // error rather than silently ignored.
    const bool spaced =
        table.contains("start") || table.contains("stop") || table.contains("count");
    if (values != nullptr && spaced) return "give either values or start, stop and count, not both";
    if (values != nullptr) {
        const toml::array* list = values->as_array();
        if (list == nullptr) return "values must be a list of numbers";
        if (list->empty()) return "values is an empty list";
        if (list->size() > MAX_POINTS) {
            return "more than " + std::to_string(MAX_POINTS) + " values; split the sweep";
        }
        // The values keep the order of the file, because a value's place in this list is its index
        // in PointIndex and so decides the point's number.
        for (const toml::node& v : *list) {
            const std::optional<double> x = number_of(v);
            if (!x) return "values must be a list of numbers";
            parameter.values.push_back(*x);
        }
        return "";
    }
    if (!spaced) return "needs values, or start, stop and count";
    const toml::node* start = table.get("start");
    const toml::node* stop = table.get("stop");
    const toml::node* count = table.get("count");
    if (start == nullptr || stop == nullptr || count == nullptr) {
        return "start, stop and count go together; one of them is missing";
    }
    const std::optional<double> from = number_of(*start);
    const std::optional<double> to = number_of(*stop);
    if (!from || !to) return "start and stop must be numbers";
    const auto* n = count->as_integer();
    // A TOML integer is required, so 3.0 is refused. The range is tested on the 64-bit number,
    // before the cast to int below could cut it short, and the minimum of 2 gives both start and
    // stop a place.
    if (n == nullptr || n->get() < 2 || n->get() > static_cast<std::int64_t>(MAX_POINTS)) {
        return "count must be a whole number from 2 to " + std::to_string(MAX_POINTS);
    }
    // Written as a negation so that a nan at either end is refused too: every comparison with nan
    // is false.
    if (!(*from < *to)) return "start must be below stop";
    parameter.values = spaced_values(*from, *to, static_cast<int>(n->get()));
    return "";
}

// Checks the values of both forms, listed or spaced, in the order finite, whole, in range,
// distinct, and reports the first problem. The finite test has to come first: infinity equals its
// own floor and would pass as a whole number.
std::string check_values(const SweepParameter& parameter, const EconomyKey& key) {
    for (const double v : parameter.values) {
        if (!std::isfinite(v)) return "values must be finite numbers";
        // This can also hit a spaced list with whole ends: start 1, stop 4 and count 3 give 1, 2.5
        // and 4, and 2.5 is refused for a count.
        if (parameter.kind == KeyKind::whole && v != std::floor(v)) {
            return parameter.path + " is a count; " + number_text(v) + " is not a whole number";
        }
        if (std::string problem = range_problem(key, v); !problem.empty()) {
            return "the value " + number_text(v) + " is out of range (" + parameter.path + " " +
                   problem + ")";
        }
    }
    // Sorting puts equal values side by side for adjacent_find; it is done on a copy because the
    // order of parameter.values fixes the point numbers. The loop above has already ruled out nan,
    // which would break the ordering std::sort relies on. 0.0 and -0.0 compare equal, so together
    // they count as a repeat.
    std::vector<double> sorted = parameter.values;
    std::sort(sorted.begin(), sorted.end());
    const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    if (twice != sorted.end()) return "the value " + number_text(*twice) + " comes twice";
    return "";
}

// Fills `parameter` from one table. Unknown keys are refused first, so a misspelt one is named
// instead of showing up as a missing value. Once the path is known, it is put in front of any
// further error.
std::string read_parameter(const toml::node& node, SweepParameter& parameter) {
    const toml::table* table = node.as_table();
    if (table == nullptr) return "must be a table ([[parameter]])";
    for (const auto& [key, value] : *table) {
        const std::string_view k = key.str();
        if (k != "path" && k != "values" && k != "start" && k != "stop" && k != "count") {
            return "unknown key " + in_quotes(printable_label(k)) +
                   " (path, values, start, stop, count)";
        }
    }
    const toml::node* path = table->get("path");
    if (path == nullptr || !path->is_string()) return "needs path = \"a.number.of.the.economy\"";
    parameter.path = path->as_string()->get();
    const EconomyKey* key = find_economy_key(parameter.path);
    if (key == nullptr) {
        return "unknown parameter " + in_quotes(printable_label(parameter.path)) +
               "; the economy's numbers are: " + economy_key_list();
    }
    // Must be set before check_values, which reads it to decide whether fractions are allowed.
    parameter.kind = key->kind;
    if (std::string error = read_values(*table, parameter); !error.empty()) {
        return parameter.path + ": " + error;
    }
    if (std::string error = check_values(parameter, *key); !error.empty()) {
        return parameter.path + ": " + error;
    }
    return "";
}

// Reads the one or two parameter tables into sweep.parameters, in file order; the first becomes
// the outer index of the point numbers. Messages count the tables from 1.
std::string read_parameters(const toml::table& root, Sweep& sweep) {
    const toml::node* node = root.get("parameter");
    if (node == nullptr)
        return "no [[parameter]]: a sweep varies one or two numbers of the economy";
    const toml::array* list = node->as_array();
    if (list == nullptr) return "parameter must be written [[parameter]], one table per parameter";
    if (list->empty() || list->size() > 2) {
        return "a sweep varies one or two parameters, not " + std::to_string(list->size());
    }
    std::size_t points = 1;
    for (std::size_t k = 0; k < list->size(); ++k) {
        SweepParameter parameter;
        if (std::string error = read_parameter((*list)[k], parameter); !error.empty()) {
            return "parameter " + std::to_string(k + 1) + ": " + error;
        }
        // parameters[0] exists here because the first pass of the loop has pushed it.
        if (k == 1 && parameter.path == sweep.parameters[0].path) {
            return "parameter 2 is " + parameter.path + " again";
        }
        points *= parameter.values.size();
        // read_values caps each list, but the product needs its own test: 400 values by 300 pass
        // singly and make 120000 points, over the limit. Testing after each factor also keeps the
        // product small, at most MAX_POINTS squared.
        if (points > MAX_POINTS) {
            return "more than " + std::to_string(MAX_POINTS) + " points; split the sweep";
        }
        sweep.parameters.push_back(std::move(parameter));
    }
    return "";
}

// The base economy's name as a single solve of it gives it (its `name`, or
// its file's stem), refused in the reader's words where it cannot be one.
// The base need not be a whole economy by itself (a sweep over the classes
// gives it its wages); each point's economy is checked as a whole.
std::string base_name(Sweep& sweep) {
    const std::string label = printable_label(sweep.economy_file.string());
    toml::table base;
    // Caught here rather than left to parse_sweep, whose handler would report the position as one
    // in the sweep file instead of the base economy.
    try {
        base = toml::parse(sweep.economy_text, sweep.economy_file.string());
    } catch (const toml::parse_error& e) {
        return "the base economy: " + label + ":" + std::to_string(e.source().begin.line) +
               ": (syntax): " + printable_label(e.description());
    }
    const toml::node* name = base.get("name");
    if (name != nullptr && !name->is_string()) {
        return "the base economy: " + label + ":" + std::to_string(name->source().begin.line) +
               ": name: must be a string";
    }
    if (name != nullptr) {
        sweep.economy_name = name->as_string()->get();
        if (std::string problem = economy_name_problem(sweep.economy_name); !problem.empty()) {
            return "the base economy: " + label + ":" + std::to_string(name->source().begin.line) +
                   ": name: " + problem;
        }
        return "";
    }
    sweep.economy_name = sweep.economy_file.stem().string();
    if (std::string problem = economy_name_problem(sweep.economy_name); !problem.empty()) {
        return "the base economy: " + label + ":0: name: missing, and the file's name \"" +
               printable_label(sweep.economy_name) + "\" cannot stand for it (" + problem +
               "); give the economy a name";
    }
    return "";
}

// The regime the sweep names, if it names one, read and checked whole
// (regime_point.hpp).
std::string read_regime(const toml::table& root, Sweep& sweep, const BaseEconomyReader& read_file) {
    const toml::node* optimise = root.get("optimise_regime");
    if (optimise != nullptr && !optimise->is_boolean()) {
        return "optimise_regime must be true or false";
    }
    // read_root has already refused a regime that is not a string, so an empty optional means that
    // the key is absent. In that case optimise_regime is an error even when it is false.
    const auto regime = root["regime"].value<std::string>();
    if (!regime) {
        if (optimise != nullptr) return "optimise_regime goes with regime = \"FILE\"";
        return "";
    }
    sweep.optimise_regime = optimise != nullptr && optimise->as_boolean()->get();
    // A relative path is taken from the sweep file's folder, not the working directory; an
    // absolute one replaces the folder altogether, as operator/ defines.
    sweep.regime_file = sweep.file.parent_path() / *regime;
    std::string problem;
    if (!read_file(sweep.regime_file, sweep.regime_text, problem)) {
        return "cannot read the regime file " + printable_label(sweep.regime_file.string()) + ": " +
               problem;
    }
    sweep.regime_hash = fnv1a_hex(sweep.regime_text);
    return read_sweep_regime(sweep);
}

// Fills the sweep from the parsed root and stops at the first problem, leaving the sweep partly
// filled; parse_sweep then discards it. base_name depends on the economy text read here, and the
// regime is read last, when the rest of the sweep is in place.
std::string read_root(const toml::table& root, Sweep& sweep,
                      const BaseEconomyReader& read_economy) {
    for (const auto& [key, value] : root) {
        const std::string_view k = key.str();
        if (k != "name" && k != "description" && k != "economy" && k != "regime" &&
            k != "optimise_regime" && k != "parameter") {
            return "unknown key " + in_quotes(printable_label(k)) +
                   " (name, description, economy, regime, optimise_regime, [[parameter]])";
        }
    }
    // After this loop the four keys are either absent or one-line strings, so the value and
    // value_or calls below fall back only for a missing key.
    for (const char* key : {"name", "description", "economy", "regime"}) {
        const toml::node* node = root.get(key);
        if (node == nullptr) continue;
        if (!node->is_string()) return std::string(key) + " must be a string";
        if (has_control_character(node->as_string()->get())) {
            return std::string(key) + " must be one line without control characters";
        }
    }
    // The file's stem has not been through the control character test above, hence printable_label
    // on the default.
    sweep.name = root["name"].value_or(printable_label(sweep.file.stem().string()));
    sweep.description = root["description"].value_or(std::string());
    const auto economy = root["economy"].value<std::string>();
    if (!economy) return "needs economy = \"FILE\", the base economy file";
    sweep.economy_file = sweep.file.parent_path() / *economy;
    std::string problem;
    if (!read_economy(sweep.economy_file, sweep.economy_text, problem)) {
        return "cannot read the economy file " + printable_label(sweep.economy_file.string()) +
               ": " + problem;
    }
    // Hashes the same bytes that are parsed and kept in economy_text, so the hash and the text
    // cannot disagree if the file changes on disk later.
    sweep.economy_hash = fnv1a_hex(sweep.economy_text);
    if (std::string error = read_parameters(root, sweep); !error.empty()) return error;
    if (std::string error = base_name(sweep); !error.empty()) return error;
    return read_regime(root, sweep, read_economy);
}

}  // namespace

std::size_t Sweep::points() const {
    std::size_t n = 1;
    for (const SweepParameter& p : parameters) n *= p.values.size();
    return n;
}

// Peels off the last parameter first, as it varies fastest. With 3 and 4 values, point 7 gives 7 %
// 4 = 3, then 7 / 4 = 1 and 1 % 3 = 1, so the index is {1, 3}. The point is not range-checked: 12
// would wrap round to {0, 0}. Each parameter needs at least one value, or the remainder divides by
// zero; read_values refuses empty lists.
PointIndex Sweep::index_of(std::size_t point) const {
    PointIndex index(parameters.size());
    for (std::size_t k = parameters.size(); k-- > 0;) {
        index[k] = point % parameters[k].values.size();
        point /= parameters[k].values.size();
    }
    return index;
}

// The inverse of index_of: with 3 and 4 values, {1, 3} gives 1 * 4 + 3 = 7. Each index must be
// below its parameter's number of values, or the result is the number of a different point or of
// none.
std::size_t Sweep::point_of(const PointIndex& index) const {
    std::size_t point = 0;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        point = point * parameters[k].values.size() + index[k];
    }
    return point;
}

std::vector<double> Sweep::values_of(std::size_t point) const {
    const PointIndex index = index_of(point);
    std::vector<double> values;
    values.reserve(parameters.size());
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        values.push_back(parameters[k].values[index[k]]);
    }
    return values;
}

std::vector<double> spaced_values(double start, double stop, int count) {
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        // The last value is stop itself, since the formula could miss it by a rounding error. From
        // -0.5 to 0.5 with count 3, k = 1 gives -0.5 + 1 * 1 / 2 = 0. A count of 1 yields just
        // stop and never reaches the division by zero.
        values.push_back(k == count - 1 ? stop
                                        : start + (stop - start) * static_cast<double>(k) /
                                                      static_cast<double>(count - 1));
    }
    return values;
}

// Works on a local Sweep and moves it into the result only when there is no error, so a caller
// gets either a sweep or a message, not a half-filled sweep. Syntax errors arrive as exceptions
// and the other problems as strings; both end in read.error and get the file's name in front.
SweepRead parse_sweep(std::string_view bytes, const std::filesystem::path& path,
                      const BaseEconomyReader& read_economy) {
    SweepRead read;
    Sweep sweep;
    sweep.file = path;
    sweep.file_hash = fnv1a_hex(bytes);
    try {
        const toml::table root = toml::parse(bytes, path.string());
        read.error = read_root(root, sweep, read_economy);
    } catch (const toml::parse_error& e) {
        const toml::source_position at = e.source().begin;
        read.error = std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                     printable_label(e.description());
    }
    if (!read.error.empty()) {
        read.error = printable_label(path.string()) + ": " + read.error;
        return read;
    }
    read.sweep = std::move(sweep);
    return read;
}

SweepRead read_sweep_file(const std::filesystem::path& path) {
    const InputFile input = read_input_file(path.string(), MAX_SWEEP_FILE_BYTES);
    if (!input.ok) {
        SweepRead read;
        read.error = printable_label(path.string()) + ": " + input.problem;
        return read;
    }
    // The callback serves the base economy and the regime alike, under the economy file's size
    // cap. On failure the caller stops at the false result and leaves the bytes unused.
    return parse_sweep(
        input.bytes, path,
        [](const std::filesystem::path& named, std::string& bytes, std::string& problem) {
            InputFile file = read_input_file(named.string(), MAX_ECONOMY_FILE_BYTES);
            bytes = std::move(file.bytes);
            problem = file.problem;
            return file.ok;
        });
}

}  // namespace coupletax
