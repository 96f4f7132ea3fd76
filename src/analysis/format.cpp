/*
 * Turns numbers into text, shortened to a given width where asked, and pads and wraps text by
 * terminal columns. The number functions all print through `formatted`, and those with a width
 * retry with fewer digits until the text fits. Their output is compared by size(), while padding
 * and wrapping go through display_width, because UTF-8 text can have more bytes than columns.
 */
#include "analysis/format.hpp"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace coupletax {

namespace {

// `format` must take an int precision through "*" and then a double, as both calls pass exactly
// these.
std::string formatted(const char* format, int precision, double value) {
    // A double printed with "%f" can take more than 300 characters; ask
    // for the length first rather than guess a buffer size.
    const int length = std::snprintf(nullptr, 0, format, precision, value);
    if (length <= 0) return "?";
    // One more than the length, for the terminating null that snprintf writes; the returned string
    // leaves it out.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), format, precision, value);
    return {buffer.data(), static_cast<std::size_t>(length)};
}

}  // namespace

std::string format_fixed(double value, int decimals) {
    // No figure of this economy comes near a billion; a file that holds one
    // gets it in exponent form rather than as three hundred digits.
    if (std::fabs(value) >= 1e9) return formatted("%.*g", 6, value);
    // A NaN also arrives here, since its comparison with 1e9 is false.
    return formatted("%.*f", decimals, value);
}

std::string format_general(double value, int digits) { return formatted("%.*g", digits, value); }

std::string format_signed(double value, int decimals) {
    return formatted("%+.*f", decimals, value);
}

std::string compact_exponent(double value, std::size_t width) {
    std::string text;
    for (int digits = 6; digits >= 1; --digits) {
        // "%e" counts the digits after the point, hence one less than the significant digits
        // wanted.
        text = formatted("%.*e", digits - 1, value);
        // "1.50000e+15" -> "1.50000e15", "2e-07" -> "2e-7".
        const std::size_t e = text.find('e');
        if (e == std::string::npos) return text;  // nan, inf
        std::string mantissa = text.substr(0, e);
        // "2.0" -> "2": trailing zeros of the mantissa say nothing.
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0') mantissa.pop_back();
            // Only a mantissa with a point is trimmed, so a point is left at the end once its
            // zeros are gone.
            if (mantissa.back() == '.') mantissa.pop_back();
        }
        std::string exponent = text.substr(e + 1);
        const bool negative = !exponent.empty() && exponent[0] == '-';
        // The sign comes off first so that the leading zeros can be stripped; a minus is put back
        // below, a plus is not. One digit stays, so "+00" becomes "0".
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
        while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
        text = std::move(mantissa);
        text += 'e';
        if (negative) text += '-';
        text += exponent;
        if (text.size() <= width) return text;
    }
    return text;
}

// Keeps the fixed form where it fits and otherwise gives up digits: 1234567.891 with 2 decimals in
// width 9 becomes 1.235e+06. The one-digit form at the end is returned whatever its width.
std::string format_to_fit(double value, int decimals, std::size_t width, bool sign) {
    std::string text = formatted(sign ? "%+.*f" : "%.*f", decimals, value);
    if (text.size() <= width) return text;
    for (int digits = 6; digits > 1; --digits) {
        text = formatted(sign ? "%+.*e" : "%.*e", digits - 1, value);
        if (text.size() <= width) return text;
    }
    return formatted(sign ? "%+.*e" : "%.*e", 0, value);
}

namespace {

// East Asian wide and full-width characters (kana, kanji, hangul, full-width
// forms) take two columns of a terminal; everything else here one.
bool wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf && c != 0x303f) ||
           (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
           (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
           (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x20000 && c <= 0x3fffd);
}

}  // namespace

// Decodes UTF-8 just far enough to tell one column from two. The lead byte gives the length of the
// sequence; a stray continuation byte counts as one character of one column.
std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t k = 0; k < text.size();) {
        const auto lead = static_cast<unsigned char>(text[k]);
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xf0 ? 4
                                   : lead >= 0xe0 ? 3
                                   : lead >= 0xc0 ? 2
                                                  : 1;
        // The mask keeps the lead byte's payload bits, 0x0f for three bytes. E3 81 82 gives 3,
        // then 0xc1, then 0x3042, which is wide and takes two columns.
        char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7f >> length));
        // The second bound stops at the end of the text when the last sequence is cut short.
        for (std::size_t m = 1; m < length && k + m < text.size(); ++m) {
            c = (c << 6) | (static_cast<unsigned char>(text[k + m]) & 0x3fu);
        }
        width += wide(c) ? 2 : 1;
        k += length;
    }
    return width;
}

// Text already at or over the width comes back whole; the comparison keeps the unsigned difference
// from wrapping round.
std::string pad_left(std::string_view text, std::size_t width) {
    const std::size_t used = display_width(text);
    return std::string(used < width ? width - used : 0, ' ') + std::string(text);
}

std::string pad_right(std::string_view text, std::size_t width) {
    const std::size_t used = display_width(text);
    return std::string(text) + std::string(used < width ? width - used : 0, ' ');
}

// Breaks only at spaces, and a run of spaces counts as one. In width 7, "ab cd efg" becomes "ab
// cd" and "efg", since 5 + 1 + 3 is over 7.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? text.size() : space;
        const std::string_view word = text.substr(start, end - start);
        if (!word.empty()) {
            // A word wider than the width gets a line of its own, uncut; the test for an empty
            // line avoids a blank one before it.
            if (!line.empty() && display_width(line) + 1 + display_width(word) > width) {
                lines.push_back(line);
                line.clear();
            }
            if (!line.empty()) line += ' ';
            line += word;
        }
        start = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace coupletax
