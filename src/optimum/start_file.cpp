#include "optimum/start_file.hpp"

#include "core/economy.hpp"
#include "report/report.hpp"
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
    VerificationRules rules;
    rules.envy_tolerance = BINDING_TOLERANCE;
    rules.binding_tolerance = BINDING_TOLERANCE;
    rules.lowest_budget = -BUDGET_TOLERANCE;
    rules.highest_budget = BUDGET_TOLERANCE;
    const Verification verification = verify_allocation(start.allocation, rules);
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

}  // namespace coupletax
