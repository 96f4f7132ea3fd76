/*
 * Replaces the dense budget row by running sums and sparse links, for a variable vector that holds
 * c, y1, y2 for each type and then the sums. budget_chain fixes the offsets that the other
 * functions index by; chain_start fills the sums, chain_values evaluates the rows, and
 * chain_structure and chain_jacobian give the entries' places and values. At least one type is
 * needed, since the last type's index is types - 1.
 */
#include "optimum/budget_chain.hpp"

namespace coupletax {

namespace {

double surplus(const double* x, std::size_t type) {
    return (x[3 * type + 1] + x[3 * type + 2]) - x[3 * type];
}

}  // namespace

std::size_t BudgetChain::entries() const {
    if (types <= 1) return 3;
    // For three types there are two sums: 4 + 5 * 2 - 1 = 13, which is 4 for the budget row, 4 for
    // the first link and 5 for the second.
    return 4 + 5 * sums() - 1;
}

BudgetChain budget_chain(std::size_t types, std::size_t incentive_rows) {
    return {types, 3 * types, 1 + incentive_rows};
}

void chain_start(const BudgetChain& chain, const double* x, double* sums) {
    double sum = 0.0;
    for (std::size_t t = 0; t < chain.sums(); ++t) {
        sum += surplus(x, t);
        sums[t] = sum;
    }
}

void chain_values(const BudgetChain& chain, const double* x, double* g) {
    const std::size_t last = chain.types - 1;
    const double* s = x + chain.first_sum;
    g[0] = chain.sums() > 0 ? s[last - 1] + surplus(x, last) : surplus(x, last);
    for (std::size_t t = 0; t < chain.sums(); ++t) {
        const double before = t > 0 ? s[t - 1] : 0.0;
        g[chain.first_link + t] = (s[t] - before) - surplus(x, t);
    }
}

// The caller's arrays need room for entries() elements. The order of the add calls must match
// chain_jacobian's writes, because position e pairs a place with its value.
void chain_structure(const BudgetChain& chain, int* rows, int* columns) {
    std::size_t e = 0;
    const auto add = [&](std::size_t row, std::size_t column) {
        rows[e] = static_cast<int>(row);
        columns[e] = static_cast<int>(column);
        ++e;
    };
    const std::size_t last = chain.types - 1;
    if (chain.sums() > 0) add(0, chain.first_sum + last - 1);
    for (std::size_t part = 0; part < 3; ++part) add(0, 3 * last + part);
    for (std::size_t t = 0; t < chain.sums(); ++t) {
        const std::size_t row = chain.first_link + t;
        add(row, chain.first_sum + t);
        if (t > 0) add(row, chain.first_sum + t - 1);
        for (std::size_t part = 0; part < 3; ++part) add(row, 3 * t + part);
    }
}

void chain_jacobian(const BudgetChain& chain, double* values) {
    std::size_t e = 0;
    if (chain.sums() > 0) values[e++] = 1.0;
    values[e++] = -1.0;  // c
    values[e++] = 1.0;   // y1
    values[e++] = 1.0;   // y2
    for (std::size_t t = 0; t < chain.sums(); ++t) {
        values[e++] = 1.0;
        if (t > 0) values[e++] = -1.0;
        values[e++] = 1.0;   // c: the link is s_t - s_{t-1} - (y1 + y2 - c)
        values[e++] = -1.0;  // y1
        values[e++] = -1.0;  // y2
    }
}

}  // namespace coupletax
