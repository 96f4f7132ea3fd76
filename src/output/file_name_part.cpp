/*
 * Maps the name byte for byte, so the part is as long as the name unless that is empty.
 */
#include "output/file_name_part.hpp"

namespace coupletax {

std::string file_name_part(std::string_view name) {
    std::string part;
    part.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // `part` is empty only at the first byte: ".a.b" becomes "_a.b".
        const bool replaced =
            c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f || (part.empty() && c == '.');
        part += replaced ? '_' : c;
    }
    return part.empty() ? std::string("_") : part;
}

}  // namespace coupletax
