// The figures of every couple type of an allocation, on a grid of any size:
// what the couple gets and pays, and the marginal tax rates its bundle
// implies.  These are the rows of the report's CSV export and of the JSON
// export's per-type objects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/verification.hpp"
#include "model/preferences.hpp"

namespace coupletax {

// The implicit marginal tax rate of a spouse (the wedge): the gap between
// the spouse's marginal rate of substitution of consumption for income and
// one.  With u = ln c + ln(1 - y / w) + ..., giving up leisure to earn one
// more unit of income is worth c / (w - y) units of consumption, so a
// couple on an undistorted margin has c / (w - y) = 1 and the wedge is
//     1 - c / (w - y).
// Under a linear tax at rate t every working spouse has exactly wedge t.
// A spouse who does not work (y = 0) sits at a corner: the first-order
// condition only says that working would not pay, i.e. the wedge is at
// least 1 - c / w.  That bound is reported separately.
double spouse_wedge(double consumption, double income, double wage);
// The same for any preferences: 1 minus the spouse's marginal rate of
// substitution of consumption for income, -(du/dy) / (du/dc).  For the log
// family with leisure weight a that is a c / (w - y); for the elastic family
// c psi h^(1/e) / w.
double marginal_rate_of_substitution(const Preferences& preferences,
                                     const SpousePreferences& spouse, double consumption,
                                     double income, double wage);
double spouse_wedge(const Preferences& preferences, const SpousePreferences& spouse,
                    double consumption, double income, double wage);

// A spouse works when the hours exceed this.  A result file cannot show an
// income below 1e-6 (hours of at least 5e-7); only an interior-point
// solver, which approaches the bound of no work without landing on it,
// leaves a spouse who does not work with hours between 1e-11 and 1e-8 (the
// built-in economy's optimum, written exactly to an economy file's CSV), and
// that is no work.  1e-7 lies between the two with a factor of five and ten.
inline constexpr double NO_WORK_HOURS = 1e-7;
bool works(double income, double wage);

struct TypeFigures {
    int husband_class = 0;
    int wife_class = 0;
    double husband_wage = 0.0;
    double wife_wage = 0.0;
    double consumption = 0.0;
    double husband_income = 0.0;
    double wife_income = 0.0;
    double husband_hours = 0.0;
    double wife_hours = 0.0;
    double utility = 0.0;              // NaN where the own bundle is infeasible
    double tax = 0.0;                  // incomes minus consumption; negative for a net transfer
    double average_rate = 0.0;         // tax / (both incomes); NaN for a couple that earns nothing
    double husband_wedge = 0.0;        // NaN for a husband who does not work
    double wife_wedge = 0.0;           // NaN for a wife who does not work
    double husband_wedge_bound = 0.0;  // 1 - c / w1 where he does not work, else NaN
    double wife_wedge_bound = 0.0;     // 1 - c / w2 where she does not work, else NaN
    double benchmark_utility = 0.0;    // NaN when no benchmark is given
    double utility_gain = 0.0;         // utility - benchmark_utility
};

// One entry per type, husband class outer.  `benchmark`, when given, must
// be a grid of the same size.
std::vector<TypeFigures> type_figures(const TypeGrid& grid, const TypeGrid* benchmark = nullptr);

// The CSV export: UTF-8, one header line, one row per type, husband class
// outer, numbers in shortest round-trip form, an empty field where a
// figure is undefined.  Columns:
//   husband_class,wife_class,husband_wage,wife_wage,consumption,
//   husband_income,wife_income,husband_hours,wife_hours,utility,tax,
//   average_rate,husband_wedge,wife_wedge,benchmark_utility,utility_gain
// Without a benchmark the last two columns are left out.
std::string figures_csv(const std::vector<TypeFigures>& figures, bool with_benchmark);

// A double as the shortest decimal text that reads back as the same
// double (std::to_chars); "" for NaN or an infinity.
std::string round_trip_text(double value);

}  // namespace coupletax
