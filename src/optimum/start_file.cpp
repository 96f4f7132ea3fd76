#include "optimum/start_file.hpp"

#include <fstream>
#include <sstream>

#include "analysis/allocation_csv.hpp"
#include "analysis/file_rules.hpp"
#include "model/builtin_economy.hpp"
#include "model/linear_benchmark.hpp"
#include "optimum/linear_search.hpp"
#include "result_file/result_parser.hpp"

namespace coupletax {

StartFile read_start_file(const std::filesystem::path& path) {
    StartFile start;
    const std::string label = path.string();
    const ParsedResult parsed = read_result_file(path);
    if (!parsed.ok) {
        start.error = describe_parse_error(label, parsed.error);
        return start;
    }
    WageTables wages;
    fill_wage_tables(wages);
    start.allocation = grid_of(wages, parsed.allocation);
    const Verification verification = verify_allocation(start.allocation, report_rules());
    if (!verification.verified()) {
        const std::size_t faults = verification.violations.size();
        start.error = label + ": not a feasible allocation to start from: " +
                      verification.violations.front().description +
                      (faults > 1 ? " (and " + std::to_string(faults - 1) + " more)" : "");
        return start;
    }
    start.ok = true;
    return start;
}

StartFile read_start_csv(const std::filesystem::path& path, const Economy& economy) {
    StartFile start;
    const std::string label = path.string();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        start.error = label + ": cannot be read";
        return start;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    AllocationCsv file = read_allocation_csv(bytes.str(), label, economy);
    if (!file.ok) {
        start.error = file.error;
        return start;
    }
    start.allocation = std::move(file.allocation);
    const Verification verification = verify_allocation(
        start.allocation,
        economy_file_rules(
            economy,
            budget_of(linear_benchmark(economy, search_linear_tax_on_threads).allocation)));
    if (!verification.verified()) {
        start.error = label + ": not a feasible allocation to start from: " +
                      verification.violations.front().description;
        return start;
    }
    start.ok = true;
    return start;
}

}  // namespace coupletax
