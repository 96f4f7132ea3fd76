#include "sweep/sweep_file.hpp"

#include "economy_file/economy_file.hpp"

#include <toml++/toml.h>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

namespace coupletax {

namespace {

// "" or why the file cannot be read, in the system's words.
std::string read_bytes(const std::filesystem::path& path, std::string& bytes) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open: " + std::generic_category().message(errno);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return "cannot read: " + std::generic_category().message(EISDIR);
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    bytes = buffer.str();
    if (in.bad()) return "cannot read: " + std::generic_category().message(errno);
    return "";
}

std::string in_quotes(std::string_view text) {
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

std::string number_text(double value) {
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

std::optional<double> number_of(const toml::node& node) {
    if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
    if (const auto* f = node.as_floating_point()) return f->get();
    return std::nullopt;
}

// The values of one [[parameter]] table, or an error naming what is wrong.
std::string read_values(const toml::table& table, SweepParameter& parameter) {
    const toml::node* values = table.get("values");
    const bool spaced =
        table.contains("start") || table.contains("stop") || table.contains("count");
    if (values != nullptr && spaced) return "give either values or start, stop and count, not both";
    if (values != nullptr) {
        const toml::array* list = values->as_array();
        if (list == nullptr) return "values must be a list of numbers";
        if (list->empty()) return "values is an empty list";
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
    if (n == nullptr || n->get() < 2 || n->get() > static_cast<std::int64_t>(MAX_POINTS)) {
        return "count must be a whole number from 2 to " + std::to_string(MAX_POINTS);
    }
    if (!(*from < *to)) return "start must be below stop";
    parameter.values = spaced_values(*from, *to, static_cast<int>(n->get()));
    return "";
}

std::string check_values(const SweepParameter& parameter) {
    for (std::size_t k = 0; k < parameter.values.size(); ++k) {
        const double v = parameter.values[k];
        if (!std::isfinite(v)) return "values must be finite numbers";
        if (parameter.kind == KeyKind::whole && v != std::floor(v)) {
            return parameter.path + " is a count; " + number_text(v) + " is not a whole number";
        }
        for (std::size_t l = 0; l < k; ++l) {
            if (parameter.values[l] == v) return "the value " + number_text(v) + " comes twice";
        }
    }
    return "";
}

std::string read_parameter(const toml::node& node, SweepParameter& parameter) {
    const toml::table* table = node.as_table();
    if (table == nullptr) return "must be a table ([[parameter]])";
    for (const auto& [key, value] : *table) {
        const std::string_view k = key.str();
        if (k != "path" && k != "values" && k != "start" && k != "stop" && k != "count") {
            return "unknown key " + in_quotes(k) + " (path, values, start, stop, count)";
        }
    }
    const toml::node* path = table->get("path");
    if (path == nullptr || !path->is_string()) return "needs path = \"a.number.of.the.economy\"";
    parameter.path = path->as_string()->get();
    const EconomyKey* key = find_economy_key(parameter.path);
    if (key == nullptr) {
        return "unknown parameter " + in_quotes(parameter.path) +
               "; the economy's numbers are: " + economy_key_list();
    }
    parameter.kind = key->kind;
    if (std::string error = read_values(*table, parameter); !error.empty()) {
        return parameter.path + ": " + error;
    }
    if (std::string error = check_values(parameter); !error.empty()) {
        return parameter.path + ": " + error;
    }
    return "";
}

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
        if (k == 1 && parameter.path == sweep.parameters[0].path) {
            return "parameter 2 is " + parameter.path + " again";
        }
        points *= parameter.values.size();
        if (points > MAX_POINTS) {
            return "more than " + std::to_string(MAX_POINTS) + " points; split the sweep";
        }
        sweep.parameters.push_back(std::move(parameter));
    }
    return "";
}

std::string read_root(const toml::table& root, Sweep& sweep) {
    for (const auto& [key, value] : root) {
        const std::string_view k = key.str();
        if (k != "name" && k != "description" && k != "economy" && k != "parameter") {
            return "unknown key " + in_quotes(k) + " (name, description, economy, [[parameter]])";
        }
    }
    sweep.name = root["name"].value_or(sweep.file.stem().string());
    sweep.description = root["description"].value_or(std::string());
    const auto economy = root["economy"].value<std::string>();
    if (!economy) return "needs economy = \"FILE\", the base economy file";
    sweep.economy_file = sweep.file.parent_path() / *economy;
    if (const std::string why = read_bytes(sweep.economy_file, sweep.economy_text); !why.empty()) {
        return "the economy file " + sweep.economy_file.string() + ": " + why;
    }
    sweep.economy_hash = fnv1a_hex(sweep.economy_text);
    return read_parameters(root, sweep);
}

}  // namespace

std::size_t Sweep::points() const {
    std::size_t n = 1;
    for (const SweepParameter& p : parameters) n *= p.values.size();
    return n;
}

PointIndex Sweep::index_of(std::size_t point) const {
    PointIndex index(parameters.size());
    for (std::size_t k = parameters.size(); k-- > 0;) {
        index[k] = point % parameters[k].values.size();
        point /= parameters[k].values.size();
    }
    return index;
}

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
        values.push_back(k == count - 1 ? stop
                                        : start + (stop - start) * static_cast<double>(k) /
                                                      static_cast<double>(count - 1));
    }
    return values;
}

SweepRead read_sweep_file(const std::filesystem::path& path) {
    SweepRead read;
    Sweep sweep;
    sweep.file = path;
    std::string bytes;
    if (const std::string why = read_bytes(path, bytes); !why.empty()) {
        read.error = path.string() + ": " + why;
        return read;
    }
    sweep.file_hash = fnv1a_hex(bytes);
    try {
        const toml::table root = toml::parse(bytes, path.string());
        read.error = read_root(root, sweep);
    } catch (const toml::parse_error& e) {
        const toml::source_position at = e.source().begin;
        read.error = std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                     std::string(e.description());
    }
    if (!read.error.empty()) {
        read.error = path.string() + ": " + read.error;
        return read;
    }
    read.sweep = std::move(sweep);
    return read;
}

}  // namespace coupletax
