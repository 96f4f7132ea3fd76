// Every figure of a page as a file of its own, for a paper: a standalone
// SVG document with its namespace, the style rules the page gives its SVG
// (fonts, sizes, the isotax curves' strokes) inside, and the figure's
// caption as its title.  Saved from the page instead, an isotax plot loses
// its curves (their stroke is the page's) and its text its sizes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace coupletax {

struct StandaloneFigure {
    std::string name;   // the figure's id: "result-wife-cross-plot"
    std::string title;  // its caption as text
    std::string svg;    // the whole document
};

// The figures of a page (each <figure id="..."> with an <svg> inside), in
// the page's order; a figure whose id appears twice is taken once.
std::vector<StandaloneFigure> standalone_figures(std::string_view page);

// The file name of a figure: its id with anything but letters, digits and
// '-' replaced, and the extension (".svg", or ".pdf" for its PDF).
std::string figure_file_name(const StandaloneFigure& figure, std::string_view extension = ".svg");

}  // namespace coupletax
