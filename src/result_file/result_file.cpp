/*
 * Prints three amounts as one line of text into the caller's buffer.
 */
#include "result_file/result_file.hpp"

#include <cstdio>

namespace coupletax {

std::size_t format_result_row(std::span<char> buffer, double consumption, double husband_income,
                              double wife_income) {
    const int length = std::snprintf(buffer.data(), buffer.size(), "%f,%f,%f\r\n", consumption,
                                     husband_income, wife_income);
    // snprintf returns the untruncated length without the NUL: "1.000000,2.000000,3.000000" and CR
    // LF give 28 but need 29 bytes, so equality already means a cut row.
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) return 0;
    return static_cast<std::size_t>(length);
}

}  // namespace coupletax
