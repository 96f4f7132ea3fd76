// A standalone figure as PDF, for a paper that takes its figures as PDF:
// the SVG document drawn by librsvg onto a Cairo PDF surface of the
// figure's own size (a pixel is 0.75 pt, the 96 per inch of CSS).  Its
// creation date is SOURCE_DATE_EPOCH's where that is set (the same figure,
// the same bytes), the time of drawing otherwise.  Built
// only where pkg-config finds librsvg; elsewhere no figure can be drawn
// and the tools write their figures as SVG alone.
#pragma once

#include <string>

#include "drawing/standalone_figure.hpp"

namespace coupletax {

// Whether this build draws figures as PDF.
bool figure_pdf_available();

// The figure as a one-page PDF whose title is the figure's, or "" with the
// reason in `problem` (no renderer in this build, or an SVG it cannot read).
std::string figure_pdf(const StandaloneFigure& figure, std::string& problem);

}  // namespace coupletax
