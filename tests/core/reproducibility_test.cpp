// Bit-for-bit regression of the whole run.  The search compares doubles
// exactly, so one bit off early changes every number that follows; six
// decimals in the result file would hide most such slips, hence the hex
// floats.  To refresh the files after an intended change of the numbers, run
// the tests with COUPLETAX_WRITE_FIXTURES=1 and review the diff.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "result_file/result_writer.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

const std::filesystem::path DATA = COUPLETAX_TEST_DATA;

bool writing_fixtures() { return std::getenv("COUPLETAX_WRITE_FIXTURES") != nullptr; }

std::string hex(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

std::string allocation_lines(const Allocation& a) {
    std::string out;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            out += std::to_string(i) + " " + std::to_string(j) + " " + hex(a.consumption[i][j]) +
                   " " + hex(a.husband_income[i][j]) + " " + hex(a.wife_income[i][j]) + "\n";
        }
    }
    return out;
}

// Compares numbers by their bits, so that a difference in the last place (or
// in the sign of a zero) fails.
void expect_same_bits(const std::string& expected, const std::string& actual) {
    std::istringstream e(expected), a(actual);
    std::string e_token, a_token;
    int field = 0;
    while (e >> e_token) {
        ASSERT_TRUE(a >> a_token) << "missing field " << field;
        const double e_value = std::strtod(e_token.c_str(), nullptr);
        const double a_value = std::strtod(a_token.c_str(), nullptr);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(e_value), std::bit_cast<std::uint64_t>(a_value))
            << "field " << field << ": expected " << e_token << ", got " << a_token;
        ++field;
    }
    EXPECT_FALSE(a >> a_token) << "extra field " << a_token;
}

void check_or_write(const std::string& name, const std::string& actual) {
    if (writing_fixtures()) {
        testing::write_bytes(DATA / name, actual);
        GTEST_SKIP() << "wrote " << name;
    }
    const std::string expected = testing::read_bytes(DATA / name);
    ASSERT_FALSE(expected.empty()) << "missing fixture " << name;
    expect_same_bits(expected, actual);
}

TEST(Reproducibility, LinearBenchmark) {
    const LinearTax& t = testing::builtin_linear_tax();
    check_or_write("linear_benchmark.txt", hex(t.husband_rate) + " " + hex(t.wife_rate) + " " +
                                               hex(t.transfer) + " " + hex(t.welfare) + "\n");
}

TEST(Reproducibility, StartingAllocation) {
    check_or_write("starting_allocation.txt",
                   allocation_lines(testing::builtin_starting_allocation()));
}

TEST(Reproducibility, FinalAllocation) {
    check_or_write("final_allocation.txt",
                   allocation_lines(testing::builtin_improved_run().allocation));
}

TEST(Reproducibility, ResultFileBytes) {
    testing::TemporaryDirectory dir;
    const std::filesystem::path target = dir.path() / "result.txt";
    ASSERT_EQ(write_result_file(testing::builtin_improved_run().allocation, target.string()),
              WriteError::none);
    const std::string actual = testing::read_bytes(target);
    if (writing_fixtures()) {
        testing::write_bytes(DATA / "result_file.txt", actual);
        GTEST_SKIP() << "wrote result_file.txt";
    }
    EXPECT_EQ(actual, testing::read_bytes(DATA / "result_file.txt"));
}

}  // namespace
}  // namespace coupletax
