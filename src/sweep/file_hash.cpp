/*
 * Hashes bytes in one pass and prints the result at a fixed width.
 */
#include "sweep/file_hash.hpp"

#include <cstdio>

namespace coupletax {

std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // Without the cast, a negative char would flip the high bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string hash_text(std::uint64_t hash) {
    // Sixteen digits and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace coupletax
