// The JSON export's two careful conversions (json_export.cpp), for the
// other exports written by hand: a string escaped, with any bytes that are
// not UTF-8 replaced; a number in shortest round-trip form, null where it is
// not finite.
#pragma once

#include <string>
#include <string_view>

namespace coupletax {

std::string json_text(std::string_view s);
std::string json_figure(double value);

}  // namespace coupletax
