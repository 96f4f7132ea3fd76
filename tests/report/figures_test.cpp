// --figures DIR: every figure of the page as a standalone SVG file, parsed
// and drawn by a real SVG renderer (rsvg-convert, where installed) with its
// curves present: without the page's style sheet the isotax curves had no
// stroke, and a saved figure lost them.  Beside each, where the build draws
// PDF, the figure as PDF, drawn again (pdftoppm) with the same curves.

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drawing/figure_pdf.hpp"
#include "report_fixtures.hpp"

namespace coupletax {
namespace {

using testing::count_of;
using testing::exit_status_of;
using testing::read_bytes;
using testing::run;
using testing::TemporaryDirectory;

const std::filesystem::path DATA(COUPLETAX_TEST_DATA);

struct Picture {
    unsigned width = 0;
    std::vector<png_byte> rgba;  // empty if the file cannot be read
};

Picture picture_of(const std::filesystem::path& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return p;
    image.format = PNG_FORMAT_RGBA;
    p.width = image.width;
    p.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr) == 0) p.rgba.clear();
    png_image_free(&image);
    return p;
}

// Pixels left of `right` within a small distance of the colour "#rrggbb".
std::size_t pixels_near(const Picture& p, const std::string& hex, unsigned right) {
    const auto channel = [&](int at) { return std::stoi(hex.substr(at, 2), nullptr, 16); };
    const int r = channel(1), g = channel(3), b = channel(5);
    std::size_t n = 0;
    for (std::size_t k = 0; k + 3 < p.rgba.size(); k += 4) {
        if ((k / 4) % p.width >= right) continue;
        if (std::abs(p.rgba[k] - r) + std::abs(p.rgba[k + 1] - g) + std::abs(p.rgba[k + 2] - b) <
            40) {
            ++n;
        }
    }
    return n;
}

// The colours of a figure's drawn lines.
std::vector<std::string> line_colours(const std::string& svg) {
    std::vector<std::string> colours;
    const std::string mark = "<polyline points=\"";
    for (std::size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
        const std::size_t stroke = svg.find("stroke=\"#", at);
        colours.push_back(svg.substr(stroke + 8, 7));
    }
    return colours;
}

// Whether the curves of a figure drawn into `picture` are there: the
// isotax lines in their strokes, a plot's lines in their colours inside the
// frame (the legend is right of it).
void expect_curves(const Picture& picture, const std::string& name, const std::string& svg) {
    ASSERT_FALSE(picture.rgba.empty());
    if (name.find("isotax") != std::string::npos) {
        EXPECT_GT(pixels_near(picture, "#b2182b", picture.width) +
                      pixels_near(picture, "#2166ac", picture.width),
                  200u);
    } else {
        std::size_t drawn = 0;
        for (const std::string& colour : line_colours(svg)) {
            drawn += pixels_near(picture, colour, 402);
        }
        EXPECT_GT(drawn, 300u);
    }
}

// Writes the figures of one run into a directory, checks each file and
// draws it (the SVG with rsvg-convert, its PDF with pdftoppm, where each
// is installed); returns the names of the SVG files.
std::optional<std::set<std::string>> check_figures(std::vector<std::string> arguments) {
    const TemporaryDirectory dir;
    const std::filesystem::path figures = dir.path() / "figures";
    arguments.insert(arguments.end(), {"--figures", figures.string()});
    const testing::RunResult r = run(arguments);
    if (r.err.find("toml++") != std::string::npos) return std::nullopt;
    EXPECT_LE(r.status, REPORT_FAILED_VERIFICATION) << r.err;
    std::set<std::string> names;
    std::set<std::string> pdfs;
    std::set<std::string> drawn_pdf_kinds;
    const bool renderer = exit_status_of("rsvg-convert --version > /dev/null 2>&1") == 0;
    const bool pdf_renderer = exit_status_of("pdftoppm -v > /dev/null 2>&1") == 0;
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(figures)) {
        if (entry.path().extension() == ".svg") all += " '" + entry.path().string() + "'";
    }
    if (renderer) {
        // Every file parsed and drawn (the renderer fails on any it cannot
        // read), one page each, in one run of the renderer.
        const std::filesystem::path pdf = dir.path() / "all.pdf";
        EXPECT_EQ(exit_status_of("rsvg-convert -f pdf -o '" + pdf.string() + "'" + all), 0);
        EXPECT_EQ(read_bytes(pdf).rfind("%PDF-", 0), 0u);
    }
    for (const auto& entry : std::filesystem::directory_iterator(figures)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        if (entry.path().extension() == ".pdf") {
            pdfs.insert(entry.path().stem().string());
            const std::string pdf = read_bytes(entry.path());
            EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
            EXPECT_GT(pdf.size(), 4000u);  // a page with its text, not an empty one
            continue;
        }
        names.insert(name);
        const std::string svg = read_bytes(entry.path());
        EXPECT_EQ(entry.path().extension(), ".svg");
        EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
        for (const char* piece : {"<svg xmlns=\"http://www.w3.org/2000/svg\"", "<style>",
                                  "font-family:", ".isotax{stroke:", "<title>", "</svg>"}) {
            EXPECT_NE(svg.find(piece), std::string::npos) << piece;
        }
        const bool curves =
            name.find("isotax") != std::string::npos || name.find("plot") != std::string::npos;
        if (!curves) continue;
        if (renderer) {
            const std::filesystem::path png = dir.path() / (name + ".png");
            EXPECT_EQ(exit_status_of("rsvg-convert -f png -o '" + png.string() + "' '" +
                                     entry.path().string() + "' 2> /dev/null"),
                      0);
            expect_curves(picture_of(png), name, svg);
        }
        // The PDF at 96 dots to the inch has the SVG's pixels, and the same
        // curves in them: one isotax plot and one line plot (every PDF is
        // drawn by the same code), to keep the test fast.
        const std::filesystem::path pdf = figures / (entry.path().stem().string() + ".pdf");
        const std::string kind = name.find("isotax") != std::string::npos ? "isotax" : "plot";
        if (pdf_renderer && figure_pdf_available() && drawn_pdf_kinds.insert(kind).second) {
            SCOPED_TRACE(pdf.filename().string());
            const std::filesystem::path png = dir.path() / (name + "-pdf");
            EXPECT_EQ(exit_status_of("pdftoppm -png -r 96 -singlefile '" + pdf.string() + "' '" +
                                     png.string() + "' 2> /dev/null"),
                      0);
            expect_curves(picture_of(png.string() + ".png"), name, svg);
        }
    }
    // A PDF beside every SVG where this build draws them, none elsewhere,
    // and the summary says which once.
    std::set<std::string> stems;
    for (const std::string& name : names) stems.insert(name.substr(0, name.size() - 4));
    EXPECT_EQ(pdfs, figure_pdf_available() ? stems : std::set<std::string>{});
    EXPECT_NE(r.out.find("Wrote " + std::to_string(names.size()) + " figures to "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(count_of(r.out, "PDF"), 1u) << r.out;
    EXPECT_NE(r.out.find(figure_pdf_available() ? " as SVG and PDF\n" : "(no PDF: "),
              std::string::npos)
        << r.out;
    return names;
}

bool have_renderer() { return exit_status_of("rsvg-convert --version > /dev/null 2>&1") == 0; }

TEST(ReportFigures, EveryFigureOfTheBuiltInPagesStandsAlone) {
    if (!have_renderer()) GTEST_SKIP() << "rsvg-convert is not installed (Debian: librsvg2-bin)";
    const std::optional<std::set<std::string>> names = check_figures(
        {(DATA / "result_file.txt").string(), "--compare", (DATA / "optimum_result.txt").string()});
    for (const char* name :
         {"result-isotax.svg", "other-isotax.svg", "benchmark-isotax.svg",
          "result-wife-cross-plot.svg", "other-husband-wedge-plot.svg", "utility-gain.svg",
          "other-utility-gain.svg", "result-binding.svg", "difference-wife-wedge.svg"}) {
        EXPECT_EQ(names->count(name), 1u) << name;
    }
}

TEST(ReportFigures, EveryFigureOfAnEconomysPageStandsAlone) {
    if (!have_renderer()) GTEST_SKIP() << "rsvg-convert is not installed (Debian: librsvg2-bin)";
    const std::optional<std::set<std::string>> names =
        check_figures({"--model", (DATA / "economy_6x12.toml").string(),
                       (DATA / "economy_6x12_optimum.csv").string()});
    if (!names) GTEST_SKIP() << "economy files need toml++";
    for (const char* name :
         {"result-isotax.svg", "result-wife-cross-plot.svg", "result-average-rate.svg",
          "utility-gain.svg", "result-binding.svg", "result-mass.svg"}) {
        EXPECT_EQ(names->count(name), 1u) << name;
    }
}

}  // namespace
}  // namespace coupletax
