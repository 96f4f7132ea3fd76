// The page (one self-contained HTML file) of an allocation of an economy
// file:
//     coupletax-report --model ECONOMY.toml RESULT.csv [--compare OTHER.csv]
// RESULT is an allocation CSV for that economy (the optimum's or a
// regime's), OTHER another of the same economy.  Its summary and exports
// are the report's own (report.hpp).
#pragma once

#include <string>
#include <string_view>

#include "report/report.hpp"

namespace coupletax {

std::string render_economy_html(const Report& report, std::string_view file_label,
                                const Comparison* comparison = nullptr);

}  // namespace coupletax
