#include "drawing/figure_pdf.hpp"

#if defined(COUPLETAX_HAVE_RSVG)
#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#endif

#if defined(COUPLETAX_HAVE_RSVG)
// For LeakSanitizer (the debug-asan build), in every program that draws
// PDF figures: fontconfig (under Pango, under librsvg) keeps the machine's
// font configuration for the life of the process in memory that the
// sanitizer cannot trace back to a root, and would count it as leaked at
// exit.  Read only by the sanitizer's runtime; elsewhere unused.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer's own name
extern "C" const char* __lsan_default_suppressions();
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace coupletax {

#if defined(COUPLETAX_HAVE_RSVG)

namespace {

constexpr double POINTS_PER_PIXEL = 72.0 / 96.0;

struct HandleRelease {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// Cairo hands the PDF over in pieces; they are kept in memory, so that the
// file itself goes through the tools' safe writer like every other.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string glib_problem(GError* error, const char* otherwise) {
    std::string problem = error != nullptr ? error->message : otherwise;
    g_clear_error(&error);
    return problem;
}

// The PDF's creation date from SOURCE_DATE_EPOCH (seconds since 1970, UTC)
// where it is set to a plain number, as reproducible builds set it, so that
// the same figure gives the same bytes; "" otherwise (the time of drawing).
std::string fixed_creation_date() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr || *epoch == '\0') return "";
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*end != '\0' || seconds < 0) return "";
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&time, &utc) == nullptr) return "";
    char date[32];
    if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return "";
    return date;
}

}  // namespace

bool figure_pdf_available() { return true; }

std::string figure_pdf(const StandaloneFigure& figure, std::string& problem) {
    GError* error = nullptr;
    const std::unique_ptr<RsvgHandle, HandleRelease> handle(rsvg_handle_new_from_data(
        reinterpret_cast<const guint8*>(figure.svg.data()), figure.svg.size(), &error));
    if (!handle) {
        problem = glib_problem(error, "the SVG document cannot be read");
        return "";
    }
    rsvg_handle_set_dpi(handle.get(), 96.0);
    double width = 0;
    double height = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) == FALSE ||
        !(width > 0 && height > 0)) {
        problem = "the SVG document has no width and height";
        return "";
    }
    std::string pdf;
    const std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(
        cairo_pdf_surface_create_for_stream(append_bytes, &pdf, width * POINTS_PER_PIXEL,
                                            height * POINTS_PER_PIXEL));
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, figure.title.c_str());
    if (const std::string date = fixed_creation_date(); !date.empty()) {
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
    }
    {
        const std::unique_ptr<cairo_t, ContextRelease> cr(cairo_create(surface.get()));
        const RsvgRectangle page{0, 0, width * POINTS_PER_PIXEL, height * POINTS_PER_PIXEL};
        if (rsvg_handle_render_document(handle.get(), cr.get(), &page, &error) == FALSE) {
            problem = glib_problem(error, "the SVG document cannot be drawn");
            return "";
        }
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            problem = cairo_status_to_string(cairo_status(cr.get()));
            return "";
        }
    }
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        problem = cairo_status_to_string(cairo_surface_status(surface.get()));
        return "";
    }
    return pdf;
}

#else

bool figure_pdf_available() { return false; }

std::string figure_pdf(const StandaloneFigure&, std::string& problem) {
    problem = "this build draws no PDF (it was made without librsvg)";
    return "";
}

#endif

}  // namespace coupletax
