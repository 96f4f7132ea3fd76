#include "report/format.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

namespace coupletax {

namespace {

std::string formatted(const char* format, int precision, double value) {
    // A double printed with "%f" can take more than 300 characters; ask
    // for the length first rather than guess a buffer size.
    const int length = std::snprintf(nullptr, 0, format, precision, value);
    if (length <= 0) return "?";
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), format, precision, value);
    return {buffer.data(), static_cast<std::size_t>(length)};
}

}  // namespace

std::string format_fixed(double value, int decimals) {
    // No figure of this economy comes near a billion; a file that holds one
    // gets it in exponent form rather than as three hundred digits.
    if (std::fabs(value) >= 1e9) return formatted("%.*g", 6, value);
    return formatted("%.*f", decimals, value);
}

std::string format_general(double value, int digits) { return formatted("%.*g", digits, value); }

std::string format_signed(double value, int decimals) {
    return formatted("%+.*f", decimals, value);
}

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++width;
    }
    return width;
}

std::string pad_left(std::string_view text, std::size_t width) {
    const std::size_t used = display_width(text);
    return std::string(used < width ? width - used : 0, ' ') + std::string(text);
}

std::string pad_right(std::string_view text, std::size_t width) {
    const std::size_t used = display_width(text);
    return std::string(text) + std::string(used < width ? width - used : 0, ' ');
}

std::string printable_label(std::string_view label) {
    std::string out;
    for (const char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    return out;
}

}  // namespace coupletax
