/*
 * Turns a tool's arguments into a CommandLine in one left-to-right pass against the tool's option
 * table, and words the messages that go with it. Parsing stops at the first error and leaves what
 * was gathered before it in place, so a caller has to look at `error` before relying on the rest.
 * Errors are returned as text; nothing here prints or exits.
 */
#include "output/command_line.hpp"

#include <system_error>

#include "output/printable_name.hpp"

#ifndef COUPLETAX_VERSION
#define COUPLETAX_VERSION "unknown"
#endif
#ifndef COUPLETAX_COMMIT
#define COUPLETAX_COMMIT "unknown"
#endif

namespace coupletax {

std::string CommandLine::value_or(const std::string& name, const std::string& otherwise) const {
    // A switch that was given yields its stored "", not `otherwise`.
    const auto found = options.find(name);
    return found == options.end() ? otherwise : found->second;
}

namespace {

const OptionSpec* find_spec(std::span<const OptionSpec> specs, const std::string& name) {
    for (const OptionSpec& rule : specs) {
        if (name == rule.name) return &rule;
    }
    return nullptr;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments,
                               std::span<const OptionSpec> specs) {
    CommandLine line;
    bool only_operands = false;
    for (std::size_t k = 0; k < arguments.size() && line.error.empty(); ++k) {
        const std::string& a = arguments[k];
        // An empty argument counts as an operand too.
        if (only_operands || a == "-" || a.empty() || a[0] != '-') {
            line.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            only_operands = true;
            continue;
        }
        // Help and version do not end the pass, so a bad option after them still sets `error`.
        if (a == "-h" || a == "--help") {
            line.help = true;
            continue;
        }
        if (a == "--version") {
            line.version = true;
            continue;
        }
        const std::size_t equals = a.find('=');
        // Cut at the first '=' only: "--name=a=b" gives the value "a=b". Without one, `equals` is
        // npos and substr returns the whole argument.
        const std::string name = a.substr(0, equals);
        const OptionSpec* rule = find_spec(specs, name);
        if (rule == nullptr) {
            line.error = unknown_option(name);
            break;
        }
        if (line.has(name)) {
            line.error = name + " given twice";
            break;
        }
        if (rule->needs == nullptr) {
            if (equals != std::string::npos) {
                line.error = name + " takes no value";
                break;
            }
            line.options[name] = "";
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = a.substr(equals + 1);
        } else if (k + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, so "--output --help" makes
            // "--help" the value; advancing k keeps it from being parsed again.
            value = arguments[++k];
        } else {
            line.error = name + " needs " + rule->needs;
            break;
        }
        // Catches both "--name=" and a separate empty argument.
        if (value.empty()) {
            line.error = name + " needs " + rule->needs;
            break;
        }
        line.options[name] = value;
    }
    return line;
}

std::string usage_error(const std::string& program, const std::string& error) {
    return program + ": " + error + "; try '" + program + " --help'";
}

std::string unknown_option(const std::string& name) {
    return "unknown option " + printable_label(name);
}

std::string version_text(const std::string& program) {
    return program + " " + COUPLETAX_VERSION + " (commit " + COUPLETAX_COMMIT + ")\n";
}

std::string system_reason(int number) { return std::generic_category().message(number); }

std::string standard_output_refused(const std::string& option, const std::string& value) {
    // Only the exact value "-" is refused; "./-" passes as a file name.
    if (value != "-") return "";
    return option +
           " -: standard output carries the summary; name a file, or /dev/stdout for a pipe "
           "or a terminal";
}

}  // namespace coupletax
