// Number formatting for columns: figures that do not fit switch to exponent
// form instead of running into the next column.

#include "analysis/format.hpp"

#include <gtest/gtest.h>

namespace coupletax {
namespace {

TEST(ReportFormat, FiguresFitTheirColumn) {
    const struct {
        double value;
        int decimals;
        std::size_t width;
        bool sign;
        const char* expected;
    } cases[] = {
        {-126.032085, 6, 13, false, "-126.032085"},      {1.5, 6, 13, true, "+1.500000"},
        {123456789.123456, 6, 13, false, "1.23457e+08"}, {1e15, 6, 13, false, "1.00000e+15"},
        {-3.5e300, 6, 13, true, "-3.50000e+300"},        {-3.6e300, 6, 8, false, "-4e+300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string text = format_to_fit(c.value, c.decimals, c.width, c.sign);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(ReportFormat, CompactExponentDropsThePlusSignAndLeadingZeros) {
    EXPECT_EQ(compact_exponent(1.5e15, 6), "1.5e15");
    EXPECT_EQ(compact_exponent(-1.5e15, 6), "-2e15");
    EXPECT_EQ(compact_exponent(2e-7, 6), "2e-7");
    EXPECT_EQ(compact_exponent(1.234e300, 7), "1.2e300");
    EXPECT_EQ(compact_exponent(1.234e300, 8), "1.23e300");
}

TEST(ReportFormat, WrapsWordsWithinTheWidth) {
    const std::vector<std::string> lines = wrap_words("aaa bbb ccc dddddddddd e", 7);
    EXPECT_EQ(lines, (std::vector<std::string>{"aaa bbb", "ccc", "dddddddddd", "e"}));
    // Width is counted in code points, not bytes.
    EXPECT_EQ(wrap_words("≥≥≥ ≥≥≥", 7), (std::vector<std::string>{"≥≥≥ ≥≥≥"}));
}

// The result file's Japanese name takes two columns a character on a
// terminal, so a line that names it wraps earlier.
TEST(ReportFormat, WideCharactersTakeTwoColumns) {
    EXPECT_EQ(display_width("abc"), 3u);
    EXPECT_EQ(display_width("≥-7.1"), 5u) << "a mathematical sign is narrow";
    EXPECT_EQ(display_width("\xe5\xa4\xab\xe5\xa9\xa6.txt"), 8u) << "夫婦.txt";
    for (const std::string& line :
         wrap_words("\xe5\xa4\xab\xe5\xa9\xa6\xe3\x81\xae\xe6\x9c\x80\xe9\x81\xa9.txt reaches "
                    "47.0% of the gain of \xe5\xa4\xab\xe5\xa9\xa6\xe3\x81\xae.txt",
                    30)) {
        EXPECT_LE(display_width(line), 30u) << line;
    }
}

}  // namespace
}  // namespace coupletax
