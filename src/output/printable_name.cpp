/*
 * Turns arbitrary bytes into text that can go into a UTF-8 message. The label is consumed from the
 * front: a decoder measures the next character, which is then copied, replaced by '?' or spelled
 * out as a hexadecimal escape. Each round removes at least one byte, so the loop ends.
 */
#include "output/printable_name.hpp"

#include <cstddef>

namespace coupletax {

namespace {

// The length of the valid UTF-8 character at the start of `text` (shortest
// form, no surrogates, at most U+10FFFF), or 0 if there is none.
std::size_t utf8_character_length(std::string_view text) {
    // The caller must pass a text that is not empty, since byte 0 is read unchecked.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(0);
    if (first < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        // The second byte's range carries the special rules: after E0 a value below A0 would be an
        // overlong form, after ED one above 9F a surrogate. Likewise F0 needs at least 90, and F4
        // at most 8F to stay within U+10FFFF.
        if (first == 0xe0) low = 0xa0;
        if (first == 0xed) high = 0x9f;
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        if (first == 0xf0) low = 0x90;
        if (first == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    // A character cut off by the end of the text counts as invalid.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xbf) return 0;
    }
    return length;
}

}  // namespace

std::string printable_label(std::string_view label) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    while (!label.empty()) {
        const std::size_t length = utf8_character_length(label);
        const auto first = static_cast<unsigned char>(label[0]);
        if (length == 0) {
            out += "\\x";
            out += HEX[first >> 4];
            out += HEX[first & 0xf];
            // Only one byte is dropped, so decoding resumes at the very next one: the bytes 83 41
            // become "\x83A".
            label.remove_prefix(1);
            continue;
        }
        if (length == 1) {
            out += first < 0x20 || first == 0x7f ? '?' : label[0];
        } else {
            out.append(label.substr(0, length));
        }
        label.remove_prefix(length);
    }
    return out;
}

}  // namespace coupletax
