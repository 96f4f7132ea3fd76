// The hash that identifies the bytes of an economy or a sweep file in every
// file written for it: 64-bit FNV-1a, shown as 16 lower-case hex digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace coupletax {

std::uint64_t fnv1a_64(std::string_view bytes);
std::string hash_text(std::uint64_t hash);

}  // namespace coupletax
