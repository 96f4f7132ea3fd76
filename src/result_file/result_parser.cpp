#include "result_file/result_parser.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <system_error>

#include "output/printable_name.hpp"

namespace coupletax {

namespace {

constexpr std::string_view UTF8_BOM = "\xef\xbb\xbf";

constexpr std::array<const char*, 3> COLUMN_NAMES{"consumption", "husband's income",
                                                  "wife's income"};

// A piece of the file quoted in a message: printable ASCII as it is, other
// bytes escaped, long pieces cut, so that the message stays one line of
// valid UTF-8 whatever the file holds.
std::string quoted(std::string_view bytes) {
    constexpr std::size_t MAX_SHOWN = 24;
    std::string out = "\"";
    for (std::size_t k = 0; k < bytes.size() && k < MAX_SHOWN; ++k) {
        const auto byte = static_cast<unsigned char>(bytes[k]);
        if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += static_cast<char>(byte);
        } else {
            std::array<char, 8> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02x", static_cast<unsigned>(byte));
            out += hex.data();
        }
    }
    if (bytes.size() > MAX_SHOWN) out += "...";
    out += '"';
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (lower(text[k]) != lower_word[k]) return false;
    }
    return true;
}

// Plain decimal notation: an optional minus sign, digits with an optional
// fractional part (at least one digit in all), an optional exponent.  This
// is everything "%f" writes and what a person editing the file would type;
// no spaces, no plus sign in front, no hexadecimal.
bool is_decimal(std::string_view text) {
    std::size_t k = 0;
    if (k < text.size() && text[k] == '-') ++k;
    std::size_t digits = 0;
    while (k < text.size() && is_digit(text[k])) ++k, ++digits;
    if (k < text.size() && text[k] == '.') {
        ++k;
        while (k < text.size() && is_digit(text[k])) ++k, ++digits;
    }
    if (digits == 0) return false;
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        ++k;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        std::size_t exponent_digits = 0;
        while (k < text.size() && is_digit(text[k])) ++k, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return k == text.size();
}

// The words a C library prints for values that are not finite.
bool is_non_finite_word(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return equals_ignoring_case(text, "nan") || equals_ignoring_case(text, "inf") ||
           equals_ignoring_case(text, "infinity");
}

struct Failure {
    bool failed = false;
    std::string problem;
};

Failure fail(std::string problem) { return {true, std::move(problem)}; }

Failure parse_number(std::string_view text, double& value) {
    if (text.empty()) return fail("is empty");
    if (is_non_finite_word(text)) return fail("is not a finite number: " + quoted(text));
    if (!is_decimal(text)) return fail("is not a number: " + quoted(text));
    const char* const first = text.data();
    const char* const last = first + text.size();
    const std::from_chars_result r = std::from_chars(first, last, value);
    if (r.ec == std::errc::result_out_of_range) {
        return fail("is out of the range of a double: " + quoted(text));
    }
    if (r.ec != std::errc() || r.ptr != last) return fail("is not a number: " + quoted(text));
    if (!std::isfinite(value)) return fail("is not a finite number: " + quoted(text));
    return {};
}

std::string type_name(int row) {
    const int i = (row - 1) / CLASS_COUNT + 1;
    const int j = (row - 1) % CLASS_COUNT + 1;
    return "type (" + std::to_string(i) + "," + std::to_string(j) + ")";
}

// One data row: exactly three numbers separated by single commas.
Failure parse_row(std::string_view line, int row, Allocation& allocation) {
    if (line.empty()) return fail("empty line where the row of " + type_name(row) + " belongs");
    std::array<std::string_view, 3> fields{};
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        const std::string_view field = line.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (count < fields.size()) fields[count] = field;
        ++count;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count != fields.size()) {
        return fail("expected 3 numbers separated by commas, found " + std::to_string(count) +
                    " field" + (count == 1 ? "" : "s"));
    }
    std::array<double, 3> values{};
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const Failure failure = parse_number(fields[f], values[f]);
        if (failure.failed) {
            return fail(std::string(COLUMN_NAMES[f]) + " of " + type_name(row) + " " +
                        failure.problem);
        }
    }
    const int i = (row - 1) / CLASS_COUNT + 1;
    const int j = (row - 1) % CLASS_COUNT + 1;
    allocation.consumption[i][j] = values[0];
    allocation.husband_income[i][j] = values[1];
    allocation.wife_income[i][j] = values[2];
    return {};
}

// A spreadsheet that saves the file back pads the title (and a header it
// treats as short) with empty fields up to the widest row: "title,,".
// Those trailing commas carry nothing and are dropped before the check.
std::string_view without_empty_trailing_fields(std::string_view line) {
    while (!line.empty() && line.back() == ',') line.remove_suffix(1);
    return line;
}

Failure check_fixed_line(std::string_view line, std::string_view expected,
                         std::string_view utf8_form, bool title) {
    line = without_empty_trailing_fields(line);
    if (line == expected) return {};
    const char* const which = title ? "the first line" : "the second line";
    const char* const what = title ? "the program's title" : "the program's column header";
    if (line == utf8_form) {
        return fail(std::string(which) + " is " + what +
                    " in UTF-8: the file was saved in another character set, and a result "
                    "file is Shift_JIS");
    }
    return fail(std::string(which) + " is not " + what +
                (title ? "; the file may have been saved in another character set, or it is "
                         "not a result file"
                       : "; the file may have been saved in another character set, or its "
                         "columns were changed") +
                " (bytes " + quoted(line) + ", expected the Shift_JIS of \"" +
                std::string(utf8_form) + "\")");
}

// Lines after the last data row that a save may leave: empty, or empty
// fields only.
bool is_blank(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return without_empty_trailing_fields(line).empty();
}

// A byte order mark says in which character set the file was saved; it is
// looked for before anything else, since UTF-16 text has no line end a
// Shift_JIS reader would recognise.
Failure check_byte_order_mark(std::string_view bytes) {
    if (bytes.substr(0, UTF8_BOM.size()) == UTF8_BOM) {
        return fail(
            "the file starts with a UTF-8 byte order mark: it was saved as UTF-8 text, "
            "and a result file is Shift_JIS text without one");
    }
    if (bytes.substr(0, 2) == "\xff\xfe" || bytes.substr(0, 2) == "\xfe\xff") {
        return fail(
            "the file starts with a UTF-16 byte order mark: it was saved as UTF-16 "
            "text, and a result file is Shift_JIS");
    }
    return {};
}

// UTF-16 without a byte order mark: every other byte of Latin text, digits
// and line ends is 0, a byte no Shift_JIS text has.
bool looks_like_utf16(std::string_view bytes) {
    const std::size_t checked = std::min<std::size_t>(bytes.size(), 256);
    std::size_t zeros[2] = {0, 0};
    for (std::size_t k = 0; k < checked; ++k) {
        if (bytes[k] == '\0') ++zeros[k % 2];
    }
    return checked >= 4 && std::max(zeros[0], zeros[1]) * 3 >= checked;
}

// A number exactly as "%f" writes it: an optional minus, digits, the point
// and six decimals; `prefix` accepts any beginning of one instead.
bool is_program_number(std::string_view field, bool prefix) {
    std::size_t k = 0;
    if (k < field.size() && field[k] == '-') ++k;
    const std::size_t digits_start = k;
    while (k < field.size() && field[k] >= '0' && field[k] <= '9') ++k;
    if (k == field.size()) return prefix;
    if (k == digits_start || field[k] != '.') return false;
    const std::size_t decimals = field.size() - k - 1;
    for (std::size_t d = k + 1; d < field.size(); ++d) {
        if (field[d] < '0' || field[d] > '9') return false;
    }
    return prefix ? decimals <= 6 : decimals == 6;
}

// A row exactly as the program writes it (`prefix`: any beginning of one).
bool is_program_row(std::string_view row, bool prefix) {
    for (int field = 1; field <= 3; ++field) {
        const std::size_t comma = row.find(',');
        const std::string_view value = row.substr(0, comma);
        const bool last = comma == std::string_view::npos;
        if (last) return (field == 3 || prefix) && is_program_number(value, prefix);
        if (field == 3 || !is_program_number(value, false)) return false;
        row.remove_prefix(comma + 1);
    }
    return false;
}

// The program's file cut short: title, header and 99 rows exactly as the
// program writes them, each ended by CR LF, then a last row that is only the
// beginning of one and has no line end (an interrupted copy or download).
// A save by an editor or a spreadsheet changes the line ends or the
// numbers' form, and a file that only lacks its final line end has its last
// row whole: neither is taken for this.
bool is_cut_short(std::string_view bytes) {
    if (bytes.empty() || bytes.back() == '\n') return false;
    std::size_t position = 0;
    for (int line_number = 1; line_number < RESULT_LINE_COUNT; ++line_number) {
        const std::size_t end = bytes.find("\r\n", position);
        if (end == std::string_view::npos) return false;
        const std::string_view line = bytes.substr(position, end - position);
        if (line_number == 1   ? line != RESULT_TITLE
            : line_number == 2 ? line != RESULT_HEADER
                               : !is_program_row(line, false)) {
            return false;
        }
        position = end + 2;
    }
    const std::string_view last = bytes.substr(position);
    return !last.empty() && !is_program_row(last, false) && is_program_row(last, true);
}

}  // namespace

ParsedResult parse_result_text(std::string_view bytes) {
    ParsedResult result;
    Allocation allocation{};
    if (const Failure bom = check_byte_order_mark(bytes); bom.failed) {
        result.error = {1, bom.problem};
        return result;
    }
    if (looks_like_utf16(bytes)) {
        result.error = {1,
                        "every other byte is 0: the file was saved as UTF-16 text (without a "
                        "byte order mark), and a result file is Shift_JIS"};
        return result;
    }
    if (is_cut_short(bytes)) {
        result.error = {
            RESULT_LINE_COUNT,
            "truncated: the last row (type (10,10)) is shorter than the program writes it and has "
            "no line end; the file was cut short (an interrupted copy or download?)"};
        return result;
    }
    // Old Mac line ends: CR alone.  The whole file would read as one line
    // without a line end; say what it is instead.
    {
        const std::size_t first_lf = bytes.find('\n');
        const std::size_t first_cr = bytes.find('\r');
        if (first_cr != std::string_view::npos && first_cr + 1 < bytes.size() &&
            bytes[first_cr + 1] != '\n' && first_cr < first_lf) {
            result.error = {1,
                            "the lines end with CR alone (as on a classic Mac); a result file "
                            "ends them with CR LF or LF"};
            return result;
        }
    }
    std::size_t position = 0;
    for (int line_number = 1; line_number <= RESULT_LINE_COUNT; ++line_number) {
        const auto reject = [&](std::string problem) {
            result.error = {line_number, std::move(problem)};
            return result;
        };
        if (position == bytes.size()) {
            return reject("missing: the file ends after " + std::to_string(line_number - 1) +
                          " line" + (line_number == 2 ? "" : "s") + ", a result file has " +
                          std::to_string(RESULT_LINE_COUNT));
        }
        // The last line may lack its line end (an editor's save).
        const std::size_t newline = bytes.find('\n', position);
        const std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
        std::string_view line = bytes.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        position = newline == std::string_view::npos ? bytes.size() : newline + 1;

        Failure failure;
        if (line_number == 1) {
            failure = check_fixed_line(line, RESULT_TITLE, RESULT_TITLE_UTF8, true);
        } else if (line_number == 2) {
            failure = check_fixed_line(line, RESULT_HEADER, RESULT_HEADER_UTF8, false);
        } else {
            failure = parse_row(line, line_number - 2, allocation);
        }
        if (failure.failed) return reject(std::move(failure.problem));
    }
    for (int line_number = RESULT_LINE_COUNT + 1; position < bytes.size(); ++line_number) {
        const std::size_t newline = bytes.find('\n', position);
        const std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
        if (!is_blank(bytes.substr(position, end - position))) {
            result.error = {line_number,
                            "unexpected text after the last data row: a result file has " +
                                std::to_string(RESULT_LINE_COUNT) +
                                " lines, and only blank lines may follow them"};
            return result;
        }
        position = end == bytes.size() ? end : end + 1;
    }
    result.ok = true;
    result.allocation = allocation;
    return result;
}

ParsedResult read_result_stream(std::istream& in) {
    ParsedResult result;
    std::string bytes;
    std::array<char, 8192> buffer{};
    while (bytes.size() <= MAX_RESULT_FILE_BYTES) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
        if (!in) break;
    }
    if (in.bad()) {
        result.error = {0, "cannot read"};
        return result;
    }
    if (bytes.size() > MAX_RESULT_FILE_BYTES) {
        result.error = {0, "larger than " + std::to_string(MAX_RESULT_FILE_BYTES / 1024) +
                               " KiB; a result file has a few kilobytes"};
        return result;
    }
    return parse_result_text(bytes);
}

ParsedResult read_result_file(const std::filesystem::path& path) {
    ParsedResult result;
    const auto reject = [&](std::string problem) {
        result.error = {0, std::move(problem)};
        return result;
    };
#if defined(_WIN32)
    std::FILE* in = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* in = std::fopen(path.c_str(), "rb");
#endif
    if (in == nullptr) {
        return reject("cannot open: " + std::generic_category().message(errno));
    }
    std::string bytes;
    std::array<char, 8192> buffer{};
    bool failed = false;
    int read_errno = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        bytes.append(buffer.data(), got);
        if (bytes.size() > MAX_RESULT_FILE_BYTES) break;
        if (got < buffer.size()) {
            if (std::ferror(in) != 0) {
                failed = true;
                read_errno = errno;
            }
            break;
        }
    }
    std::fclose(in);
    if (failed) return reject("cannot read: " + std::generic_category().message(read_errno));
    if (bytes.size() > MAX_RESULT_FILE_BYTES) {
        return reject("larger than " + std::to_string(MAX_RESULT_FILE_BYTES / 1024) +
                      " KiB; a result file has a few kilobytes");
    }
    return parse_result_text(bytes);
}

std::string describe_parse_error(std::string_view file_label, const ParseError& error) {
    std::string out = printable_label(file_label) + ": ";
    if (error.line > 0) out += "line " + std::to_string(error.line) + ": ";
    out += error.problem;
    return out;
}

}  // namespace coupletax
