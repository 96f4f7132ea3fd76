// The one grammar of the tools' options (the report's and the optimum's):
//
//   --name VALUE or --name=VALUE  for an option with a value; the value may
//                                 not be empty;
//   --name                        for a switch, which takes no value;
//   -h, --help                    the usage;
//   --version                     the version and the commit built from;
//   --                            the end of the options: every later
//                                 argument is an operand, even "-x";
//
// any option given twice is an error (which of the two was meant?), as is an
// unknown option.  "-" alone is an operand (standard input where a tool
// reads one).  Output options never take "-": standard output carries the
// summary, so a file there would be mixed with it; /dev/stdout is the name
// for a pipe or a terminal that is to receive a file.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

namespace coupletax {

struct OptionSpec {
    const char* name;   // "--output"
    const char* needs;  // "the name of the file to write"; nullptr for a switch
};

struct CommandLine {
    std::map<std::string, std::string> options;  // given options, "" for a switch
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;
    std::string error;  // one line, no line end; "" when the arguments are well-formed

    bool has(const std::string& name) const { return options.count(name) != 0; }
    // The option's value, or `otherwise` when it was not given.
    std::string value_or(const std::string& name, const std::string& otherwise) const;
};

CommandLine parse_command_line(const std::vector<std::string>& arguments,
                               std::span<const OptionSpec> specs);

// The one wording of a usage error, for every tool: one line, no line end,
// "coupletax-sweep: unknown option --x; try 'coupletax-sweep --help'".
std::string usage_error(const std::string& program, const std::string& error);

// "unknown option --x", the name shown as messages show names.
std::string unknown_option(const std::string& name);

// What --version prints: "coupletax-sweep 1.0.0 (commit 1a2b3c4d5e6f)" and a
// line end; the commit is the checkout's at configure time, "unknown" for a
// source that was not a git checkout.
std::string version_text(const std::string& program);

// The system's reason for errno `number` ("No such file or directory"), as
// a "cannot read" message gives it.
std::string system_reason(int number);

// "" or the error for an output option's value of "-".
std::string standard_output_refused(const std::string& option, const std::string& value);

}  // namespace coupletax
