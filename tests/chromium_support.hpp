// Headless Chromium for the tests of the pages: finding it, running it on
// a page with a fresh profile, and reading back what it wrote.
#pragma once

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace coupletax::testing {

inline int shell_status(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string find_chromium() {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(directory) / "chromium";
        if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<png_byte> rgba;
};

inline bool read_png(const std::filesystem::path& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
    image.format = PNG_FORMAT_RGBA;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// The pages of a PDF, counted by their page objects.
inline std::size_t pdf_pages(const std::string& pdf) {
    std::size_t pages = 0;
    for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos;
         at = pdf.find("/Type /Page", at + 1)) {
        const char next = at + 11 < pdf.size() ? pdf[at + 11] : ' ';
        if (next != 's') ++pages;  // not "/Type /Pages", the page tree
    }
    return pages;
}

// Chromium with a fresh profile and nothing fetched or synced; it refuses
// to run as root inside its own sandbox.
inline int chromium(const std::string& binary, const TemporaryDirectory& dir,
                    const std::string& what, const std::filesystem::path& page) {
    const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    const std::string command =
        "timeout 120 '" + binary + "' --headless --disable-gpu --disable-quic --no-first-run" +
        sandbox +
        " --disable-background-networking --disable-component-update --disable-sync"
        " --hide-scrollbars --user-data-dir='" +
        (dir.path() / "profile").string() + "' " + what + " 'file://" + page.string() + "' > '" +
        (dir.path() / "chromium.log").string() + "' 2>&1";
    return shell_status(command);
}

// A page laid out in a window of a given width: the number of columns of
// each of its grids (the elements of class "row"), in the page's order,
// and the width of everything on it (wider than the window: the page
// scrolls sideways).
struct PageLayout {
    std::vector<std::size_t> row_columns;
    long content_width = -1;  // -1: the page was not laid out
};

// Lays out a copy of `page` with a script of the test's own at its end that
// writes the layout into the document, and reads it from the document
// Chromium dumps.
inline PageLayout page_layout(const std::string& binary, const TemporaryDirectory& dir,
                              const std::filesystem::path& page, int width) {
    std::string html = read_bytes(page);
    const std::size_t end = html.rfind("</body>");
    if (end == std::string::npos) return {};
    html.insert(end,
                "<script>document.body.setAttribute('data-layout',"
                "[...document.querySelectorAll('.row')].map(e=>getComputedStyle(e)"
                ".gridTemplateColumns.split(' ').length).join(',')+';'+"
                "document.documentElement.scrollWidth);</script>\n");
    const std::filesystem::path probe = dir.path() / "layout.html";
    write_bytes(probe, html);
    if (chromium(binary, dir, "--window-size=" + std::to_string(width) + ",2000 --dump-dom",
                 probe) != 0) {
        return {};
    }
    const std::string dom = read_bytes(dir.path() / "chromium.log");
    const std::string mark = "data-layout=\"";
    const std::size_t at = dom.find(mark);
    if (at == std::string::npos) return {};
    const std::size_t close = dom.find('"', at + mark.size());
    std::istringstream fields(dom.substr(at + mark.size(), close - at - mark.size()));
    PageLayout layout;
    std::string columns;
    std::getline(fields, columns, ';');
    fields >> layout.content_width;
    std::istringstream each(columns);
    for (std::string n; std::getline(each, n, ',');) layout.row_columns.push_back(std::stoul(n));
    return layout;
}

}  // namespace coupletax::testing
