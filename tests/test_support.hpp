// Shared fixtures: the built-in economy at each stage of the run, and checks
// of an allocation that are independent of the code that produced it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/improvement.hpp"
#include "core/linear_tax.hpp"
#include "model/builtin_economy.hpp"
#include "model/household.hpp"

namespace coupletax::testing {

inline const WageTables& builtin_wages() {
    static const WageTables wages = [] {
        WageTables w;
        fill_wage_tables(w);
        return w;
    }();
    return wages;
}

inline const LinearTax& builtin_linear_tax() {
    static const LinearTax best = search_linear_tax(builtin_wages());
    return best;
}

inline const Allocation& builtin_starting_allocation() {
    static const Allocation allocation = [] {
        Allocation a;
        build_starting_allocation(builtin_wages(), builtin_linear_tax(), a);
        return a;
    }();
    return allocation;
}

struct ImprovedRun {
    Allocation allocation;
    ImprovementSummary summary;
};

inline const ImprovedRun& builtin_improved_run() {
    static const ImprovedRun run = [] {
        static ImprovementWorkspace workspace;
        ImprovedRun r{builtin_starting_allocation(), {}};
        r.summary = improve_allocation(builtin_wages(), r.allocation, workspace);
        return r;
    }();
    return run;
}

inline double total_utility(const WageTables& w, const Allocation& a) {
    double sum = 0.0;
    for (int i = 1; i <= CLASS_COUNT; ++i)
        for (int j = 1; j <= CLASS_COUNT; ++j) sum += utility_at(w, a, i, j, i, j);
    return sum;
}

// Total income minus total consumption: what the allocation leaves the
// government.
inline double budget_total(const Allocation& a) {
    double sum = 0.0;
    for (int i = 1; i <= CLASS_COUNT; ++i)
        for (int j = 1; j <= CLASS_COUNT; ++j)
            sum += a.husband_income[i][j] + a.wife_income[i][j] - a.consumption[i][j];
    return sum;
}

// Number of broken conditions: infeasible own bundles, and (type, neighbour)
// pairs in which the type strictly prefers the neighbour's bundle.
inline int equilibrium_violations(const WageTables& w, const Allocation& a) {
    int violations = 0;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            const double own = utility_at(w, a, i, j, i, j);
            if (own == INFEASIBLE) ++violations;
            for (int p = i - 1; p <= i + 1; ++p) {
                for (int q = j - 1; q <= j + 1; ++q) {
                    if (p < 1 || p > CLASS_COUNT || q < 1 || q > CLASS_COUNT) continue;
                    if ((p != i || q != j) && own < utility_at(w, a, i, j, p, q)) ++violations;
                }
            }
        }
    }
    return violations;
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Everything under `dir`, by relative path: "dir" for a directory, the bytes
// for a file.  Two equal snapshots mean nothing was added, removed, replaced
// or changed, temporary files included.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).generic_string();
        entries[name] = entry.is_directory() ? std::string("dir") : "file:" + read_bytes(entry);
    }
    return entries;
}

// The lines of a file that must end every line with CR LF; fails the test
// if a line lacks it, holds a stray CR or LF, or anything follows the last.
inline std::vector<std::string> crlf_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "bytes after the last CR LF: " << bytes.substr(start);
            break;
        }
        const std::string line = bytes.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line end in " << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// A fresh, empty directory under the system's temporary directory, removed
// again when the object goes out of scope.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        static int counter = 0;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("coupletax-test-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter++));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace coupletax::testing
