// Number formatting, column layout and the quoting of names, shared by the
// report's renderers and messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "output/printable_name.hpp"

namespace coupletax {

// printf's "%.<decimals>f" (but "%.6g" from a billion up) and
// "%.<digits>g", for any double; NaN and the infinities come out as "nan"
// and "inf".
std::string format_fixed(double value, int decimals);
std::string format_general(double value, int digits);
// "%+.<decimals>f".
std::string format_signed(double value, int decimals);

// Exponent form in at most `width` characters where possible: "1.5e15",
// "-2e-7" (no plus sign, no leading zeros in the exponent), with as many
// significant digits as fit.
std::string compact_exponent(double value, std::size_t width);

// A figure for a column of `width` columns: "%.<decimals>f" (with a plus
// sign if `sign`) when that fits, otherwise exponent form with as many
// significant digits as fit (at least one), so that an absurd value such
// as 1e15 never runs into the next column.
std::string format_to_fit(double value, int decimals, std::size_t width, bool sign = false);

// Columns a UTF-8 string takes on a terminal: two for an East Asian wide
// character (the Japanese of the result file's name), one for every other
// code point (the report uses no combining characters).
std::size_t display_width(std::string_view text);
std::string pad_left(std::string_view text, std::size_t width);
std::string pad_right(std::string_view text, std::size_t width);

// Words of `text` in lines of at most `width` columns (a longer word gets a
// line of its own).
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

}  // namespace coupletax
