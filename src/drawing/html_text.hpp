// Text inside an HTML page or an SVG element: the five characters with a
// meaning in markup replaced by their entities.
#pragma once

#include <string>
#include <string_view>

namespace coupletax {

std::string html_escaped(std::string_view text);

// The report's pages' style sheet (inline CSS, screen and print).
const char* page_style();

}  // namespace coupletax
