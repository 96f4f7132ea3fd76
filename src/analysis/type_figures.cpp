/*
 * Turns an allocation into one row of figures per couple type and writes such rows as CSV text.
 * Each bundle is valued at its own type's wages, and works() decides whether a spouse gets a wedge
 * or only the lower bound that holds at the corner. An undefined figure is carried as NaN through
 * the arithmetic until round_trip_text makes it an empty field.
 */
#include "analysis/type_figures.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "model/household.hpp"
#include "model/preferences.hpp"

namespace coupletax {

namespace {

constexpr double NOT_DEFINED = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// The threshold is on hours, so the income it corresponds to grows with the wage: an income of
// 1.5e-7 is work at wage 1 but not at wage 2, where it is 7.5e-8 hours.
bool works(double income, double wage) { return income / wage > NO_WORK_HOURS; }

double spouse_wedge(double consumption, double income, double wage) {
    return spouse_wedge(Preferences{}, Preferences{}.husband, consumption, income, wage);
}

// The log branch divides by wage - income, so income must stay below the wage for a meaningful
// rate. With weight 1, consumption 0.5, wage 2 and income 1 the rate is 0.5, hence a wedge of 0.5.
double marginal_rate_of_substitution(const Preferences& preferences,
                                     const SpousePreferences& spouse, double consumption,
                                     double income, double wage) {
    if (preferences.family == PreferenceFamily::log) {
        // a / (1 - h) per hour is a / (w - y) per unit of income, worth
        // a c / (w - y) units of consumption; a weight of 1 is exact.
        return (spouse.leisure_weight * consumption) / (wage - income);
    }
    // psi h^(1/e) per hour, psi h^(1/e) / w per unit of income.
    const HoursTerm t = hours_term(preferences.family, spouse, income / wage);
    // The slope is taken per hour and is negative when hours cost utility; the minus sign makes it
    // a cost, the wage converts it to a unit of income, and consumption, the inverse of marginal
    // utility under ln c, converts it to consumption.
    return consumption * (-t.slope / wage);
}

double spouse_wedge(const Preferences& preferences, const SpousePreferences& spouse,
                    double consumption, double income, double wage) {
    if (!works(income, wage)) return NOT_DEFINED;
    return 1.0 - marginal_rate_of_substitution(preferences, spouse, consumption, income, wage);
}

std::vector<TypeFigures> type_figures(const TypeGrid& grid, const TypeGrid* benchmark) {
    std::vector<TypeFigures> rows;
    rows.reserve(grid.bundles.size());
    // Classes are numbered from 1 and index the wage vectors directly, so entry 0 of those vectors
    // is not read here.
    for (int i = 1; i <= grid.husband_classes(); ++i) {
        for (int j = 1; j <= grid.wife_classes(); ++j) {
            const Bundle& b = grid.bundle(i, j);
            TypeFigures f;
            f.husband_class = i;
            f.wife_class = j;
            f.husband_wage = grid.husband_wage[static_cast<std::size_t>(i)];
            f.wife_wage = grid.wife_wage[static_cast<std::size_t>(j)];
            f.consumption = b.consumption;
            f.husband_income = b.husband_income;
            f.wife_income = b.wife_income;
            f.husband_hours = b.husband_income / f.husband_wage;
            f.wife_hours = b.wife_income / f.wife_wage;
            const Preferences& pref = grid.preferences;
            const double u = bundle_utility(pref, f.husband_wage, f.wife_wage, b);
            // The sentinel must not reach the subtraction below as if it were a utility; as NaN it
            // makes the gain undefined too.
            f.utility = u == INFEASIBLE ? NOT_DEFINED : u;
            const double earnings = b.husband_income + b.wife_income;
            f.tax = earnings - b.consumption;
            // Earnings of 1.5 and consumption of 1.2 give a tax of 0.3 and a rate of 0.2; with no
            // earnings there is nothing to divide by.
            f.average_rate = earnings > 0.0 ? f.tax / earnings : NOT_DEFINED;
            f.husband_wedge =
                spouse_wedge(pref, pref.husband, b.consumption, b.husband_income, f.husband_wage);
            f.wife_wedge = spouse_wedge(pref, pref.wife, b.consumption, b.wife_income, f.wife_wage);
            // The bound is taken at an income of exactly 0, not at the tiny income a solver may
            // leave, so it describes the corner itself. Under log preferences with weight 1,
            // consumption 0.6 and wage 1.5 give 1 - 0.6 / 1.5 = 0.6.
            f.husband_wedge_bound =
                works(b.husband_income, f.husband_wage)
                    ? NOT_DEFINED
                    : 1.0 - marginal_rate_of_substitution(pref, pref.husband, b.consumption, 0.0,
                                                          f.husband_wage);
            f.wife_wedge_bound = works(b.wife_income, f.wife_wage)
                                     ? NOT_DEFINED
                                     : 1.0 - marginal_rate_of_substitution(
                                                 pref, pref.wife, b.consumption, 0.0, f.wife_wage);
            if (benchmark != nullptr) {
                // The benchmark supplies only its bundle; preferences and wages come from the main
                // grid, so the gain measures the change of bundle alone.
                const double bu =
                    bundle_utility(pref, f.husband_wage, f.wife_wage, benchmark->bundle(i, j));
                f.benchmark_utility = bu == INFEASIBLE ? NOT_DEFINED : bu;
                f.utility_gain = f.utility - f.benchmark_utility;
            } else {
                f.benchmark_utility = NOT_DEFINED;
                f.utility_gain = NOT_DEFINED;
            }
            rows.push_back(f);
        }
    }
    return rows;
}

std::string round_trip_text(double value) {
    if (!std::isfinite(value)) return "";
    // The longest shortest-form double takes 24 characters, so 32 suffice. to_chars writes no
    // terminating zero, which is why the string is built from the end pointer.
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc{}) return "";
    return {buffer.data(), end};
}

std::string figures_csv(const std::vector<TypeFigures>& figures, bool with_benchmark) {
    std::string out =
        "husband_class,wife_class,husband_wage,wife_wage,consumption,husband_income,wife_income,"
        "husband_hours,wife_hours,utility,tax,average_rate,husband_wedge,wife_wedge";
    out += with_benchmark ? ",benchmark_utility,utility_gain\n" : "\n";
    for (const TypeFigures& f : figures) {
        out += std::to_string(f.husband_class) + ',' + std::to_string(f.wife_class);
        // The order here must match the header text above, since nothing ties a value to its
        // column name. The two wedge bounds are not exported.
        const double values[] = {f.husband_wage, f.wife_wage,     f.consumption,   f.husband_income,
                                 f.wife_income,  f.husband_hours, f.wife_hours,    f.utility,
                                 f.tax,          f.average_rate,  f.husband_wedge, f.wife_wedge};
        // Every value brings its own leading comma, so an undefined one still holds its column as
        // an empty field.
        for (const double v : values) out += ',' + round_trip_text(v);
        if (with_benchmark) {
            out += ',' + round_trip_text(f.benchmark_utility);
            out += ',' + round_trip_text(f.utility_gain);
        }
        out += '\n';
    }
    return out;
}

}  // namespace coupletax
