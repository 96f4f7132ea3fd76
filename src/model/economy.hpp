// An economy: each spouse's wage classes, the population of couple types,
// the couples' preferences, the planner's criterion, the revenue the budget
// must raise and the incentive conditions that count.  The built-in economy
// is one of them (builtin_economy()); an economy file describes any other.
//
// Classes are counted from 1 as in the economics: the wage tables have one
// spare slot in front (slot 0 is never read).  Per-type tables (masses,
// welfare weights) are in grid order, husband class outer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/incentives.hpp"
#include "model/participation.hpp"
#include "model/preferences.hpp"

namespace coupletax {

// The planner maximises W = sum_t m_t w_t Phi(u_t) with
//     Phi(u) = (1 - exp(-rho u)) / rho,   Phi(u) = u at rho = 0,
// a concave transform of utility whose aversion to inequality between
// couples grows with rho >= 0; as rho grows without bound the planner cares
// only for the worst-off couple (maximin).  m_t is the mass of type t and
// w_t > 0 its welfare weight.
struct Planner {
    double aversion = 0.0;        // rho
    std::vector<double> weights;  // w_t per type; empty: every weight 1
};

struct Economy {
    std::string name = "builtin";
    // 64-bit FNV-1a of the economy file's bytes, 16 lower-case hex digits;
    // empty for an economy built in code.
    std::string hash;
    std::vector<double> husband_wage;  // slot 0 unused, classes 1..N
    std::vector<double> wife_wage;     // slot 0 unused, classes 1..M
    std::vector<double> mass;          // per type; empty: one couple of each type
    Preferences preferences;
    Planner planner;
    double revenue = 0.0;  // net revenue required per couple
    IncentiveScope scope = IncentiveScope::neighbours;
    // The wife's cost of working (model/participation.hpp), for an economy
    // with a participation margin; none: every wife works, as she chooses
    // hours alone (the intensive margin only).
    std::optional<CostDistribution> wife_cost;

    int husband_classes() const { return static_cast<int>(husband_wage.size()) - 1; }
    int wife_classes() const { return static_cast<int>(wife_wage.size()) - 1; }
    std::size_t types() const {
        return static_cast<std::size_t>(husband_classes()) *
               static_cast<std::size_t>(wife_classes());
    }
    std::size_t index(int i, int j) const {
        return static_cast<std::size_t>((i - 1) * wife_classes() + (j - 1));
    }
    double mass_of(std::size_t type) const { return mass.empty() ? 1.0 : mass[type]; }
    double weight_of(std::size_t type) const {
        return planner.weights.empty() ? 1.0 : planner.weights[type];
    }
    double total_mass() const;
    // The built-in household model and planner: log utility with unit
    // weights, one couple of each type, a utilitarian planner with unit
    // weights.  Its sums are the program's, term by term.
    bool has_builtin_criterion() const;
};

// Phi(u) of the planner, and its first and second derivatives in u.
double planner_transform(double aversion, double u);
double planner_slope(double aversion, double u);
double planner_curvature(double aversion, double u);

// The built-in lines with N classes per spouse: husband wages 2.0 i / N and
// wife wages 1.0 j / N, each formed as the class index times the correctly
// rounded 2.0 / N or 1.0 / N.  For N = 10 that is exactly the program's 0.2 i
// and 0.1 j, the built-in economy.
Economy economy_with_classes(int classes);
Economy builtin_economy();

}  // namespace coupletax
