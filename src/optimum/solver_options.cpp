/*
 * Checks a file of solver options against the registry of a throwaway IPOPT application and
 * returns the first problem found as text; nothing is solved or set. The bytes are read under a
 * size cap, then each line loses its comment, is split into words, has its name looked up and its
 * value tested by the option's registered type. The helpers return message fragments, and
 * solver_options_problem puts the file, line and option name in front.
 */
#include "optimum/solver_options.hpp"

#include <IpIpoptApplication.hpp>
#include <IpRegOptions.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "output/input_file.hpp"
#include "output/printable_name.hpp"

namespace coupletax {

namespace {

// Options IPOPT reads only while it is set up (Initialize), before a file
// of options given to the tool is read: they would have no effect.
constexpr std::string_view SET_UP_ONLY[] = {"output_file", "file_print_level", "file_append",
                                            "option_file_name"};

// Splits at any run of white space, so tabs and the carriage return of a CRLF line vanish, and a
// blank line gives no words.
std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// strtol reports overflow only through errno, which it never clears, hence the reset. The end
// pointer refuses empty text and leftovers: "12x" stops at the x, "1e3" at the e.
bool whole_text(const std::string& text, long& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end != text.c_str() && *end == '\0';
}

// As whole_text, but strtod also reads "inf" and "nan" without an error, so isfinite has to refuse
// them.
bool number_text(const std::string& text, double& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end != text.c_str() && *end == '\0' && std::isfinite(value);
}

// Each part starts with a space, so the text follows "needs a number" directly: bounds 0 and 1,
// both inclusive, give " at least 0 and at most 1", and no bounds give "".
std::string bounds_text(const Ipopt::RegisteredOption& option) {
    std::ostringstream out;
    out.precision(17);
    const bool number = option.Type() == Ipopt::OT_Number;
    if (option.HasLower()) {
        out << (option.LowerStrict() && number ? " above " : " at least ");
        if (number) {
            out << option.LowerNumber();
        } else {
            out << option.LowerInteger();
        }
    }
    if (option.HasUpper()) {
        out << (option.HasLower() ? " and" : "")
            << (option.UpperStrict() && number ? " below " : " at most ");
        if (number) {
            out << option.UpperNumber();
        } else {
            out << option.UpperInteger();
        }
    }
    return out.str();
}

// "" or the problem with this value of the option.
std::string value_problem(const Ipopt::RegisteredOption& option, const std::string& value) {
    std::string shown(1, '"');
    shown.append(printable_label(value)).append(1, '"');
    switch (option.Type()) {
        case Ipopt::OT_Number: {
            double x = 0.0;
            if (!number_text(value, x)) return "needs a number, not " + shown;
            if (!option.IsValidNumberSetting(x)) {
                return "needs a number" + bounds_text(option) + ", not " + shown;
            }
            return "";
        }
        case Ipopt::OT_Integer: {
            long n = 0;
            // The range test must come before the cast to IPOPT's index type below: 3000000000 is
            // refused here rather than narrowed to another number.
            if (!whole_text(value, n) || n < INT_MIN || n > INT_MAX) {
                return "needs a whole number, not " + shown;
            }
            if (!option.IsValidIntegerSetting(static_cast<Ipopt::Index>(n))) {
                return "needs a whole number" + bounds_text(option) + ", not " + shown;
            }
            return "";
        }
        case Ipopt::OT_String: {
            if (option.IsValidStringSetting(value)) return "";
            std::string words;
            for (const auto& entry : option.GetValidStrings()) {
                // IPOPT registers "*" to mean any text, so it is not a word to offer.
                if (entry.value_ == "*") continue;
                if (!words.empty()) words += ", ";
                words += entry.value_;
            }
            return "needs one of " + words + ", not " + shown;
        }
        case Ipopt::OT_Unknown:
            break;
    }
    return "is not an option the tool can set";
}

}  // namespace

std::string solver_options_problem(const std::string& path) {
    const std::string label = printable_label(path);
    const InputFile input = read_input_file(path, MAX_SOLVER_OPTIONS_BYTES);
    if (!input.ok) return label + ":0: (file): " + input.problem;
    // The solver's registry of options, without its console output.
    const Ipopt::SmartPtr<Ipopt::IpoptApplication> app = new Ipopt::IpoptApplication(false);
    const Ipopt::SmartPtr<Ipopt::RegisteredOptions> registry = app->RegOptions();
    std::set<std::string> seen;
    std::istringstream lines(input.bytes);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Counted before any line is skipped, so blank and comment lines keep the reported number
        // equal to the file's.
        ++number;
        const std::string where = label + ":" + std::to_string(number) + ": ";
        // Tested before the comment is cut, so a NUL inside a comment is refused too.
        if (line.find('\0') != std::string::npos) return where + "(syntax): a NUL byte";
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        const std::vector<std::string> words = words_of(line);
        if (words.empty()) continue;
        const std::string name = printable_label(words[0]);
        // These are names IPOPT knows, so the registry lookup below would let them through.
        if (std::find(std::begin(SET_UP_ONLY), std::end(SET_UP_ONLY), words[0]) !=
            std::end(SET_UP_ONLY)) {
            return where + name +
                   ": acts only while the solver is set up, before this file is read; not "
                   "accepted here";
        }
        const Ipopt::SmartPtr<const Ipopt::RegisteredOption> option = registry->GetOption(words[0]);
        if (!Ipopt::IsValid(option)) return where + name + ": not an option of the solver";
        if (words.size() != 2) {
            return where + name + ": needs one value on its line (\"name value\")";
        }
        // insert reports false for a name already in the set, so a repeat is refused even with the
        // same value.
        if (!seen.insert(words[0]).second) return where + name + ": given twice";
        if (std::string problem = value_problem(*option, words[1]); !problem.empty()) {
            // The sum is built first, then += appends the problem to that temporary.
            return where + name + ": " += problem;
        }
    }
    return "";
}

}  // namespace coupletax
