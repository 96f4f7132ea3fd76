/*
 * Turns a result file or an allocation CSV into the allocation a solve starts from. Both readers
 * parse, store the allocation, verify it and set ok last; any failure returns early with error
 * filled. A start that fails verification still carries its allocation, so callers must test ok
 * before using it.
 */
#include "optimum/start_file.hpp"

#include <fstream>
#include <sstream>

#include "analysis/allocation_csv.hpp"
#include "analysis/file_rules.hpp"
#include "model/builtin_economy.hpp"
#include "model/linear_benchmark.hpp"
#include "model/revenue_requirement.hpp"
#include "output/input_file.hpp"
#include "output/printable_name.hpp"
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
    // The wages come from the built-in tables, not from the parsed result; the file supplies the
    // bundles placed on them.
    WageTables wages;
    fill_wage_tables(wages);
    start.allocation = grid_of(wages, parsed.allocation);
    const Verification verification = verify_allocation(start.allocation, report_rules());
    if (!verification.verified()) {
        // Only the first violation is described: three give its text and " (and 2 more)", one
        // gives no suffix. front() relies on a failed verification listing at least one.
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
    const std::string label = printable_label(path.string());
    const InputFile input = read_input_file(path.string(), MAX_ALLOCATION_CSV_BYTES);
    if (!input.ok) {
        start.error = label + ": " + input.problem;
        return start;
    }
    // Not const, because its allocation is moved out below.
    AllocationCsv file = read_allocation_csv(input.bytes, label, economy);
    if (!file.ok) {
        start.error = file.error;
        return start;
    }
    start.allocation = std::move(file.allocation);
    // The rules are built from the same economy the CSV was read for, its required revenue
    // included.
    const Verification verification =
        verify_allocation(start.allocation, economy_file_rules(economy, required_revenue(economy)));
    if (!verification.verified()) {
        start.error = label + ": not a feasible allocation to start from: " +
                      verification.violations.front().description;
        return start;
    }
    start.ok = true;
    return start;
}

}  // namespace coupletax
