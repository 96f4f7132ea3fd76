// The 961 rate pairs on threads give the serial search's choice to the bit:
// rates, transfer and welfare, for any number of threads, on the built-in
// economy and on an elastic economy with an averse planner and unequal
// masses (where the pairs' welfares differ least).

#include "optimum/linear_search.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/builtin_economy.hpp"

namespace coupletax {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(LinearSearchOnThreads, GivesTheSerialSearchsChoiceToTheBit) {
    Economy elastic = economy_with_classes(4);
    elastic.preferences.family = PreferenceFamily::elastic;
    elastic.preferences.husband = {1.0, 0.3, 4.0};
    elastic.preferences.wife = {1.0, 0.8, 4.0};
    elastic.planner.aversion = 2.0;
    elastic.revenue = 0.05;
    elastic.mass.assign(16, 1.0);
    for (std::size_t t = 0; t < 16; t += 3) elastic.mass[t] = 2.5;
    for (const Economy& economy : {builtin_economy(), elastic}) {
        const LinearTax serial = search_linear_tax(economy);
        ASSERT_TRUE(serial.found);
        for (const unsigned threads : {1U, 2U, 7U, 31U, 5000U}) {
            const LinearTax parallel = search_linear_tax_on_threads(economy, threads);
            const std::string where = economy.name + ", " + std::to_string(threads) + " threads";
            EXPECT_TRUE(same_bits(parallel.husband_rate, serial.husband_rate)) << where;
            EXPECT_TRUE(same_bits(parallel.wife_rate, serial.wife_rate)) << where;
            EXPECT_TRUE(same_bits(parallel.transfer, serial.transfer)) << where;
            EXPECT_TRUE(same_bits(parallel.welfare, serial.welfare)) << where;
            EXPECT_EQ(parallel.found, serial.found) << where;
        }
    }
}

}  // namespace
}  // namespace coupletax
