#include "model/linear_benchmark.hpp"

#include <cmath>

#include "model/linear_tax.hpp"
#include "model/preferences.hpp"

namespace coupletax {

TypeGrid linear_tax_allocation(const Economy& economy, double husband_rate, double wife_rate,
                               double transfer) {
    TypeGrid grid = economy;
    for (int i = 1; i <= grid.husband_classes(); ++i) {
        const double w1 = grid.husband_wage[static_cast<std::size_t>(i)];
        for (int j = 1; j <= grid.wife_classes(); ++j) {
            const double w2 = grid.wife_wage[static_cast<std::size_t>(j)];
            const double n1 = (1.0 - husband_rate) * w1;
            const double n2 = (1.0 - wife_rate) * w2;
            grid.bundle(i, j) = linear_tax_bundle(choose_hours(grid.preferences, n1, n2, transfer),
                                                  w1, w2, husband_rate, wife_rate, transfer);
        }
    }
    return grid;
}

double budget_of(const TypeGrid& grid) {
    double budget = 0.0;
    for (std::size_t t = 0; t < grid.bundles.size(); ++t) {
        const Bundle& b = grid.bundles[t];
        // A mass of 1 is exact: the built-in sum of (y1 + y2) - c.
        budget += grid.mass_of(t) * ((b.husband_income + b.wife_income) - b.consumption);
    }
    return budget;
}

double welfare_of(const TypeGrid& grid) {
    double welfare = 0.0;
    for (int i = 1; i <= grid.husband_classes(); ++i) {
        for (int j = 1; j <= grid.wife_classes(); ++j) {
            const std::size_t t = grid.index(i, j);
            const double u =
                bundle_utility(grid.preferences, grid.husband_wage[static_cast<std::size_t>(i)],
                               grid.wife_wage[static_cast<std::size_t>(j)], grid.bundle(i, j));
            // Factors of 1 and Phi(u) = u at rho = 0 are exact.
            welfare +=
                (grid.mass_of(t) * grid.weight_of(t)) * planner_transform(grid.planner.aversion, u);
        }
    }
    return welfare;
}

double balancing_transfer(const Economy& economy, double husband_rate, double wife_rate) {
    const double required = economy.revenue * economy.total_mass();
    const auto surplus = [&](double transfer) {
        return budget_of(linear_tax_allocation(economy, husband_rate, wife_rate, transfer)) -
               required;
    };
    // With no transfer the taxes are pure revenue; a transfer of the top
    // wages pays out more than anyone earns.  Widened if ever it does not.
    double low = 0.0;
    double high = economy.husband_wage.back() + economy.wife_wage.back();
    double surplus_low = surplus(low);
    double surplus_high = surplus(high);
    while (surplus_high > 0.0) {
        low = high;
        surplus_low = surplus_high;
        high *= 2.0;
        surplus_high = surplus(high);
    }
    if (surplus_low <= 0.0) return low;
    for (int step = 0; step < 200; ++step) {
        // Secant point, or the midpoint when the secant leaves the middle
        // of the bracket (the hours choice has kinks where a spouse stops
        // working).
        double next = low + (high - low) * (surplus_low / (surplus_low - surplus_high));
        const double quarter = 0.25 * (high - low);
        if (!(next > low + quarter && next < high - quarter)) next = 0.5 * (low + high);
        if (!(next > low && next < high)) break;  // the bracket is two adjacent doubles
        const double s = surplus(next);
        if (s == 0.0) return next;
        if (s > 0.0) {
            low = next;
            surplus_low = s;
        } else {
            high = next;
            surplus_high = s;
        }
    }
    // The closer of the two ends.
    return std::fabs(surplus_low) <= std::fabs(surplus_high) ? low : high;
}

LinearBenchmark linear_benchmark(const Economy& economy, LinearSearch search) {
    const LinearTax best = search(economy);
    LinearBenchmark benchmark;
    benchmark.husband_rate = best.husband_rate;
    benchmark.wife_rate = best.wife_rate;
    benchmark.transfer = best.transfer;
    benchmark.allocation =
        linear_tax_allocation(economy, best.husband_rate, best.wife_rate, best.transfer);
    return benchmark;
}

LinearBenchmark linear_benchmark(int classes, LinearSearch search) {
    if (classes == CLASS_COUNT) return linear_benchmark(builtin_economy(), search);
    const LinearTax best = search(builtin_economy());
    LinearBenchmark benchmark;
    benchmark.husband_rate = best.husband_rate;
    benchmark.wife_rate = best.wife_rate;
    const Economy economy = economy_with_classes(classes);
    benchmark.transfer = balancing_transfer(economy, best.husband_rate, best.wife_rate);
    benchmark.allocation =
        linear_tax_allocation(economy, best.husband_rate, best.wife_rate, benchmark.transfer);
    return benchmark;
}

}  // namespace coupletax
