// The figures of an allocation of any economy (an economy file's), as data:
// the verification under the economy's rules, its welfare and the gain over
// the economy's own linear benchmark, participation by types and by couples,
// jointness of the wedges, pooling, and the binding conditions by direction.
#pragma once

#include <vector>

#include "analysis/binding_map.hpp"
#include "analysis/jointness.hpp"
#include "analysis/participation.hpp"
#include "analysis/pooling.hpp"
#include "analysis/type_figures.hpp"
#include "analysis/verification.hpp"
#include "model/linear_benchmark.hpp"

namespace coupletax {

struct EconomyAnalysis {
    LinearBenchmark benchmark;
    double benchmark_welfare = 0.0;
    // What the benchmark raises: the economy's requirement to rounding.  The
    // allocation is verified against the requirement itself.
    double benchmark_budget = 0.0;
    Verification verification;
    double welfare = 0.0;  // the planner's W
    double gain = 0.0;     // welfare - benchmark_welfare
    // The gain as a uniform rise of every couple's benchmark consumption
    // (consumption_equivalent below).
    double consumption_equivalent = 0.0;
    std::vector<TypeFigures> figures;
    Participation participation;  // counted in types
    // Shares of all couples (by mass) in which the wife, the husband works.
    double wives_working = 0.0;
    double husbands_working = 0.0;
    Jointness jointness;
    Pooling pooling;
    // Binding conditions between different bundles by direction of the
    // temptation, and pairs of types that share a bundle (indifferent by
    // construction), also per type.  Bundles are the same within the
    // solver's POOLING_DISTANCE in each number (pooling.hpp).
    BindingMap binding_map;
    int binding_lower = 0;
    int binding_higher = 0;
    int binding_mixed = 0;
};

// The uniform rise of every couple's consumption under the benchmark that
// would give the optimum's welfare: both families of preferences have ln c
// in every couple's utility, so a rise by the factor 1 + g adds d =
// ln(1 + g) to each utility, and g = exp(d) - 1 for the d at which the
// planner's welfare sum m w Phi(u + d) equals the optimum's.  With a
// utilitarian planner d = gain / sum m w; with aversion, d is found by
// bisection.
double consumption_equivalent(const TypeGrid& benchmark, double welfare);

// `allocation` is an allocation of its economy (TypeGrid carries it).
EconomyAnalysis analyse_economy_allocation(const TypeGrid& allocation);

}  // namespace coupletax
