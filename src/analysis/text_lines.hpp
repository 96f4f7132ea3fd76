// The lines of a text file read whole, without their line ends.  A file
// saved again by a spreadsheet or an editor on Windows may start with the
// UTF-8 byte order mark and end its lines with CR LF: the same file, read
// as such.  What every allocation file's reader walks through.
#pragma once

#include <cstddef>
#include <string_view>

namespace coupletax {

struct TextLines {
    explicit TextLines(std::string_view bytes) : text(bytes) {
        constexpr std::string_view BOM = "\xEF\xBB\xBF";
        if (text.substr(0, BOM.size()) == BOM) position = BOM.size();
    }

    // The next line, or false at the end of the text.
    bool next(std::string_view& line) {
        if (position >= text.size()) return false;
        std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        position = end + 1;
        ++number;
        return true;
    }

    std::string_view text;
    std::size_t position = 0;
    int number = 0;  // of the line last read, from 1
};

}  // namespace coupletax
