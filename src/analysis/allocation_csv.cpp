/*
 * Turns an allocation into CSV text and reads such text back into a TypeGrid for a given economy.
 * Reading is a single forward pass through the name line, the header, one row per type in grid
 * order and the trailing comments, all drawn from the same TextLines cursor, whose line number
 * goes into any error. The first mismatch ends the pass. The grid may then be partly filled, so a
 * caller must look at ok before using it.
 */
#include "analysis/allocation_csv.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

#include "analysis/text_lines.hpp"
#include "analysis/type_figures.hpp"

namespace coupletax {

namespace {

// Splits at each comma, and quotes have no special meaning. Empty fields are kept: "a,,b" gives
// three, and an empty line gives one, so head[0] exists. The views point into the caller's text
// and live no longer than it does.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        // Without a further comma the length is far larger than what remains, and substr cuts it
        // at the end of the line.
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// The whole field must be the number: "1.5x" stops before the end and is refused, as are an empty
// field and a leading space.
bool number_of(std::string_view text, double& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// A class written "1.0" is refused, because an int ends at the point and text is left over.
bool whole_number_of(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

std::string economy_text(std::string_view name, std::string_view hash) {
    std::string text;
    text.append(1, '"').append(name).append("\" (");
    text.append(hash.empty() ? std::string_view("built in") : hash).append(1, ')');
    return text;
}

}  // namespace

std::string allocation_csv(const TypeGrid& allocation, const TypeGrid* benchmark) {
    return "economy," + allocation.name + "," + allocation.hash + "\n" +
           figures_csv(type_figures(allocation, benchmark), benchmark != nullptr);
}

AllocationCsv read_allocation_csv(std::string_view text, std::string_view label,
                                  const Economy& economy) {
    AllocationCsv file;
    const std::string where(label);
    TextLines lines(text);
    // A reference rather than a copy, so that fail names the line reached when it is called.
    int& line_number = lines.number;
    const auto next_line = [&](std::string_view& line) { return lines.next(line); };
    // Returns a copy of what has been read so far, with ok still false.
    const auto fail = [&](const std::string& problem) {
        file.error = where + ":" + std::to_string(line_number) + ": " + problem;
        return file;
    };
    std::string_view line;
    if (!next_line(line)) return fail("empty, not an allocation file");
    const std::vector<std::string_view> head = fields_of(line);
    if (head.size() != 3 || head[0] != "economy") {
        return fail("the first line must be economy,<name>,<hash>");
    }
    // Stored before the comparison, so that a refused file still tells the caller which economy it
    // names.
    file.economy_name = std::string(head[1]);
    file.economy_hash = std::string(head[2]);
    if (file.economy_name != economy.name || file.economy_hash != economy.hash) {
        return fail("an allocation of economy " + economy_text(head[1], head[2]) + ", not of " +
                    economy_text(economy.name, economy.hash));
    }
    if (!next_line(line)) return fail("no header line");
    const std::vector<std::string_view> header = fields_of(line);
    // Only the first seven columns are fixed by name. Further ones, such as a benchmark's, are let
    // through and their contents ignored.
    if (header.size() < 7 || header[0] != "husband_class" || header[1] != "wife_class" ||
        header[2] != "husband_wage" || header[3] != "wife_wage" || header[4] != "consumption" ||
        header[5] != "husband_income" || header[6] != "wife_income") {
        return fail("not the header of the per-type figures");
    }
    // The economy comes from the caller and the rows add only bundles; the wages in the file are
    // compared but not stored.
    file.allocation = economy;
    const int n = economy.husband_classes();
    const int m = economy.wife_classes();
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            if (!next_line(line)) {
                return fail("ends before type (" + std::to_string(i) + "," + std::to_string(j) +
                            ")");
            }
            const std::vector<std::string_view> f = fields_of(line);
            // The header has at least seven fields, so equal length also guarantees that f[0] to
            // f[6] exist below.
            if (f.size() != header.size()) return fail("a row of another length than the header");
            int fi = 0;
            int fj = 0;
            double values[5] = {};
            // Rows must follow grid order exactly: with 2 x 3 types the fourth row has to be
            // (2,1). This rules out gaps, duplicates and reordered rows without any record of the
            // types seen.
            if (!whole_number_of(f[0], fi) || !whole_number_of(f[1], fj) || fi != i || fj != j) {
                return fail("expected type (" + std::to_string(i) + "," + std::to_string(j) + ")");
            }
            for (std::size_t k = 0; k < 5; ++k) {
                if (!number_of(f[2 + k], values[k])) return fail("not a number in the row");
            }
            // Exact comparison works because the numbers are written in shortest round-trip form;
            // a wage differing in its last bit is refused.
            if (values[0] != economy.husband_wage[static_cast<std::size_t>(i)] ||
                values[1] != economy.wife_wage[static_cast<std::size_t>(j)]) {
                return fail("the wages of type (" + std::to_string(i) + "," + std::to_string(j) +
                            ") are not the economy's");
            }
            file.allocation.bundle(i, j) = {values[2], values[3], values[4]};
        }
    }
    // After the rows only comment lines ("# ..."), such as the optimum's
    // note of what it could not make exact.
    while (next_line(line)) {
        if (!line.empty() && line.front() != '#')
            return fail("more rows than the economy has types");
    }
    file.ok = true;
    return file;
}

}  // namespace coupletax
