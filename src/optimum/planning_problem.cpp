#include "optimum/planning_problem.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/household.hpp"
#include "optimum/leisure.hpp"

namespace coupletax {

namespace {

struct TypeWages {
    double husband;
    double wife;
};

TypeWages wages_of(const TypeGrid& economy, std::size_t type) {
    const auto m = static_cast<std::size_t>(economy.wife_classes());
    return {economy.husband_wage[type / m + 1], economy.wife_wage[type % m + 1]};
}

// A couple's valuation of one bundle with its derivatives in the bundle's
// three variables: value, gradient (c, y1, y2) and the diagonal second
// derivatives.  Own bundles and mimicked bundles alike go through the
// leisure term, which is the plain logarithm wherever the hours are at most
// 0.99, i.e. always for an own bundle.
struct Valuation {
    double value;
    double gradient[3];
    double curvature[3];
};

Valuation valuation(TypeWages wages, const double* bundle) {
    const double c = bundle[0];
    const LeisureTerm husband = leisure_term(bundle[1] / wages.husband);
    const LeisureTerm wife = leisure_term(bundle[2] / wages.wife);
    Valuation v;
    // The household model's order: the two leisure terms, then consumption.
    v.value = (husband.value + wife.value) + std::log(c);
    v.gradient[0] = 1.0 / c;
    v.gradient[1] = husband.slope / wages.husband;
    v.gradient[2] = wife.slope / wages.wife;
    v.curvature[0] = -1.0 / (c * c);
    v.curvature[1] = husband.curvature / (wages.husband * wages.husband);
    v.curvature[2] = wife.curvature / (wages.wife * wages.wife);
    return v;
}

const double* bundle_at(const double* x, std::size_t type) { return x + 3 * type; }

}  // namespace

PlanningProblem make_planning_problem(const TypeGrid& economy, IncentiveScope scope,
                                      double budget_floor, double margin) {
    PlanningProblem problem;
    problem.economy = economy;
    problem.scope = scope;
    problem.budget_floor = budget_floor;
    problem.margin = margin;
    if (scope == IncentiveScope::none) return problem;
    for (const IncentiveCondition& c :
         incentive_conditions(economy.husband_classes(), economy.wife_classes(), scope)) {
        problem.conditions.push_back({economy.index(c.i, c.j), economy.index(c.p, c.q)});
    }
    return problem;
}

double largest_income(double wage) {
    double income = MAX_HOURS * wage;
    while (income / wage > MAX_HOURS) income = std::nextafter(income, 0.0);
    return income;
}

VariableBounds variable_bounds(const PlanningProblem& problem) {
    VariableBounds bounds;
    bounds.lower.assign(problem.variables(), 0.0);
    bounds.upper.assign(problem.variables(), 0.0);
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const TypeWages w = wages_of(problem.economy, t);
        bounds.lower[3 * t] = MIN_CONSUMPTION;
        bounds.upper[3 * t] = std::numeric_limits<double>::infinity();
        bounds.upper[3 * t + 1] = largest_income(w.husband);
        bounds.upper[3 * t + 2] = largest_income(w.wife);
    }
    for (const std::size_t v : problem.no_work) bounds.upper[v] = 0.0;
    return bounds;
}

std::vector<double> variables_of(const TypeGrid& allocation) {
    std::vector<double> x;
    x.reserve(3 * allocation.bundles.size());
    for (const Bundle& b : allocation.bundles) {
        x.push_back(b.consumption);
        x.push_back(b.husband_income);
        x.push_back(b.wife_income);
    }
    return x;
}

TypeGrid allocation_of(const PlanningProblem& problem, const double* x) {
    TypeGrid grid = problem.economy;
    for (std::size_t t = 0; t < grid.bundles.size(); ++t) {
        grid.bundles[t] = {x[3 * t], x[3 * t + 1], x[3 * t + 2]};
    }
    return grid;
}

double planning_welfare(const PlanningProblem& problem, const double* x) {
    double welfare = 0.0;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        welfare += valuation(wages_of(problem.economy, t), bundle_at(x, t)).value;
    }
    return welfare;
}

void welfare_gradient(const PlanningProblem& problem, const double* x, double* gradient) {
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const Valuation v = valuation(wages_of(problem.economy, t), bundle_at(x, t));
        for (std::size_t k = 0; k < 3; ++k) gradient[3 * t + k] = v.gradient[k];
    }
}

void constraint_values(const PlanningProblem& problem, const double* x, double* g) {
    double budget = 0.0;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        budget += (x[3 * t + 1] + x[3 * t + 2]) - x[3 * t];
    }
    g[0] = budget;
    for (std::size_t k = 0; k < problem.conditions.size(); ++k) {
        const IncentivePair& condition = problem.conditions[k];
        const TypeWages w = wages_of(problem.economy, condition.type);
        g[1 + k] = valuation(w, bundle_at(x, condition.type)).value -
                   valuation(w, bundle_at(x, condition.other)).value;
    }
}

std::size_t jacobian_entries(const PlanningProblem& problem) {
    return problem.variables() + 6 * problem.conditions.size();
}

void jacobian_structure(const PlanningProblem& problem, int* rows, int* columns) {
    std::size_t entry = 0;
    for (std::size_t v = 0; v < problem.variables(); ++v, ++entry) {
        rows[entry] = 0;
        columns[entry] = static_cast<int>(v);
    }
    for (std::size_t k = 0; k < problem.conditions.size(); ++k) {
        const IncentivePair& condition = problem.conditions[k];
        for (const std::size_t type : {condition.type, condition.other}) {
            for (std::size_t part = 0; part < 3; ++part, ++entry) {
                rows[entry] = static_cast<int>(1 + k);
                columns[entry] = static_cast<int>(3 * type + part);
            }
        }
    }
}

void jacobian_values(const PlanningProblem& problem, const double* x, double* values) {
    std::size_t entry = 0;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        values[entry++] = -1.0;
        values[entry++] = 1.0;
        values[entry++] = 1.0;
    }
    for (const IncentivePair& condition : problem.conditions) {
        const TypeWages w = wages_of(problem.economy, condition.type);
        const Valuation own = valuation(w, bundle_at(x, condition.type));
        const Valuation mimic = valuation(w, bundle_at(x, condition.other));
        for (std::size_t part = 0; part < 3; ++part) values[entry++] = own.gradient[part];
        for (std::size_t part = 0; part < 3; ++part) values[entry++] = -mimic.gradient[part];
    }
}

void lagrangian_hessian_diagonal(const PlanningProblem& problem, const double* x,
                                 double objective_weight, const double* multipliers,
                                 double* diagonal) {
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const Valuation v = valuation(wages_of(problem.economy, t), bundle_at(x, t));
        for (std::size_t part = 0; part < 3; ++part) {
            diagonal[3 * t + part] = objective_weight * v.curvature[part];
        }
    }
    for (std::size_t k = 0; k < problem.conditions.size(); ++k) {
        const double multiplier = multipliers[1 + k];
        if (multiplier == 0.0) continue;
        const IncentivePair& condition = problem.conditions[k];
        const TypeWages w = wages_of(problem.economy, condition.type);
        const Valuation own = valuation(w, bundle_at(x, condition.type));
        const Valuation mimic = valuation(w, bundle_at(x, condition.other));
        for (std::size_t part = 0; part < 3; ++part) {
            diagonal[3 * condition.type + part] += multiplier * own.curvature[part];
            diagonal[3 * condition.other + part] -= multiplier * mimic.curvature[part];
        }
    }
}

}  // namespace coupletax
