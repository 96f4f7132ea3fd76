// A name in a message, a page or a summary: valid UTF-8 as it is, control
// characters as '?', and every byte outside a valid UTF-8 character as
// "\xNN", so that the text it goes into stays valid UTF-8 on one line.

#include "output/printable_name.hpp"

#include <gtest/gtest.h>

namespace coupletax {
namespace {

TEST(PrintableName, EscapesWhatIsNotUtf8AndHidesControlCharacters) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"result.txt", "result.txt"},
        {"\xe5\xa4\xab\xe5\xa9\xa6.txt", "\xe5\xa4\xab\xe5\xa9\xa6.txt"},  // 夫婦, UTF-8
        {"\x95\x76\x95\x77.txt", "\\x95v\\x95w.txt"},                      // 夫婦, Shift_JIS
        {"a\nb\x1b[2Jc\x7f", "a?b?[2Jc?"},
        {"\xc0\xaf", "\\xC0\\xAF"},                    // an overlong '/'
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
        {"\xe5\xa4", "\\xE5\\xA4"},                    // cut short
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printable_label(c.name), c.shown) << c.shown;
    }
}

}  // namespace
}  // namespace coupletax
