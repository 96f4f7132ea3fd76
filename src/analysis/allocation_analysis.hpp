// The figures of an allocation of any economy (N x M couple types, the
// built-in economy's 10 x 10 among them), as data: the verification under
// the rules of the allocation's source, welfare and the economy's totals,
// the figures of every type, participation, jointness of the wedges,
// pooling, the binding map, and the couple's tax change between adjacent
// types.  What differs between the program's result file and an economy
// file's allocation is the rules (AnalysisRules), not the code.
#pragma once

#include <cstddef>
#include <vector>

#include "analysis/binding_map.hpp"
#include "analysis/jointness.hpp"
#include "analysis/participation.hpp"
#include "analysis/pooling.hpp"
#include "analysis/type_figures.hpp"
#include "analysis/verification.hpp"
#include "model/type_grid.hpp"

namespace coupletax {

// The couple's tax change per unit of one spouse's extra earnings between
// adjacent types is a ratio of two differences of rounded numbers.  Over an
// earnings change below this its rounding error would exceed a third of a
// percentage point, and where the spouse's earnings do not change at all
// there is no ratio to speak of: such steps are left out.
inline constexpr double MIN_EARNINGS_CHANGE = 1e-3;

// How an allocation's numbers are to be taken, which is decided by where
// they were read from: the result file's six decimals (result_file_rules)
// or the computed doubles of an economy file's CSV (economy_file_analysis).
struct AnalysisRules {
    VerificationRules verification;
    // What the allocation must raise (the summary's "required" figure):
    // the economy's revenue times its mass, or for the result file the
    // program's balanced budget, 0.
    double budget_requirement = 0.0;
    // Where the numbers come from: the file's six decimals or the computed
    // doubles (how jointness is checked, jointness.hpp, and what the
    // report says of the figures' precision and of the file).
    FigureSource source = FigureSource::solver;
    // Two bundles are one within this in each number (pooling.hpp).
    double pooling_distance = 0.0;
};

// The program's result file (report_rules, file_rules.hpp): its rounding
// to six decimals decides the tolerances, and its figures are its own.
AnalysisRules result_file_analysis();
// An economy file's allocation CSV of `economy` (economy_file_rules): the
// solver's tolerances, the economy's requirement and scope, bundles pooled
// within POOLING_DISTANCE.
AnalysisRules economy_file_analysis(const Economy& economy);

struct AllocationAnalysis {
    int husband_classes = 0;
    int wife_classes = 0;
    // Per type in grid order (husband class outer), with the benchmark's
    // utility and the gain over it where a benchmark is given.
    std::vector<TypeFigures> figures;
    // The secondary figure, per type: the change of the couple's tax from
    // type (i-1, j) to (i, j) over the change of the husband's earnings (NaN
    // for i = 1, and where his earnings change by less than
    // MIN_EARNINGS_CHANGE).  It includes the tax on whatever the wife's
    // earnings do along the step, so it is not his marginal rate.  The
    // wife's likewise along her classes.
    std::vector<double> husband_tax_change_rate;
    std::vector<double> wife_tax_change_rate;

    // The verification.
    int feasible_bundles = 0;
    int conditions_checked = 0;  // (type, other type) pairs with a feasible own bundle
    int conditions_violated = 0;
    int conditions_binding = 0;
    double largest_envy = 0.0;          // max over conditions of U(other's) - U(own)
    double budget = 0.0;                // total earnings minus total consumption, by mass
    std::vector<Violation> violations;  // in grid order, feasibility first
    bool verified() const { return violations.empty(); }

    // The planner's welfare W (the sum of utilities for the built-in
    // planner, to the bit); NaN if any bundle is infeasible.
    double welfare = 0.0;
    // By mass: total earnings, the taxes the net taxpayers pay and the
    // transfers the others receive; the net taxpayers counted in types.
    double total_earnings = 0.0;
    double taxes_paid = 0.0;
    double transfers_received = 0.0;
    int net_taxpayers = 0;

    Participation participation;  // counted in types
    // Shares of all couples (by mass) in which the wife, the husband works.
    double wives_working = 0.0;
    double husbands_working = 0.0;
    Jointness jointness;
    Pooling pooling;
    // Binding conditions between different bundles by direction of the
    // temptation, and pairs of types that share a bundle, also per type.
    BindingMap binding_map;

    std::size_t index(int i, int j) const {
        return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(wife_classes) +
               static_cast<std::size_t>(j - 1);
    }
    const TypeFigures& at(int i, int j) const { return figures[index(i, j)]; }
    int types() const { return husband_classes * wife_classes; }
};

// `grid` is an allocation of its economy (TypeGrid carries it);
// `benchmark`, when given, an allocation of the same economy.
AllocationAnalysis analyse_allocation(const TypeGrid& grid, const AnalysisRules& rules,
                                      const TypeGrid* benchmark = nullptr);

// The uniform rise of every couple's consumption under the benchmark that
// would give the welfare `welfare`: both families of preferences have ln c
// in every couple's utility, so a rise by the factor 1 + g adds d =
// ln(1 + g) to each utility, and g = exp(d) - 1 for the d at which the
// planner's welfare sum m w Phi(u + d) equals `welfare`.  With a
// utilitarian planner d = gain / sum m w (for the built-in economy gain /
// 100); with aversion, d is found by bisection.
double consumption_equivalent(const TypeGrid& benchmark, double welfare);

}  // namespace coupletax
