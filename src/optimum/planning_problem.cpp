/*
 * Evaluates the planning problem without a participation margin: welfare, the budget and incentive
 * rows, and their exact first and second derivatives in sparse form. A point is a flat array with
 * three entries per type, and utilities and their derivatives all come from one bundle valuation.
 * Sparse matrices are described twice, by a structure function giving positions and a values
 * function giving numbers, and the two must walk the entries in the same order. The planner's
 * aversion decides whether the Hessian is diagonal or has a block per type, and the count,
 * structure and values must agree on that.
 */
#include "optimum/planning_problem.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/household.hpp"
#include "optimum/bundle_valuation.hpp"

namespace coupletax {

namespace {

struct TypeWages {
    double husband;
    double wife;
};

// The wife class varies fastest and the wage arrays are read from index 1. With 3 wife classes,
// type 7 gives husband_wage[7 / 3 + 1] = husband_wage[3] and wife_wage[7 % 3 + 1] = wife_wage[2].
TypeWages wages_of(const TypeGrid& economy, std::size_t type) {
    const auto m = static_cast<std::size_t>(economy.wife_classes());
    return {economy.husband_wage[type / m + 1], economy.wife_wage[type % m + 1]};
}

// bundle points at three consecutive numbers: consumption, the husband's income and the wife's.
// The wages are passed separately so that a type can value a bundle meant for another.
Valuation valuation(const Preferences& preferences, TypeWages wages, const double* bundle) {
    return bundle_valuation(preferences, wages.husband, wages.wife, bundle[0], bundle[1],
                            bundle[2]);
}

Valuation valuation_of(const PlanningProblem& problem, std::size_t valuing, const double* bundle) {
    return valuation(problem.economy.preferences, wages_of(problem.economy, valuing), bundle);
}

// The planner's factor of type t: its mass times its welfare weight.
double planner_factor(const Economy& economy, std::size_t type) {
    return economy.mass_of(type) * economy.weight_of(type);
}

const double* bundle_at(const double* x, std::size_t type) { return x + 3 * type; }

}  // namespace

// With scope none the condition list stays empty, and the budget is the single row left.
PlanningProblem make_planning_problem(const TypeGrid& economy, IncentiveScope scope,
                                      double budget_floor, double margin) {
    PlanningProblem problem;
    problem.economy = economy;
    problem.scope = scope;
    problem.budget_floor = budget_floor;
    problem.margin = margin;
    if (scope == IncentiveScope::none) return problem;
    problem.conditions = incentive_pairs(economy, scope);
    return problem;
}

// Turns class coordinates into flat type indices. The order of this list becomes the order of the
// rows after the budget, in the constraints, the Jacobian and the multipliers alike.
std::vector<IncentivePair> incentive_pairs(const Economy& economy, IncentiveScope scope) {
    std::vector<IncentivePair> pairs;
    for (const IncentiveCondition& c :
         incentive_conditions(economy.husband_classes(), economy.wife_classes(), scope)) {
        pairs.push_back({economy.index(c.i, c.j), economy.index(c.p, c.q)});
    }
    return pairs;
}

// The product is rounded, so dividing it by the wage again can give slightly more than MAX_HOURS.
// The loop steps down one double at a time until it no longer does, so that income at the bound
// stays within the hours limit. A wage of 0 gives 0: the quotient is NaN and the comparison false.
double largest_income(double wage) {
    double income = MAX_HOURS * wage;
    while (income / wage > MAX_HOURS) income = std::nextafter(income, 0.0);
    return income;
}

// Incomes keep the lower bound of 0 from the initial fill; consumption gets a positive floor and
// no ceiling.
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
    // no_work holds variable indices, not types. An upper bound equal to the lower bound of 0 pins
    // the variable at zero. This must come after the loop, which would otherwise overwrite it.
    for (const std::size_t v : problem.no_work) bounds.upper[v] = 0.0;
    return bounds;
}

// Flattens the bundles into the order the solver uses; allocation_of is the inverse and must keep
// the same order.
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

// Starts from the problem's own grid so that wages, masses and preferences come along, and
// replaces the bundles alone. The loop runs over the grid's existing bundles, so these must
// already number one per type.
TypeGrid allocation_of(const PlanningProblem& problem, const double* x) {
    TypeGrid grid = problem.economy;
    for (std::size_t t = 0; t < grid.bundles.size(); ++t) {
        grid.bundles[t] = {x[3 * t], x[3 * t + 1], x[3 * t + 2]};
    }
    return grid;
}

// W = sum_t f_t Phi(u_t), f_t = mass times weight.  With f = 1 and rho = 0
// every term is u_t itself, exactly.
double planning_welfare(const PlanningProblem& problem, const double* x) {
    const Economy& e = problem.economy;
    double welfare = 0.0;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const double u = valuation_of(problem, t, bundle_at(x, t)).value;
        welfare += planner_factor(e, t) * planner_transform(e.planner.aversion, u);
    }
    return welfare;
}

// dW/dx = f Phi'(u) du/dx per type.
void welfare_gradient(const PlanningProblem& problem, const double* x, double* gradient) {
    const Economy& e = problem.economy;
    // A type's welfare term depends on its own three variables alone, so an entry is written once
    // and the array need not be cleared first.
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const Valuation v = valuation_of(problem, t, bundle_at(x, t));
        const double scale = planner_factor(e, t) * planner_slope(e.planner.aversion, v.value);
        for (std::size_t k = 0; k < 3; ++k) gradient[3 * t + k] = scale * v.gradient[k];
    }
}

// Income less consumption, weighted by mass: with mass 0.5, incomes 0.75 and 0.5 and consumption
// 1, a type adds 0.5 * (1.25 - 1) = 0.125. The floor is not subtracted here.
double budget_row(const PlanningProblem& problem, const double* x) {
    double budget = 0.0;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        budget += problem.economy.mass_of(t) * ((x[3 * t + 1] + x[3 * t + 2]) - x[3 * t]);
    }
    return budget;
}

// Both bundles of a condition are valued at the wages of the type that might switch. The row is
// its own utility less that of the other bundle, so it is negative when the type would rather have
// the other. The margin is left out.
void constraint_values(const PlanningProblem& problem, const double* x, double* g) {
    g[0] = budget_row(problem, x);
    for (std::size_t k = 0; k < problem.conditions.size(); ++k) {
        const IncentivePair& condition = problem.conditions[k];
        const TypeWages w = wages_of(problem.economy, condition.type);
        g[1 + k] = valuation(problem.economy.preferences, w, bundle_at(x, condition.type)).value -
                   valuation(problem.economy.preferences, w, bundle_at(x, condition.other)).value;
    }
}

// The budget row touches all variables, and a condition touches the three of each of its two
// bundles. With 4 types and 5 conditions that is 12 + 30 = 42 entries.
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
        // The type's own bundle comes first, then the other one, whatever their order in the grid.
        // A first condition (2, 0) fills row 1 at columns 6, 7, 8, 0, 1, 2, and jacobian_values
        // follows the same order.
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
        const double m = problem.economy.mass_of(t);
        // The budget is linear, so these entries are the same at any x: consumption costs the
        // type's mass and the two incomes bring it in.
        values[entry++] = -m;
        values[entry++] = m;
        values[entry++] = m;
    }
    for (const IncentivePair& condition : problem.conditions) {
        const TypeWages w = wages_of(problem.economy, condition.type);
        const Valuation own =
            valuation(problem.economy.preferences, w, bundle_at(x, condition.type));
        const Valuation mimic =
            valuation(problem.economy.preferences, w, bundle_at(x, condition.other));
        for (std::size_t part = 0; part < 3; ++part) values[entry++] = own.gradient[part];
        // Negative because the other bundle's utility is subtracted in the row.
        for (std::size_t part = 0; part < 3; ++part) values[entry++] = -mimic.gradient[part];
    }
}

// With zero aversion the transform is linear and its curvature term drops out, which leaves a
// diagonal Hessian. The comparison is exact, so even a tiny aversion brings in the blocks.
bool hessian_has_blocks(const PlanningProblem& problem) {
    return problem.economy.planner.aversion != 0.0;
}

// With 4 types this is 12 entries on the diagonal alone, or 12 + 3 * 4 = 24 with the blocks.
std::size_t hessian_entries(const PlanningProblem& problem) {
    return problem.variables() + (hessian_has_blocks(problem) ? 3 * problem.types() : 0);
}

namespace {

// The lower triangle's entries below the diagonal of one type's block, in
// the order the structure lists them.
constexpr std::size_t BLOCK_ROWS[3] = {1, 2, 2};
constexpr std::size_t BLOCK_COLUMNS[3] = {0, 0, 1};

}  // namespace

// The diagonal is listed first, so that the entry of variable v sits at position v and the value
// functions can reach it directly.
void hessian_structure(const PlanningProblem& problem, int* rows, int* columns) {
    std::size_t entry = 0;
    for (std::size_t v = 0; v < problem.variables(); ++v, ++entry) {
        rows[entry] = columns[entry] = static_cast<int>(v);
    }
    if (!hessian_has_blocks(problem)) return;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        for (std::size_t k = 0; k < 3; ++k, ++entry) {
            // For type 2 the three entries are (7, 6), (8, 6) and (8, 7).
            rows[entry] = static_cast<int>(3 * t + BLOCK_ROWS[k]);
            columns[entry] = static_cast<int>(3 * t + BLOCK_COLUMNS[k]);
        }
    }
}

// The objective's part.  With rho = 0 the objective is a weighted sum of
// utilities, each a sum of one-variable terms: diagonal, f u''.  With a
// concave transform, d2 f Phi(u) = f (Phi''(u) grad u grad u' + Phi'(u) Hess u):
// the outer product couples a type's own three variables, never two types,
// so the Hessian is block-diagonal with one 3 x 3 block per type.
void objective_hessian(const PlanningProblem& problem, const double* x, double objective_weight,
                       double* values) {
    const Economy& e = problem.economy;
    const bool blocks = hessian_has_blocks(problem);
    // The off-diagonal entries start right behind the diagonal, as in the structure, and continue
    // from type to type.
    std::size_t off_diagonal = problem.variables();
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const Valuation v = valuation_of(problem, t, bundle_at(x, t));
        const double f = objective_weight * planner_factor(e, t);
        const double slope = planner_slope(e.planner.aversion, v.value);
        const double bend = planner_curvature(e.planner.aversion, v.value);
        for (std::size_t part = 0; part < 3; ++part) {
            double d = slope * v.curvature[part];
            if (blocks) d += bend * (v.gradient[part] * v.gradient[part]);
            // Assigned, not added, so this function must run before the incentive rows put their
            // share on the diagonal.
            values[3 * t + part] = f * d;
        }
        if (!blocks) continue;
        for (std::size_t k = 0; k < 3; ++k) {
            values[off_diagonal++] =
                f * (bend * (v.gradient[BLOCK_ROWS[k]] * v.gradient[BLOCK_COLUMNS[k]]));
        }
    }
}

// Fills in the objective first and then adds the conditions on top. The budget's multiplier,
// multipliers[0], is not read because a linear row has no second derivative.
void lagrangian_hessian_values(const PlanningProblem& problem, const double* x,
                               double objective_weight, const double* multipliers, double* values) {
    objective_hessian(problem, x, objective_weight, values);
    // The incentive rows: each utility is separable, so their Hessians are
    // diagonal.
    for (std::size_t k = 0; k < problem.conditions.size(); ++k) {
        const double multiplier = multipliers[1 + k];
        // A condition with a zero multiplier adds nothing, so its two valuations are spared.
        if (multiplier == 0.0) continue;
        const IncentivePair& condition = problem.conditions[k];
        const TypeWages w = wages_of(problem.economy, condition.type);
        const Valuation own =
            valuation(problem.economy.preferences, w, bundle_at(x, condition.type));
        const Valuation mimic =
            valuation(problem.economy.preferences, w, bundle_at(x, condition.other));
        for (std::size_t part = 0; part < 3; ++part) {
            // The row is a difference, so the two curvatures enter with opposite signs. With
            // multiplier 2 and curvatures -3 and -1, the type's own entry changes by -6 and the
            // other bundle's by +2. A bundle that appears in several conditions collects all their
            // terms.
            values[3 * condition.type + part] += multiplier * own.curvature[part];
            values[3 * condition.other + part] -= multiplier * mimic.curvature[part];
        }
    }
}

}  // namespace coupletax
