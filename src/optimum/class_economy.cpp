#include "optimum/class_economy.hpp"

#include <cmath>

#include "model/household.hpp"
#include "core/linear_tax.hpp"

namespace coupletax {

TypeGrid linear_tax_allocation(const TypeGrid& economy, double husband_rate, double wife_rate,
                               double transfer) {
    TypeGrid grid = economy;
    for (int i = 1; i <= grid.classes; ++i) {
        const double w1 = grid.husband_wage[static_cast<std::size_t>(i)];
        for (int j = 1; j <= grid.classes; ++j) {
            const double w2 = grid.wife_wage[static_cast<std::size_t>(j)];
            const double a1 = (1.0 - husband_rate) * w1;
            const double a2 = (1.0 - wife_rate) * w2;
            const HoursChoice hours = choose_hours(a1, a2, transfer);
            Bundle& b = grid.bundle(i, j);
            b.husband_income = hours.husband * w1;
            b.wife_income = hours.wife * w2;
            // As the program's starting allocation: after-tax earnings of the
            // stored gross incomes plus the transfer.
            b.consumption =
                ((1.0 - husband_rate) * b.husband_income + (1.0 - wife_rate) * b.wife_income) +
                transfer;
        }
    }
    return grid;
}

double budget_of(const TypeGrid& grid) {
    double budget = 0.0;
    for (const Bundle& b : grid.bundles)
        budget += (b.husband_income + b.wife_income) - b.consumption;
    return budget;
}

double welfare_of(const TypeGrid& grid) {
    double welfare = 0.0;
    for (int i = 1; i <= grid.classes; ++i) {
        for (int j = 1; j <= grid.classes; ++j) {
            welfare +=
                bundle_utility(grid.husband_wage[static_cast<std::size_t>(i)],
                               grid.wife_wage[static_cast<std::size_t>(j)], grid.bundle(i, j));
        }
    }
    return welfare;
}

double balancing_transfer(const TypeGrid& economy, double husband_rate, double wife_rate) {
    const auto surplus = [&](double transfer) {
        return budget_of(linear_tax_allocation(economy, husband_rate, wife_rate, transfer));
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

LinearBenchmark linear_benchmark(int classes) {
    WageTables wages;
    fill_wage_tables(wages);
    const LinearTax best = search_linear_tax(wages);
    LinearBenchmark benchmark;
    benchmark.husband_rate = best.husband_rate;
    benchmark.wife_rate = best.wife_rate;
    const TypeGrid economy = economy_with_classes(classes);
    // With 10 classes the economy's wages are the program's to the bit and
    // linear_tax_allocation computes what the program's starting allocation
    // does, operation for operation: the program's benchmark exactly.
    benchmark.transfer = classes == CLASS_COUNT
                             ? best.transfer
                             : balancing_transfer(economy, best.husband_rate, best.wife_rate);
    benchmark.allocation =
        linear_tax_allocation(economy, best.husband_rate, best.wife_rate, benchmark.transfer);
    return benchmark;
}

}  // namespace coupletax
