/*
 * Tests a revenue requirement against the most that an economy's couples could earn.
 * revenue_infeasibility scales the per-couple figure by total mass, sums the mass-weighted
 * earnings at the hours' cap, and turns a failed comparison into a message. The functions only
 * read the economy and keep no state.
 */
#include "model/revenue_requirement.hpp"

#include <array>
#include <cstdio>
#include <string>

#include "model/household.hpp"

namespace coupletax {

double required_revenue(const Economy& economy) { return economy.revenue * economy.total_mass(); }

double revenue_ceiling(const Economy& economy) {
    double ceiling = 0.0;
    for (int i = 1; i <= economy.husband_classes(); ++i) {
        const double w1 = economy.husband_wage[static_cast<std::size_t>(i)];
        for (int j = 1; j <= economy.wife_classes(); ++j) {
            const double w2 = economy.wife_wage[static_cast<std::size_t>(j)];
            // With MAX_HOURS at 0.99, a type of mass 0.5 and wages 1 and 2 adds 0.5 * 2.97 =
            // 1.485.
            ceiling += economy.mass_of(economy.index(i, j)) * (MAX_HOURS * w1 + MAX_HOURS * w2);
        }
    }
    return ceiling;
}

std::string revenue_infeasibility(const Economy& economy) {
    const double required = required_revenue(economy);
    // The test is strict, so a requirement equal to the ceiling is refused: meeting it would leave
    // couples nothing to consume.
    const double ceiling = revenue_ceiling(economy);
    // A requirement that is not a number fails the comparison: refused too.
    if (required < ceiling) return "";
    std::array<char, 256> text{};
    std::snprintf(text.data(), text.size(),
                  "infeasible: no allocation raises the revenue: budget.revenue %.9g per couple "
                  "asks %.9g in all, but even with every spouse working %.2f of the hours and "
                  "no couple consuming anything the couples earn only %.9g",
                  economy.revenue, required, MAX_HOURS, ceiling);
    return text.data();
}

}  // namespace coupletax
