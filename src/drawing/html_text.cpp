/*
 * Escapes text for markup and holds the style sheet that pages carry inline. Both are plain
 * functions without shared state. The escaping works in one pass over the bytes, and the sheet is
 * a string constant whose line layout matters, because the standalone SVG code reads it line by
 * line and keeps part of it.
 */
#include "drawing/html_text.hpp"

namespace coupletax {

// The result fits element content as well as attribute values in either kind of quotes. Each input
// character is looked at once and the output is never scanned again, so the '&' of a new entity
// stays as it is. Text that is already escaped is escaped a second time: "&lt;" becomes
// "&amp;lt;". Call it once, on raw text.
std::string html_escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // Bytes of multi-byte UTF-8 characters come through here unchanged, since none of them
            // equals one of the five ASCII characters above.
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// One column on screens below 1000 px (print keeps its own layout): two
// maps side by side would shrink their cells'
// numbers past reading.
constexpr const char* PAGE_STYLE =
    R"(body{font-family:"DejaVu Sans","Liberation Sans",Arial,"Noto Sans CJK JP","Noto Sans JP","IPAexGothic","IPAGothic","Hiragino Sans","Yu Gothic","Meiryo","MS Gothic",sans-serif;color:#222;background:#fff;margin:24px auto;max-width:1220px;padding:0 16px;font-size:14px}
h1{font-size:22px;margin-bottom:4px}
h2{font-size:18px;border-bottom:1px solid #ccc;padding-bottom:4px;margin-top:32px;break-after:avoid;page-break-after:avoid}
h3{break-after:avoid;page-break-after:avoid}
.findings li{margin:6px 0}
.verdict{font-weight:bold}
.passed{color:#135e13}
.failed{color:#8a1414}
table{border-collapse:collapse;margin:8px 0;max-width:100%;break-inside:avoid;page-break-inside:avoid}
caption{text-align:left;font-weight:bold;padding:4px 0}
td,th{padding:3px 12px;text-align:right;border-bottom:1px solid #e4e4e4;white-space:nowrap}
td:first-child,th:first-child{text-align:left;white-space:normal}
.row{display:grid;gap:16px 24px;align-items:start;margin:8px 0 16px 0}
.cols-1{grid-template-columns:minmax(0,600px)}
.cols-2{grid-template-columns:repeat(2,minmax(0,1fr))}
.cols-3{grid-template-columns:repeat(3,minmax(0,1fr))}
.keep{break-inside:avoid;page-break-inside:avoid}
figure{margin:0;break-inside:avoid;page-break-inside:avoid}
figure svg{max-width:100%;height:auto}
figcaption{font-weight:bold;margin-bottom:4px}
.note{font-weight:normal;color:#555;font-size:12px}
.latin{color:#555}
svg text{font-size:11px}
svg text.cell{font-size:10px}
svg text.axis{font-size:12px}
svg text.legend{font-size:11px;fill:#333}
svg text.end{font-size:10px;font-weight:bold}
svg text.level{font-size:10px;fill:#333}
svg .gridline{stroke:#e6e6e6}
svg .zeroline{stroke:#999999}
svg .bundle{fill:#999999}
svg .isotax{stroke:#b2182b;stroke-width:1.4}
svg .isotax.transfer{stroke:#2166ac}
svg .isotax.zero{stroke:#222222;stroke-width:2}
dt{font-weight:bold;margin-top:8px}
dd{margin-left:16px}
@media screen and (max-width:1000px){.cols-2,.cols-3{grid-template-columns:minmax(0,1fr)}body{margin:12px auto;padding:0 8px}}
@page{size:A4;margin:12mm}
@media print{body{margin:0;max-width:none;font-size:10px;padding:0}h2{margin-top:12px}.row{gap:6px 10px;margin:4px 0 8px 0}figure svg{max-height:110mm}figcaption{font-size:10px}.note{font-size:9px}}
)";

}  // namespace

// The pointer is to static storage and the caller does not free it. A rule that standalone figures
// need as well must stand on one line of its own that begins with "svg "; "figure svg{...}" or a
// rule inside @media stays with the page.
const char* page_style() { return PAGE_STYLE; }

}  // namespace coupletax
