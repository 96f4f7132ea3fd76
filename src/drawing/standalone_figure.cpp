/*
 * Cuts the figures out of a finished HTML page by plain text search and wraps each one's SVG in a
 * document of its own. The style rules are gathered once from the page's sheet and put into each
 * document, while name and title come from the figure's id and caption. The search relies on the
 * markup being escaped and on lower-case tags written as the page's renderers write them.
 */
#include "drawing/standalone_figure.hpp"

#include <set>

#include "drawing/html_text.hpp"

namespace coupletax {

namespace {

// The page's rules for its SVG without the "svg " in front, and the font
// that the page's body gives every text.
std::string svg_style() {
    std::string rules =
        "text{font-family:\"DejaVu Sans\",\"Liberation Sans\",Arial,sans-serif;font-size:11px;"
        "fill:#222222}\n";
    const std::string_view style = page_style();
    std::size_t start = 0;
    while (start < style.size()) {
        std::size_t end = style.find('\n', start);
        if (end == std::string_view::npos) end = style.size();
        const std::string_view line = style.substr(start, end - start);
        // The prefix goes because the rules now sit inside the SVG itself: "svg .gridline{...}"
        // becomes ".gridline{...}". The lines are later put into the XML unescaped, so they must
        // hold no '&' or '<'.
        if (line.substr(0, 4) == "svg ") {
            rules += std::string(line.substr(4));
            rules += '\n';
        }
        start = end + 1;
    }
    return rules;
}

// The text of a caption: tags dropped, the five entities read back.
std::string caption_text(std::string_view html) {
    // Tags go first and entities second. The other way round, a caption's "&lt;b&gt;" would turn
    // into a tag and vanish.
    std::string text;
    bool in_tag = false;
    for (const char c : html) {
        if (c == '<') in_tag = true;
        if (!in_tag) text += c;
        if (c == '>') in_tag = false;
    }
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        bool replaced = false;
        for (const auto& [entity, c] : {std::pair<const char*, char>{"&amp;", '&'},
                                        {"&lt;", '<'},
                                        {"&gt;", '>'},
                                        {"&quot;", '"'},
                                        {"&#39;", '\''}}) {
            const std::string_view e(entity);
            if (text.compare(k, e.size(), e) == 0) {
                out += c;
                // The loop's own ++k takes the last step. Decoded characters are not read again,
                // so "&amp;lt;" gives "&lt;" and not "<".
                k += e.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[k];
    }
    return out;
}

}  // namespace

std::vector<StandaloneFigure> standalone_figures(std::string_view page) {
    std::vector<StandaloneFigure> figures;
    std::set<std::string> seen;
    const std::string rules = svg_style();
    for (std::size_t at = page.find("<figure"); at != std::string_view::npos;
         at = page.find("<figure", at + 1)) {
        const std::size_t end = page.find("</figure>", at);
        // With no closing tag from here on, no later figure can have one either.
        if (end == std::string_view::npos) break;
        const std::string_view figure = page.substr(at, end - at);
        const std::size_t id_at = figure.find(" id=\"");
        const std::size_t svg_at = figure.find("<svg ");
        const std::size_t svg_end = figure.rfind("</svg>");
        // The id must lie before the first '>', in the figure's own opening tag; one on an inner
        // element does not count.
        if (id_at == std::string_view::npos || svg_at == std::string_view::npos ||
            svg_end == std::string_view::npos || id_at > figure.find('>')) {
            continue;
        }
        const std::size_t id_end = figure.find('"', id_at + 5);
        StandaloneFigure f;
        f.name = std::string(figure.substr(id_at + 5, id_end - id_at - 5));
        if (!seen.insert(f.name).second) continue;
        const std::size_t caption = figure.find("<figcaption>");
        const std::size_t caption_end = figure.find("</figcaption>");
        if (caption != std::string_view::npos && caption_end != std::string_view::npos) {
            f.title = caption_text(figure.substr(caption + 12, caption_end - caption - 12));
        }
        // The <svg ...> tag with the namespace, then the title and the
        // style, then the drawing as the page has it.
        const std::size_t tag_end = figure.find('>', svg_at);
        std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        svg += "<svg xmlns=\"http://www.w3.org/2000/svg\"";
        // Skips the four characters of "<svg" and keeps the attributes. The tag is taken to end at
        // the first '>', which holds while attribute values have theirs escaped.
        svg += figure.substr(svg_at + 4, tag_end - svg_at - 4);
        // The title was decoded to plain text, so it is escaped anew. The white rectangle comes
        // before the drawing and therefore lies behind it.
        svg += ">\n<title>" + html_escaped(f.title) + "</title>\n<style>\n" + rules +
               "</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
        svg += figure.substr(tag_end + 1, svg_end + 6 - tag_end - 1);
        svg += '\n';
        f.svg = std::move(svg);
        figures.push_back(std::move(f));
    }
    return figures;
}

std::string figure_file_name(const StandaloneFigure& figure, std::string_view extension) {
    std::string name;
    for (const char c : figure.name) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        // Works byte by byte, so a two-byte UTF-8 letter becomes "--". An id "a.b" gives
        // "a-b.svg", and an empty one "figure.svg".
        name += plain ? c : '-';
    }
    return (name.empty() ? std::string("figure") : name) + std::string(extension);
}

}  // namespace coupletax
