// The per-class tables of the spouses' terms: the utility of every bundle
// to every type is the household model's bundle_utility to the bit, on the
// edges of the feasible set as well as inside it, in every preference
// family; and their rows sum to -infinity where the model says INFEASIBLE,
// as the pass over every pair reads them.

#include "model/class_utility_tables.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model/builtin_economy.hpp"
#include "model/household.hpp"
#include "model/preferences.hpp"

namespace coupletax {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Three husband and four wife classes.  The bundles: interior ones, the
// bounds of the feasible set at one class's wage (exactly 0.99 hours,
// exactly 0.01 consumption) and the first doubles past them, idle spouses,
// incomes that are 0.99 hours or more at the lower wages only, negative
// incomes, consumption below 0.01, and an infinite consumption beside
// infeasible hours (whose row sum is not a number).
Economy small_economy(PreferenceFamily family) {
    Economy e;
    e.husband_wage = {0.0, 0.5, 1.0, 2.0};
    e.wife_wage = {0.0, 0.25, 0.5, 0.75, 1.0};
    e.preferences.family = family;
    if (family == PreferenceFamily::log) {
        e.preferences.husband.leisure_weight = 0.7;
        e.preferences.wife.leisure_weight = 1.3;
    } else {
        e.preferences.husband.elasticity = 0.4;
        e.preferences.husband.disutility = 2.5;
        e.preferences.wife.elasticity = 1.7;
        e.preferences.wife.disutility = 0.8;
    }
    return e;
}

std::vector<Bundle> edge_bundles() {
    const double above_max = std::nextafter(0.99, 1.0);
    const std::vector<Bundle> some = {
        {0.6, 0.3, 0.1},                        // interior at every wage
        {1.2, 0.0, 0.0},                        // both idle
        {0.01, 0.0, 0.0},                       // the least consumption
        {std::nextafter(0.01, 0.0), 0.0, 0.0},  // just below it
        {0.0, 0.2, 0.1},                        // no consumption
        {0.9, 0.99 * 0.5, 0.99 * 0.25},         // 0.99 hours at the lowest wages
        {0.9, above_max * 0.5, 0.1},            // just past it for husband class 1
        {0.9, 0.1, above_max * 0.25},           // and for wife class 1
        {1.5, 1.5, 0.0},                        // 0.99 hours or more below class 3
        {1.5, 0.0, 0.9},                        // beyond wife classes 1 to 3
        {0.7, -0.01, 0.2},                      // negative income
        {0.7, 0.2, std::nextafter(0.0, -1.0)},  // the first double below 0
        {INF, 1.5, 0.1},                        // infinite consumption, too much work
        {INF, 0.1, 0.1},                        // infinite consumption alone
        {2.0, 1.98, 0.0},                       // exactly 0.99 hours at class 3
        {0.3, 0.45, 0.2},                       // the rest: interior or beyond
    };
    return some;
}

std::string bits_of(double u) {
    return std::to_string(std::bit_cast<std::uint64_t>(u)) + " (" + std::to_string(u) + ")";
}

// Every bundle to every couple of classes, from both the single valuation
// and the row of valuations, against the model's.
void expect_model_utilities(const Economy& economy, const std::vector<Bundle>& bundles) {
    const ClassUtilityTables tables(economy, bundles);
    std::vector<double> row(bundles.size());
    for (int i = 1; i <= economy.husband_classes(); ++i) {
        for (int j = 1; j <= economy.wife_classes(); ++j) {
            tables.utilities(i, j, 0, bundles.size(), row.data());
            // A block from the middle gives the same.
            std::vector<double> block(5);
            tables.utilities(i, j, 3, 8, block.data());
            for (std::size_t k = 0; k < 5; ++k)
                EXPECT_EQ(bits_of(block[k]), bits_of(row[3 + k])) << k;
            const double w1 = economy.husband_wage[static_cast<std::size_t>(i)];
            const double w2 = economy.wife_wage[static_cast<std::size_t>(j)];
            for (std::size_t s = 0; s < bundles.size(); ++s) {
                SCOPED_TRACE("classes (" + std::to_string(i) + "," + std::to_string(j) +
                             "), bundle " + std::to_string(s));
                const double model = bundle_utility(economy.preferences, w1, w2, bundles[s]);
                EXPECT_EQ(bits_of(tables.utility(i, j, s)), bits_of(model));
                EXPECT_EQ(bits_of(row[s]), bits_of(model));
                // The rows as the pair scan sums them: an infeasible bundle
                // is never worth more than anything.
                const double sum = (tables.husband_terms(i)[s] + tables.wife_terms(j)[s]) +
                                   tables.consumption_terms()[s];
                if (model == INFEASIBLE) {
                    EXPECT_FALSE(sum > -INF) << sum;
                } else {
                    EXPECT_EQ(bits_of(sum), bits_of(model));
                }
            }
        }
    }
}

// The economy has twelve types; the sixteen bundles go through in two
// overlapping sets of twelve.
TEST(ClassUtilityTables, EveryBundleToEveryTypeIsTheModelsUtilityToTheBit) {
    const std::vector<Bundle> all = edge_bundles();
    const std::vector<Bundle> first(all.begin(), all.begin() + 12);
    const std::vector<Bundle> last(all.end() - 12, all.end());
    for (const PreferenceFamily family : {PreferenceFamily::log, PreferenceFamily::elastic}) {
        SCOPED_TRACE(family == PreferenceFamily::log ? "log" : "elastic");
        const Economy economy = small_economy(family);
        ASSERT_EQ(economy.types(), 12U);
        expect_model_utilities(economy, first);
        expect_model_utilities(economy, last);
    }
}

// Built in blocks of rows, in any order, the tables are the same: more
// blocks than rows, and the blocks run backwards.
TEST(ClassUtilityTables, BlocksOfRowsGiveTheSameTables) {
    const Economy economy = small_economy(PreferenceFamily::elastic);
    const std::vector<Bundle> all = edge_bundles();
    const std::vector<Bundle> bundles(all.begin(), all.begin() + 12);
    const ClassUtilityTables one(economy, bundles);
    for (const unsigned blocks : {2U, 3U, 9U}) {
        const ClassUtilityTables many(economy, bundles, blocks, [](unsigned n, const auto& work) {
            for (unsigned b = n; b-- > 0;) work(b);
        });
        for (int i = 1; i <= 3; ++i) {
            for (std::size_t s = 0; s < 12; ++s)
                EXPECT_EQ(bits_of(many.husband_terms(i)[s]), bits_of(one.husband_terms(i)[s]));
        }
        for (int j = 1; j <= 4; ++j) {
            for (std::size_t s = 0; s < 12; ++s)
                EXPECT_EQ(bits_of(many.wife_terms(j)[s]), bits_of(one.wife_terms(j)[s]));
        }
    }
}

// The built-in household (unit leisure weights): the same bits as
// household_utility, which the program compares.
TEST(ClassUtilityTables, BuiltInHouseholdIsTheProgramsUtility) {
    Economy economy = small_economy(PreferenceFamily::log);
    economy.preferences = Preferences{};
    const std::vector<Bundle> all = edge_bundles();
    const std::vector<Bundle> bundles(all.begin(), all.begin() + 12);
    const ClassUtilityTables tables(economy, bundles);
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 4; ++j) {
            const double w1 = economy.husband_wage[static_cast<std::size_t>(i)];
            const double w2 = economy.wife_wage[static_cast<std::size_t>(j)];
            for (std::size_t s = 0; s < bundles.size(); ++s) {
                EXPECT_EQ(bits_of(tables.utility(i, j, s)),
                          bits_of(bundle_utility(w1, w2, bundles[s])))
                    << i << "," << j << " bundle " << s;
            }
        }
    }
}

// A leisure weight so large (or a disutility infinite) that the term of a feasible
// bundle overflows to -infinity: the tables cannot tell it from "outside
// the feasible set" by the value alone, and still give the model's
// utility, -infinity where it is feasible and INFEASIBLE where it is not.
TEST(ClassUtilityTables, ATermThatOverflowsIsNotTakenForAnInfeasibleBundle) {
    const std::vector<Bundle> all = edge_bundles();
    const std::vector<Bundle> bundles(all.begin(), all.begin() + 12);
    Economy log_economy = small_economy(PreferenceFamily::log);
    log_economy.preferences.husband.leisure_weight = 1e308;
    Economy elastic_economy = small_economy(PreferenceFamily::elastic);
    elastic_economy.preferences.wife.disutility = INF;  // finite ones never overflow
    for (const Economy& economy : {log_economy, elastic_economy}) {
        // The premise: some feasible bundle is worth -infinity.
        bool overflows = false;
        for (const Bundle& b : bundles)
            overflows |= bundle_utility(economy.preferences, 0.5, 0.25, b) == -INF;
        ASSERT_TRUE(overflows);
        expect_model_utilities(economy, bundles);
    }
}

}  // namespace
}  // namespace coupletax
