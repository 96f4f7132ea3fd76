// The JSON export, written by hand: the schema is small and fixed, and the
// two things that need care are done here once: strings are escaped (and
// any bytes that are not UTF-8 replaced, so that the file is always valid
// JSON), and numbers are written in shortest round-trip form, with null
// where a figure is undefined or not finite (JSON has no NaN).
#include <cmath>
#include <cstdio>
#include <string>

#include "analysis/jointness.hpp"
#include "analysis/tied_ranks.hpp"
#include "analysis/type_figures.hpp"
#include "report/report.hpp"

namespace coupletax {

namespace {

// Length of the UTF-8 sequence starting at `k`, or 0 if it is not one
// (overlong forms, surrogates and code points beyond U+10FFFF included).
std::size_t utf8_sequence(std::string_view s, std::size_t k) {
    const auto byte = [&](std::size_t n) { return static_cast<unsigned char>(s[n]); };
    const unsigned b0 = byte(k);
    if (b0 < 0x80) return 1;
    std::size_t length = 0;
    unsigned code = 0;
    if ((b0 & 0xe0) == 0xc0) {
        length = 2;
        code = b0 & 0x1f;
    } else if ((b0 & 0xf0) == 0xe0) {
        length = 3;
        code = b0 & 0x0f;
    } else if ((b0 & 0xf8) == 0xf0) {
        length = 4;
        code = b0 & 0x07;
    } else {
        return 0;
    }
    if (k + length > s.size()) return 0;
    for (std::size_t n = 1; n < length; ++n) {
        if ((byte(k + n) & 0xc0) != 0x80) return 0;
        code = code << 6 | (byte(k + n) & 0x3f);
    }
    constexpr unsigned SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < SMALLEST[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (std::size_t k = 0; k < s.size();) {
        const auto c = static_cast<unsigned char>(s[k]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++k;
        } else if (c == '\n') {
            out += "\\n";
            ++k;
        } else if (c == '\r') {
            out += "\\r";
            ++k;
        } else if (c == '\t') {
            out += "\\t";
            ++k;
        } else if (c < 0x20 || c == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
            out += buffer;
            ++k;
        } else {
            const std::size_t length = utf8_sequence(s, k);
            if (length == 0) {
                out += "\\ufffd";
                ++k;
            } else {
                out.append(s.substr(k, length));
                k += length;
            }
        }
    }
    return out + "\"";
}

std::string json_number(double value) {
    return std::isfinite(value) ? round_trip_text(value) : std::string("null");
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

// "key": value pairs of one object, comma-separated, one per line.
class JsonObject {
public:
    explicit JsonObject(std::string indent) : indent_(std::move(indent)) {}
    void add(std::string_view key, const std::string& raw_value) {
        text_ +=
            (text_.empty() ? "" : ",\n") + indent_ + "  " + json_string(key) + ": " + raw_value;
    }
    void number(std::string_view key, double value) { add(key, json_number(value)); }
    void integer(std::string_view key, long long value) { add(key, std::to_string(value)); }
    std::string str() const { return "{\n" + text_ + "\n" + indent_ + "}"; }

private:
    std::string indent_;
    std::string text_;
};

// The per-type objects: the CSV export's columns, in its order.
std::string type_object(const TypeFigures& f) {
    std::string out = "{";
    const auto field = [&](const char* key, const std::string& value) {
        if (out.size() > 1) out += ", ";
        out += json_string(key) + ": " + value;
    };
    field("husband_class", std::to_string(f.husband_class));
    field("wife_class", std::to_string(f.wife_class));
    field("husband_wage", json_number(f.husband_wage));
    field("wife_wage", json_number(f.wife_wage));
    field("consumption", json_number(f.consumption));
    field("husband_income", json_number(f.husband_income));
    field("wife_income", json_number(f.wife_income));
    field("husband_hours", json_number(f.husband_hours));
    field("wife_hours", json_number(f.wife_hours));
    field("utility", json_number(f.utility));
    field("tax", json_number(f.tax));
    field("average_rate", json_number(f.average_rate));
    field("husband_wedge", json_number(f.husband_wedge));
    field("wife_wedge", json_number(f.wife_wedge));
    field("benchmark_utility", json_number(f.benchmark_utility));
    field("utility_gain", json_number(f.utility_gain));
    field("husband_wedge_bound", json_number(f.husband_wedge_bound));
    field("wife_wedge_bound", json_number(f.wife_wedge_bound));
    // The gain as the share by which the type's benchmark consumption would
    // have to rise to be worth as much (log utility in consumption).
    // (Both families of preferences have ln c in every utility.)
    field("consumption_equivalent", json_number(std::expm1(f.utility_gain)));
    return out + "}";
}

const char* line_name(LineDirection d) {
    switch (d) {
        case LineDirection::not_followed:
            return "not followed";
        case LineDirection::falls:
            return "falls";
        case LineDirection::rises:
            return "rises";
        case LineDirection::flat:
            return "flat";
        case LineDirection::mixed:
            return "mixed";
    }
    return "";
}

// "[i, j]": a type as a pair of classes.
std::string type_pair(int i, int j) {
    std::string out = "[";
    out += std::to_string(i);
    out += ", ";
    out += std::to_string(j);
    out += ']';
    return out;
}

// The summary keys, shared by the file and the one it is compared with.
void add_summary(JsonObject& o, const Report& report, std::string_view file_label,
                 const std::string& indent, const std::string& economy_keys = "") {
    const AllocationAnalysis& r = report.result;
    o.add("file", json_string(file_label));
    if (!economy_keys.empty()) o.add("economy", economy_keys);
    o.add("verified", json_bool(r.verified()));
    o.integer("violations", static_cast<long long>(r.violations.size()));
    o.number("welfare", r.welfare);
    o.number("benchmark_welfare", report.benchmark->analysis.welfare);
    o.number("welfare_gain", report.welfare_gain);
    o.number("consumption_equivalent", report.consumption_equivalent);
    o.number("budget_surplus", r.budget);
    o.integer("conditions_checked", r.conditions_checked);
    o.integer("conditions_binding", r.conditions_binding);
    // Of those, the conditions between two different bundles and the pairs
    // of types that share one (indifferent by construction).
    o.integer("conditions_binding_distinct", r.binding_map.distinct());
    o.integer("conditions_binding_pooled", r.binding_map.pooled);

    JsonObject participation(indent + "  ");
    participation.integer("both", r.participation.both);
    participation.integer("husband_only", r.participation.husband_only);
    participation.integer("wife_only", r.participation.wife_only);
    participation.integer("neither", r.participation.neither);
    o.add("participation", participation.str());

    o.integer("distinct_bundles", r.pooling.distinct_bundles);
    std::string groups = "[";
    for (const auto& group : r.pooling.shared) {
        groups += groups.size() > 1 ? ", [" : "[";
        for (std::size_t k = 0; k < group.size(); ++k) {
            if (k > 0) groups += ", ";
            groups += type_pair(group[k].i, group[k].j);
        }
        groups += "]";
    }
    o.add("shared_bundles", groups + "]");

    JsonObject binding(indent + "  ");
    binding.integer("lower", r.binding_map.lower);
    binding.integer("higher", r.binding_map.higher);
    binding.integer("mixed", r.binding_map.mixed);
    binding.integer("pooled", r.binding_map.pooled);
    o.add("binding_by_direction", binding.str());

    JsonObject jointness(indent + "  ");
    for (const auto& [name, s] :
         {std::pair<const char*, const SpouseJointness*>{"wife", &r.jointness.wife},
          {"husband", &r.jointness.husband}}) {
        JsonObject side(indent + "    ");
        side.integer("steps_rise", s->steps.rise);
        side.integer("steps_fall", s->steps.fall);
        side.integer("steps_stay", s->steps.stay);
        side.add("direction", json_string(direction_name(s->direction)));
        side.integer("lines_falling", s->lines_falling);
        side.integer("lines_rising", s->lines_rising);
        side.integer("lines_flat", s->lines_flat);
        side.integer("lines_mixed", s->lines_mixed);
        side.number("rank_correlation", s->rank_correlation);
        side.integer("workers", s->workers);
        // Per own class: {"rise", "fall", "stay"} of the steps along the
        // other spouse's classes.
        std::string by_class = "[";
        for (std::size_t k = 0; k < s->by_line.size(); ++k) {
            if (k > 0) by_class += ", ";
            by_class += "{\"rise\": " + std::to_string(s->by_line[k].rise) +
                        ", \"fall\": " + std::to_string(s->by_line[k].fall) +
                        ", \"stay\": " + std::to_string(s->by_line[k].stay) +
                        ", \"rank_correlation\": " + json_number(s->line_correlation[k]) +
                        ", \"workers\": " + std::to_string(s->line_workers[k]) +
                        ", \"direction\": " + json_string(line_name(s->line_direction[k])) + "}";
        }
        side.add("steps_by_class", by_class + "]");
        jointness.add(name, side.str());
    }
    jointness.number("step_tolerance", WEDGE_STEP_TOLERANCE);
    // How the correlations rank wedges and incomes (tied_ranks.hpp).
    jointness.add("ranked_as", json_string("values within 1e-06 of the next lower tied, chained"));
    jointness.number("tie_tolerance", FIGURE_TIE_TOLERANCE);
    o.add("jointness", jointness.str());

    const GainDistribution& g = report.gains;
    JsonObject gains(indent + "  ");
    gains.integer("gainers", g.gainers);
    gains.integer("losers", g.losers);
    gains.integer("unchanged", g.unchanged);
    gains.number("largest_gain", g.largest_gain);
    gains.add("largest_gain_type", g.gainers > 0 ? type_pair(g.gain_i, g.gain_j) : "null");
    gains.number("largest_loss", g.largest_loss);
    gains.add("largest_loss_type", g.losers > 0 ? type_pair(g.loss_i, g.loss_j) : "null");
    o.add("gains", gains.str());
}

std::string types_array(const std::vector<TypeFigures>& figures) {
    std::string types = "[";
    for (std::size_t k = 0; k < figures.size(); ++k) {
        types += (k > 0 ? ",\n    " : "\n    ") + type_object(figures[k]);
    }
    return types + "\n  ]";
}

// The economy an allocation belongs to, and its benchmark and requirement.
std::string economy_object(const Report& report, const std::string& indent) {
    const TypeGrid& g = report.allocation;
    const Benchmark& b = *report.benchmark;
    JsonObject o(indent + "  ");
    o.add("name", json_string(g.name));
    o.add("hash", json_string(g.hash));
    o.integer("husband_classes", g.husband_classes());
    o.integer("wife_classes", g.wife_classes());
    o.number("couples", g.total_mass());
    o.add("incentive_scope",
          json_string(g.scope == IncentiveScope::all_pairs ? "all pairs" : "neighbours"));
    o.number("revenue_required", report.rules.budget_requirement);
    o.number("benchmark_husband_rate", b.husband_rate);
    o.number("benchmark_wife_rate", b.wife_rate);
    o.number("benchmark_transfer", b.transfer);
    o.number("benchmark_budget", b.analysis.budget);
    return o.str();
}

}  // namespace

std::string render_json(const Report& report, std::string_view file_label,
                        const AllocationComparison* comparison) {
    JsonObject top("");
    // An economy file's allocation names its economy; the result file's is
    // the built-in one.
    add_summary(top, report, file_label, "",
                report.rules.source == FigureSource::solver ? economy_object(report, "") : "");
    top.add("types", types_array(report.result.figures));
    if (comparison != nullptr) {
        JsonObject other("  ");
        add_summary(other, comparison->other, comparison->label, "  ");
        other.number("gain_share", comparison->gain_share);
        top.add("compare", other.str());
    }
    return top.str() + "\n";
}

}  // namespace coupletax

namespace coupletax {

std::string json_text(std::string_view s) { return json_string(s); }

std::string json_figure(double value) { return json_number(value); }

}  // namespace coupletax
