// Fixtures of the report tool's tests: the program's own result file, the
// benchmark, and running the tool in-process or as an executable.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "report/report.hpp"
#include "result_file/result_writer.hpp"
#include "test_support.hpp"

namespace coupletax::testing {

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// The tool in-process; `input` is what a file named "-" reads.
inline RunResult run(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_report(arguments, in, out, err);
    return {status, out.str(), err.str()};
}

inline std::filesystem::path write_allocation(const TemporaryDirectory& dir, const Allocation& a,
                                              const char* name = "result.txt") {
    const std::filesystem::path path = dir.path() / name;
    EXPECT_EQ(write_result_file(a, path.string()), WriteError::none);
    return path;
}

// The bytes the program writes for its own final allocation.
inline const std::string& program_result_bytes() {
    static const std::string bytes = [] {
        const TemporaryDirectory dir;
        return read_bytes(write_allocation(dir, builtin_improved_run().allocation));
    }();
    return bytes;
}

inline const Benchmark& benchmark() { return program_benchmark(); }

// The benchmark's allocation in the program's fixed tables.
inline const Allocation& benchmark_allocation() {
    static const Allocation a = table_of(benchmark().allocation);
    return a;
}

inline std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++n;
    }
    return n;
}

inline int exit_status_of(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The result file's bytes with line `line` (1-based) replaced by `text`;
// the file's line ends are CR LF.
inline std::string replace_line(const std::string& bytes, int line, const std::string& text) {
    std::size_t start = 0;
    for (int k = 1; k < line; ++k) start = bytes.find('\n', start) + 1;
    const std::size_t end = bytes.find("\r\n", start);
    return bytes.substr(0, start) + text + bytes.substr(end);
}

// Columns a line of UTF-8 takes, one per code point.
inline std::size_t columns_of(const std::string& line) {
    std::size_t n = 0;
    for (const char c : line) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return n;
}

}  // namespace coupletax::testing
