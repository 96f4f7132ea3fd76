// Number formatting, column layout and the quoting of names, shared by the
// report's renderers and messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace coupletax {

// printf's "%.<decimals>f" (but "%.6g" from a billion up) and
// "%.<digits>g", for any double; NaN and the infinities come out as "nan"
// and "inf".
std::string format_fixed(double value, int decimals);
std::string format_general(double value, int digits);
// "%+.<decimals>f".
std::string format_signed(double value, int decimals);

// Columns a UTF-8 string takes on a terminal, counting every code point as
// one column (the report uses no wide or combining characters of its own).
std::size_t display_width(std::string_view text);
std::string pad_left(std::string_view text, std::size_t width);
std::string pad_right(std::string_view text, std::size_t width);

// A file name or argument as given, control characters shown as '?', so
// that a message about it stays on one line and moves no cursor.
std::string printable_label(std::string_view label);

}  // namespace coupletax
