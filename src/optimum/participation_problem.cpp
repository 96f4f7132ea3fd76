/*
 * Evaluates a planning problem in which a share of each type takes a working bundle and the rest a
 * non-working one, the share depending on the gap between the two utilities. x holds three numbers
 * per type, then two per husband class for the non-working bundle, which the class's types share.
 * type_terms computes one type's values and derivatives, and the objective, the budget and their
 * derivatives sum them over types. The structure and value routines must list entries in the same
 * order, as the values carry no indices.
 */
#include "optimum/participation_problem.hpp"

#include <cmath>
#include <limits>

#include "model/household.hpp"
#include "optimum/bundle_valuation.hpp"

namespace coupletax {

namespace {

double husband_wage(const ParticipationProblem& p, std::size_t slot) {
    return p.economy.husband_wage[slot + 1];
}

// Types run through the wife classes first, so the quotient is the husband's slot and the
// remainder gives the wife's class. With 10 wife classes, type 23 has slot 2, husband wage entry 3
// and wife wage entry 4, as the wage arrays count from 1.
std::size_t husband_slot(const ParticipationProblem& p, std::size_t type) {
    return type / static_cast<std::size_t>(p.economy.wife_classes());
}

double wife_wage(const ParticipationProblem& p, std::size_t type) {
    return p.economy.wife_wage[type % static_cast<std::size_t>(p.economy.wife_classes()) + 1];
}

// Type t valuing the working bundle of type s.
Valuation working_value(const ParticipationProblem& p, const double* x, std::size_t t,
                        std::size_t s) {
    const double* b = x + 3 * s;
    return bundle_valuation(p.economy.preferences, husband_wage(p, husband_slot(p, t)),
                            wife_wage(p, t), b[0], b[1], b[2]);
}

// Husband class i valuing the non-working bundle of class k (the wife's
// wage does not enter; only c and y1 are variables).
Valuation idle_value(const ParticipationProblem& p, const double* x, std::size_t i, std::size_t k) {
    const double* b = x + p.idle_offset(k);
    return bundle_valuation(p.economy.preferences, husband_wage(p, i), 0.0, b[0], b[1], 0.0);
}

// Everything one type contributes, at x.
struct TypeTerms {
    std::size_t slot;  // husband class
    Valuation working;
    Valuation idle;
    ParticipationTerms law;
    ExpectedWelfare welfare;  // the planner's expected term and its derivatives in U_w, U_n
    double working_revenue;   // R_w
    double idle_revenue;      // R_n
};

// The two utilities come first because the share depends on their difference and the expected
// welfare on both levels. Revenues are incomes less consumption, so a working bundle with c 3, y1
// 2 and y2 2 yields 1.
TypeTerms type_terms(const ParticipationProblem& p, const double* x, std::size_t t) {
    TypeTerms terms{};
    terms.slot = husband_slot(p, t);
    terms.working = working_value(p, x, t, t);
    terms.idle = idle_value(p, x, terms.slot, terms.slot);
    terms.law = participation_terms(*p.economy.wife_cost, terms.working.value - terms.idle.value);
    terms.welfare = expected_welfare(*p.economy.wife_cost, p.economy.planner.aversion,
                                     terms.working.value, terms.idle.value);
    const double* w = x + 3 * t;
    const double* n = x + p.idle_offset(terms.slot);
    terms.working_revenue = (w[1] + w[2]) - w[0];
    terms.idle_revenue = n[1] - n[0];
    return terms;
}

double planner_factor(const Economy& e, std::size_t t) { return e.mass_of(t) * e.weight_of(t); }

// d D over the five variables, and d (R_w - R_n).
constexpr double REVENUE_SLOPE[5] = {-1.0, 1.0, 1.0, 1.0, -1.0};

// Gradient of D = U_w - U_n in the local numbering used below: 0 to 2 for the working c, y1, y2,
// and 3 to 4 for the non-working c, y1, negated since U_n is subtracted.
void difference_gradient(const TypeTerms& terms, double* d) {
    d[0] = terms.working.gradient[0];
    d[1] = terms.working.gradient[1];
    d[2] = terms.working.gradient[2];
    d[3] = -terms.idle.gradient[0];
    d[4] = -terms.idle.gradient[1];
}

}  // namespace

ParticipationProblem make_participation_problem(const Economy& economy, IncentiveScope scope,
                                                double budget_floor, double margin) {
    ParticipationProblem problem;
    problem.economy = economy;
    problem.scope = scope;
    problem.budget_floor = budget_floor;
    problem.margin = margin;
    if (scope == IncentiveScope::none) return problem;
    problem.working_conditions = incentive_pairs(economy, scope);
    // The non-working bundles: the husband classes alone, as a grid of one
    // wife class.
    for (const IncentiveCondition& c : incentive_conditions(economy.husband_classes(), 1, scope)) {
        // The conditions count classes from 1 and slots count from 0. With one wife class the
        // wife's index carries nothing and is dropped.
        problem.idle_conditions.push_back(
            {static_cast<std::size_t>(c.i - 1), static_cast<std::size_t>(c.p - 1)});
    }
    return problem;
}

VariableBounds participation_bounds(const ParticipationProblem& problem) {
    VariableBounds bounds;
    bounds.lower.assign(problem.variables(), 0.0);
    bounds.upper.assign(problem.variables(), 0.0);
    const double unbounded = std::numeric_limits<double>::infinity();
    for (std::size_t t = 0; t < problem.types(); ++t) {
        // Consumption gets a floor and no ceiling. Incomes keep the zero floor from the assign
        // above and get a ceiling from the earner's own wage.
        bounds.lower[3 * t] = MIN_CONSUMPTION;
        bounds.upper[3 * t] = unbounded;
        bounds.upper[3 * t + 1] = largest_income(husband_wage(problem, husband_slot(problem, t)));
        bounds.upper[3 * t + 2] = largest_income(wife_wage(problem, t));
    }
    for (std::size_t i = 0; i < problem.classes(); ++i) {
        bounds.lower[problem.idle_offset(i)] = MIN_CONSUMPTION;
        bounds.upper[problem.idle_offset(i)] = unbounded;
        bounds.upper[problem.idle_offset(i) + 1] = largest_income(husband_wage(problem, i));
    }
    return bounds;
}

// Fixes the layout that the other routines index: the working triples in type order, then the idle
// pairs in class order. The wife's income of an idle bundle is not stored; participation_grid_of
// puts 0 in its place.
std::vector<double> participation_variables(const ParticipationGrid& grid) {
    std::vector<double> x;
    for (const Bundle& b : grid.working)
        x.insert(x.end(), {b.consumption, b.husband_income, b.wife_income});
    for (const Bundle& b : grid.idle) x.insert(x.end(), {b.consumption, b.husband_income});
    return x;
}

ParticipationGrid participation_grid_of(const ParticipationProblem& problem, const double* x) {
    ParticipationGrid grid;
    grid.economy = problem.economy;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        grid.working.push_back({x[3 * t], x[3 * t + 1], x[3 * t + 2]});
    }
    for (std::size_t i = 0; i < problem.classes(); ++i) {
        grid.idle.push_back({x[problem.idle_offset(i)], x[problem.idle_offset(i) + 1], 0.0});
    }
    return grid;
}

double participation_objective(const ParticipationProblem& problem, const double* x) {
    double welfare = 0.0;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const TypeTerms terms = type_terms(problem, x, t);
        welfare += planner_factor(problem.economy, t) * terms.welfare.value;
    }
    return welfare;
}

void participation_gradient(const ParticipationProblem& problem, const double* x,
                            double* gradient) {
    for (std::size_t v = 0; v < problem.variables(); ++v) gradient[v] = 0.0;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const TypeTerms terms = type_terms(problem, x, t);
        const double f = planner_factor(problem.economy, t);
        for (std::size_t k = 0; k < 3; ++k) {
            // Assigned, since these three variables belong to this type alone. The idle entries
            // below are sums: with 10 wife classes, ten types add to each, which is why the
            // gradient is zeroed first.
            gradient[3 * t + k] = f * (terms.welfare.d_working * terms.working.gradient[k]);
        }
        for (std::size_t k = 0; k < 2; ++k) {
            gradient[problem.idle_offset(terms.slot) + k] +=
                f * (terms.welfare.d_idle * terms.idle.gradient[k]);
        }
    }
}

// Row 0 is the budget, then come the working and the idle conditions in list order; the Jacobian
// rows and the multipliers follow the same order. The rows are plain values: neither budget_floor
// nor margin is subtracted here.
void participation_constraints(const ParticipationProblem& problem, const double* x, double* g) {
    double budget = 0.0;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const TypeTerms terms = type_terms(problem, x, t);
        // Expected revenue: with mass 0.1, share 0.6, non_share 0.4 and revenues 2 and 1, the type
        // adds 0.1 * (1.2 + 0.4) = 0.16.
        budget += problem.economy.mass_of(t) * (terms.law.share * terms.working_revenue +
                                                terms.law.non_share * terms.idle_revenue);
    }
    g[0] = budget;
    std::size_t row = 1;
    for (const IncentivePair& c : problem.working_conditions) {
        // Both utilities are taken at the wages of c.type, so the row is negative exactly when
        // that type prefers the other bundle.
        g[row++] = working_value(problem, x, c.type, c.type).value -
                   working_value(problem, x, c.type, c.other).value;
    }
    for (const ClassPair& c : problem.idle_conditions) {
        g[row++] = idle_value(problem, x, c.husband_class, c.husband_class).value -
                   idle_value(problem, x, c.husband_class, c.other).value;
    }
}

// The budget row touches every variable, a working condition two triples and an idle one two
// pairs. With 4 types in 2 classes there are 16 variables; 3 working conditions and 1 idle one
// make 16 + 18 + 4 = 38 entries.
std::size_t participation_jacobian_entries(const ParticipationProblem& problem) {
    return problem.variables() + 6 * problem.working_conditions.size() +
           4 * problem.idle_conditions.size();
}

void participation_jacobian_structure(const ParticipationProblem& problem, int* rows,
                                      int* columns) {
    std::size_t entry = 0;
    // In this row the entry number equals the column, which lets participation_jacobian_values
    // write it by variable index.
    for (std::size_t v = 0; v < problem.variables(); ++v, ++entry) {
        rows[entry] = 0;
        columns[entry] = static_cast<int>(v);
    }
    int row = 1;
    for (const IncentivePair& c : problem.working_conditions) {
        for (const std::size_t type : {c.type, c.other}) {
            for (std::size_t part = 0; part < 3; ++part, ++entry) {
                rows[entry] = row;
                columns[entry] = static_cast<int>(3 * type + part);
            }
        }
        ++row;
    }
    for (const ClassPair& c : problem.idle_conditions) {
        for (const std::size_t slot : {c.husband_class, c.other}) {
            for (std::size_t part = 0; part < 2; ++part, ++entry) {
                rows[entry] = row;
                columns[entry] = static_cast<int>(problem.idle_offset(slot) + part);
            }
        }
        ++row;
    }
}

void participation_jacobian_values(const ParticipationProblem& problem, const double* x,
                                   double* values) {
    for (std::size_t v = 0; v < problem.variables(); ++v) values[v] = 0.0;
    // The budget row: m (f Delta dD + F grad R_w + (1 - F) grad R_n).
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const TypeTerms terms = type_terms(problem, x, t);
        const double m = problem.economy.mass_of(t);
        // Moving D shifts families between the two states at the rate given by the density, and
        // each shift changes revenue by R_w - R_n. This is the part of the budget's slope that
        // comes through the share.
        const double spread = terms.law.density * (terms.working_revenue - terms.idle_revenue);
        double d[5];
        difference_gradient(terms, d);
        for (std::size_t k = 0; k < 3; ++k) {
            values[3 * t + k] = m * (spread * d[k] + terms.law.share * REVENUE_SLOPE[k]);
        }
        // grad R_n over (c, y1) is (-1, 1), the negative of REVENUE_SLOPE's part.
        for (std::size_t k = 0; k < 2; ++k) {
            values[problem.idle_offset(terms.slot) + k] +=
                m * (spread * d[3 + k] - terms.law.non_share * REVENUE_SLOPE[3 + k]);
        }
    }
    std::size_t entry = problem.variables();
    for (const IncentivePair& c : problem.working_conditions) {
        const Valuation own = working_value(problem, x, c.type, c.type);
        const Valuation mimic = working_value(problem, x, c.type, c.other);
        for (std::size_t part = 0; part < 3; ++part) values[entry++] = own.gradient[part];
        // The mimic's slopes are over the other type's bundle but at this type's wages, and are
        // negated because the row subtracts that utility.
        for (std::size_t part = 0; part < 3; ++part) values[entry++] = -mimic.gradient[part];
    }
    for (const ClassPair& c : problem.idle_conditions) {
        const Valuation own = idle_value(problem, x, c.husband_class, c.husband_class);
        const Valuation mimic = idle_value(problem, x, c.husband_class, c.other);
        for (std::size_t part = 0; part < 2; ++part) values[entry++] = own.gradient[part];
        for (std::size_t part = 0; part < 2; ++part) values[entry++] = -mimic.gradient[part];
    }
}

namespace {

// Six entries for the working triangle and six for idle against working. A five-variable triangle
// has 15; the remaining three, idle against idle, are shared by the class and kept in its own
// block.
constexpr std::size_t TYPE_ENTRIES = 12;
constexpr std::size_t CLASS_ENTRIES = 3;
// The working block's lower triangle (row, column) in the five-variable
// numbering, then the non-working rows against the working columns.
constexpr std::size_t BLOCK_ROW[TYPE_ENTRIES] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
constexpr std::size_t BLOCK_COLUMN[TYPE_ENTRIES] = {0, 0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2};
// The working diagonal's entries within a type's twelve.
constexpr std::size_t WORKING_DIAGONAL[3] = {0, 2, 5};
// A class's block: (c, c), (y1, c), (y1, y1).
constexpr std::size_t CLASS_ROW[CLASS_ENTRIES] = {0, 1, 1};
constexpr std::size_t CLASS_COLUMN[CLASS_ENTRIES] = {0, 0, 1};
// Position 1, the (y1, c) entry, is left out because the conditions have curvature on the diagonal
// only.
constexpr std::size_t CLASS_DIAGONAL[2] = {0, 2};

}  // namespace

std::size_t participation_hessian_entries(const ParticipationProblem& problem) {
    return TYPE_ENTRIES * problem.types() + CLASS_ENTRIES * problem.classes();
}

void participation_hessian_structure(const ParticipationProblem& problem, int* rows, int* columns) {
    std::size_t entry = 0;
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const std::size_t idle = problem.idle_offset(husband_slot(problem, t));
        // Maps a local index to its variable: 0 to 2 into the type's triple, 3 and 4 into its
        // class's idle pair. Idle variables lie after the working ones, so the row is never below
        // the column and the entries stay in the lower triangle.
        const auto global = [&](std::size_t local) {
            return static_cast<int>(local < 3 ? 3 * t + local : idle + (local - 3));
        };
        for (std::size_t k = 0; k < TYPE_ENTRIES; ++k, ++entry) {
            rows[entry] = global(BLOCK_ROW[k]);
            columns[entry] = global(BLOCK_COLUMN[k]);
        }
    }
    for (std::size_t i = 0; i < problem.classes(); ++i) {
        for (std::size_t k = 0; k < CLASS_ENTRIES; ++k, ++entry) {
            rows[entry] = static_cast<int>(problem.idle_offset(i) + CLASS_ROW[k]);
            columns[entry] = static_cast<int>(problem.idle_offset(i) + CLASS_COLUMN[k]);
        }
    }
}

// Fills the lower triangle of objective_weight times the objective's Hessian plus each multiplier
// times its row's. The types' blocks must come first, since they assign their twelve entries; the
// conditions then add to them, and run earlier their part would be overwritten.
void participation_hessian_values(const ParticipationProblem& problem, const double* x,
                                  double objective_weight, const double* multipliers,
                                  double* values) {
    const std::size_t class_start = TYPE_ENTRIES * problem.types();
    for (std::size_t k = 0; k < participation_hessian_entries(problem); ++k) values[k] = 0.0;
    const double budget_multiplier = multipliers[0];
    for (std::size_t t = 0; t < problem.types(); ++t) {
        const TypeTerms terms = type_terms(problem, x, t);
        const double f = objective_weight * planner_factor(problem.economy, t);
        const double m = budget_multiplier * problem.economy.mass_of(t);
        const double spread = terms.working_revenue - terms.idle_revenue;
        // The objective's part, with u = (grad U_w ; 0) and v = (0 ; grad U_n):
        //   f (dd_ww u u' + dd_nn v v' + dd_wn (u v' + v u') + diag(d_w U_w'' ; d_n U_n''));
        // the budget's, with dD = u - v:
        //   a dD dD' + b (dD r' + r dD') + diag(b Delta U_w'' ; -b Delta U_n''),
        // a = m f' Delta, b = m f.
        const ExpectedWelfare& w = terms.welfare;
        const double a = m * (terms.law.density_slope * spread);
        const double b = m * terms.law.density;
        double d[5];
        difference_gradient(terms, d);
        // u and v share dD's entries: u = d on 0..2, v = -d on 3..4.
        const auto objective_block = [&](std::size_t r, std::size_t c) {
            const bool rw = r < 3;
            const bool cw = c < 3;
            const double g = rw == cw ? (rw ? w.dd_working : w.dd_idle) : w.dd_cross;
            // u_r = d_r on the working side, v_r = -d_r on the idle side.
            const double sign = (rw ? 1.0 : -1.0) * (cw ? 1.0 : -1.0);
            // For r = 3, c = 0 the sign is -1, which undoes the minus stored in d[3] and leaves
            // the product of the two utility slopes.
            return f * (g * (sign * (d[r] * d[c])));
        };
        double diagonal[5];
        for (std::size_t k = 0; k < 3; ++k) {
            // Utility is a sum of one-variable terms, so its second derivatives fall on the
            // diagonal only. A rise in U_w raises D, hence plus b * spread; a rise in U_n lowers
            // it, hence the minus below.
            diagonal[k] = (f * w.d_working + b * spread) * terms.working.curvature[k];
        }
        for (std::size_t k = 0; k < 2; ++k) {
            diagonal[3 + k] = (f * w.d_idle - b * spread) * terms.idle.curvature[k];
        }
        const auto block = [&](std::size_t r, std::size_t c) {
            // Revenues are linear, so they enter only through their levels and slopes. Before the
            // diagonal term, the budget gives a d0 d0 - 2 b d0 at (0, 0) and a d0 d3 + b (d0 - d3)
            // at (3, 0).
            double h = objective_block(r, c) + a * (d[r] * d[c]) +
                       b * (d[r] * REVENUE_SLOPE[c] + REVENUE_SLOPE[r] * d[c]);
            if (r == c) h += diagonal[r];
            return h;
        };
        for (std::size_t k = 0; k < TYPE_ENTRIES; ++k) {
            values[TYPE_ENTRIES * t + k] = block(BLOCK_ROW[k], BLOCK_COLUMN[k]);
        }
        for (std::size_t k = 0; k < CLASS_ENTRIES; ++k) {
            // Summed over the class's types, as each one's D and welfare depend on the same idle
            // bundle.
            values[class_start + CLASS_ENTRIES * terms.slot + k] +=
                block(3 + CLASS_ROW[k], 3 + CLASS_COLUMN[k]);
        }
    }
    std::size_t row = 1;
    for (const IncentivePair& c : problem.working_conditions) {
        // The row advances before the test, so a skipped zero multiplier leaves the later ones
        // aligned with their conditions.
        const double multiplier = multipliers[row++];
        if (multiplier == 0.0) continue;
        const Valuation own = working_value(problem, x, c.type, c.type);
        const Valuation mimic = working_value(problem, x, c.type, c.other);
        for (std::size_t part = 0; part < 3; ++part) {
            // A row is the difference of two functions of separate bundles, so no cross term links
            // them and the diagonal entries already listed for each type suffice.
            values[TYPE_ENTRIES * c.type + WORKING_DIAGONAL[part]] +=
                multiplier * own.curvature[part];
            values[TYPE_ENTRIES * c.other + WORKING_DIAGONAL[part]] -=
                multiplier * mimic.curvature[part];
        }
    }
    // row runs on from the working conditions: with 5 of those, the first idle multiplier is
    // multipliers[6].
    for (const ClassPair& c : problem.idle_conditions) {
        const double multiplier = multipliers[row++];
        if (multiplier == 0.0) continue;
        const Valuation own = idle_value(problem, x, c.husband_class, c.husband_class);
        const Valuation mimic = idle_value(problem, x, c.husband_class, c.other);
        for (std::size_t part = 0; part < 2; ++part) {
            values[class_start + CLASS_ENTRIES * c.husband_class + CLASS_DIAGONAL[part]] +=
                multiplier * own.curvature[part];
            values[class_start + CLASS_ENTRIES * c.other + CLASS_DIAGONAL[part]] -=
                multiplier * mimic.curvature[part];
        }
    }
}

}  // namespace coupletax
