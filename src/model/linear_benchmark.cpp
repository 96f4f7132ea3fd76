#include "model/linear_benchmark.hpp"

#include <cmath>

#include "model/linear_tax.hpp"
#include "model/preferences.hpp"
#include "model/revenue_requirement.hpp"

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

namespace {

// The linear tax's budget surplus as the verifier sums it (budget_of of the
// allocation the couples choose), minus the economy's requirement.
struct Surplus {
    const Economy& economy;
    double husband_rate;
    double wife_rate;
    double required;
    double operator()(double transfer) const {
        return budget_of(linear_tax_allocation(economy, husband_rate, wife_rate, transfer)) -
               required;
    }
};

// The root of the decreasing surplus in [low, high], surplus_low >= 0 >=
// surplus_high: a secant point, or the midpoint when the secant leaves the
// middle of the bracket (the hours choice has kinks where a spouse stops
// working), until the bracket is two adjacent doubles.
double root_in_bracket(const Surplus& surplus, double low, double high, double surplus_low,
                       double surplus_high) {
    if (surplus_low == 0.0) return low;
    if (surplus_high == 0.0) return high;
    for (int step = 0; step < 200; ++step) {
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

}  // namespace

double balancing_transfer(const Economy& economy, double husband_rate, double wife_rate) {
    const Surplus surplus{economy, husband_rate, wife_rate, required_revenue(economy)};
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
    return root_in_bracket(surplus, low, high, surplus_low, surplus_high);
}

std::optional<double> balancing_transfer_from(const Economy& economy, double husband_rate,
                                              double wife_rate, double guess) {
    const Surplus surplus{economy, husband_rate, wife_rate, required_revenue(economy)};
    const double at_guess = surplus(guess);
    if (at_guess == 0.0) return guess;
    if (std::isnan(at_guess)) return std::nullopt;
    // A surplus means the transfer can rise, a deficit that it must fall.
    const double direction = at_guess > 0.0 ? 1.0 : -1.0;
    double step = 1e-6 * std::fmax(1.0, std::fabs(guess));
    double near = guess;
    double surplus_near = at_guess;
    for (int widening = 0; widening < 80; ++widening) {
        const double far = guess + direction * step;
        const double surplus_far = surplus(far);
        // Not a number where some couple can no longer consume anything.
        if (std::isnan(surplus_far)) return std::nullopt;
        if ((surplus_far > 0.0) != (at_guess > 0.0) || surplus_far == 0.0) {
            return direction > 0.0 ? root_in_bracket(surplus, near, far, surplus_near, surplus_far)
                                   : root_in_bracket(surplus, far, near, surplus_far, surplus_near);
        }
        near = far;
        surplus_near = surplus_far;
        step *= 2.0;
    }
    return std::nullopt;
}

LinearBenchmark linear_benchmark(const Economy& economy, LinearSearch search) {
    const LinearTax best = search(economy);
    LinearBenchmark benchmark;
    benchmark.husband_rate = best.husband_rate;
    benchmark.wife_rate = best.wife_rate;
    benchmark.transfer =
        balancing_transfer_from(economy, best.husband_rate, best.wife_rate, best.transfer)
            .value_or(best.transfer);
    benchmark.allocation =
        linear_tax_allocation(economy, best.husband_rate, best.wife_rate, benchmark.transfer);
    benchmark.budget_requirement = required_revenue(economy);
    return benchmark;
}

LinearBenchmark linear_benchmark(int classes, LinearSearch search) {
    const LinearTax best = search(builtin_economy());
    LinearBenchmark benchmark;
    if (classes == CLASS_COUNT) {
        // The program's own: its rates and the secant's transfer, to the bit.
        benchmark.husband_rate = best.husband_rate;
        benchmark.wife_rate = best.wife_rate;
        benchmark.transfer = best.transfer;
        benchmark.allocation = linear_tax_allocation(builtin_economy(), best.husband_rate,
                                                     best.wife_rate, best.transfer);
        benchmark.budget_requirement = budget_of(benchmark.allocation);
        return benchmark;
    }
    benchmark.husband_rate = best.husband_rate;
    benchmark.wife_rate = best.wife_rate;
    const Economy economy = economy_with_classes(classes);
    benchmark.transfer = balancing_transfer(economy, best.husband_rate, best.wife_rate);
    benchmark.allocation =
        linear_tax_allocation(economy, best.husband_rate, best.wife_rate, benchmark.transfer);
    benchmark.budget_requirement = required_revenue(economy);
    return benchmark;
}

}  // namespace coupletax
