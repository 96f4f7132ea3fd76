// libFuzzer target for the one part of the project that reads outside
// input: the result file parser, and everything the report does with what
// it accepts.
//
// Every input must either be rejected with a single-line message naming a
// line that exists, or yield an allocation of finite numbers that the
// analysis, the renderers and the exports digest without a sanitizer
// report.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/report.hpp"
#include "result_file/result_parser.hpp"

namespace {

const coupletax::WageTables& wages() {
    static const coupletax::WageTables w = [] {
        coupletax::WageTables t;
        coupletax::fill_wage_tables(t);
        return t;
    }();
    return w;
}

// The benchmark does not depend on the input: computed once per process.
const coupletax::Benchmark& benchmark() { return coupletax::program_benchmark(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace coupletax;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ParsedResult parsed = parse_result_text(bytes);
    if (!parsed.ok) {
        const std::string message = describe_parse_error("fuzz.txt", parsed.error);
        // The line named is one of the input's, or the first one missing
        // from a file that is too short.
        const auto lines = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
        if (message.find('\n') != std::string::npos || message.find('\r') != std::string::npos ||
            parsed.error.problem.empty() || parsed.error.line < 1 ||
            parsed.error.line > std::max(lines, RESULT_LINE_COUNT) + 1) {
            __builtin_trap();
        }
        return 0;
    }
    const Allocation& a = parsed.allocation;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            if (!std::isfinite(a.consumption[i][j]) || !std::isfinite(a.husband_income[i][j]) ||
                !std::isfinite(a.wife_income[i][j])) {
                __builtin_trap();
            }
        }
    }
    const Report report = make_report(wages(), a, benchmark());
    // The file against itself: every renderer with a comparison as well.
    const AllocationComparison comparison = compare_reports(report, report, "other.txt");
    const std::string text = render_text(report, "fuzz.txt", &comparison);
    const std::string page = render_html(report, "fuzz.txt", &comparison);
    const std::string json = render_json(report, "fuzz.txt", &comparison);
    const std::string csv = figures_csv(report.result.figures, true);
    if (text.empty() || page.find("<script") != std::string::npos) __builtin_trap();
    // JSON has no NaN or infinity: an undefined figure must come out as null.
    if (json.find("nan") != std::string::npos || json.find("inf") != std::string::npos) {
        __builtin_trap();
    }
    if (std::count(csv.begin(), csv.end(), '\n') != RESULT_DATA_ROWS + 1) __builtin_trap();
    return 0;
}
